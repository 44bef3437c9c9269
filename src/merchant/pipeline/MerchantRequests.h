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

// "/api/sh/API_SMS_upload": the reply with its HTTP status (0 when no answer came at all),
// its body kept as bytes (see classifyUploadReply(const ApiReply &)).
ApiReply uploadSms(
    const ApiClient &api, const QString &phone, const QString &content, std::stop_token stop = {});

// What an SMS upload's reply says about the SMS.
enum class UploadVerdict {
    Taken, // the platform's reply with "code" "0"
    Refused, // the platform took the request and said no: final, logged as a failure
    RetryLater, // the platform did not take it: send it again, as after a transport failure
};

// The one rule for SMS upload replies. `status` is the HTTP status (0: no answer at all),
// `body` the decoded reply text. Only a 2xx answer can be final: with the platform's JSON
// reply (an object with a "code") it is taken or refused by that code; with an empty body
// it is refused, because the platform took the request and answered nothing (sending it
// again could store the SMS twice). Anything else (no answer, an error or redirect status,
// an HTML page, text that is not JSON, JSON without a "code") is not the platform's reply:
// it did not take the SMS, so try again.
UploadVerdict classifyUploadReply(int status, const QString &body);
// The same rule on an exchange's reply, read from its bytes when it has them.
UploadVerdict classifyUploadReply(const ApiReply &reply);

// Whether a final reply that is not a success says "匹配失败": the platform took the SMS but
// no order was waiting for the number (told apart from a refusal of the SMS itself).
bool isUnmatchedReply(const ApiReply &reply);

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
