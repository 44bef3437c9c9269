#pragma once

#include "platform/ApiClient.h"

#include <QString>
#include <QStringList>
#include <stop_token>

namespace vq {

// The platform requests of the merchant pipeline. Each is one POST on the caller's thread.

struct NumberUploadResult
{
    bool succeeded = false;
    QString time; // "data.shijian"
    QString kind; // "data.leixing"
    QString region; // "data.guishudi"
    QString carrier; // "data.yys"
    QString message; // "msg" of a refusal
};

// Every phone followed by ",": "a,b,".
QString numberList(const QStringList &phones);

// "/api/sh/API_Merchant_number": the merchant's whole online set.
NumberUploadResult uploadNumbers(
    const ApiClient &api, const QString &country, const QString &list, std::stop_token stop = {});

// "/api/sh/API_SMS_upload": the reply text (empty when no reply came at all).
QString uploadSms(
    const ApiClient &api, const QString &phone, const QString &content, std::stop_token stop = {});

// "1" when the reply's "code" reads "0", else "0" (the status of the SMS line).
QString smsStatusOf(const QString &reply);

struct OnlineCount
{
    bool succeeded = false; // "code" is the number 0
    QString count; // JSON form of "sl"
};

// "/api/sh/pc_ka_sl": how many of the merchant's numbers are online.
OnlineCount fetchTotalOnline(const ApiClient &api, const QString &userName, std::stop_token stop = {});

// "," before every row's phone, empty ones included: rows a, "", b give ",a,,b".
QString offlineList(const QStringList &phones);

// "/api/sh/API_Offline_number"; the reply is not read.
void reportOffline(const ApiClient &api, const QString &list, std::stop_token stop = {});

} // namespace vq
