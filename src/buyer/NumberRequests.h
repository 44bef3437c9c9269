#pragma once

#include "platform/ApiClient.h"

#include <QList>
#include <QString>
#include <stop_token>

namespace vq {

// The buyer's number requests: take ("quhao"), poll ("quma"), release ("shifang") and
// blacklist ("lahei"). Each runs on a worker; none fails loudly (no reply reads as a refusal
// with an empty message).

struct TakeRequest
{
    QString region;
    QString operatorName; // "yys"
    QString projectId; // "xiangmu"
    QString phone; // a whole number or a prefix of at least four digits; empty for any
    QString cardType; // "kaxing"
};

struct TakeReply
{
    bool succeeded = false;
    QString message; // "msg"
    QString type; // "data.type": "普通" for the hall, anything else for a dedicated channel
    QString phone;
    QString price;
    QString region;
    QString orderId;
};

TakeReply takeNumber(const ApiClient &api, const TakeRequest &request, std::stop_token stop = {});

struct PollReply
{
    // "code" 0 with a non-empty "yanzhengma"; anything else counts as an unsuccessful poll.
    bool succeeded = false;
    QString code; // "yanzhengma"
    QString sms; // "duanxin"
};

PollReply pollCode(
    const ApiClient &api, const QString &orderId, const QString &phone, std::stop_token stop = {});

enum class OrderAction { Release, Blacklist };

struct OrderReply
{
    bool succeeded = false;
    QString message;
    bool answered = false; // the platform's envelope came back (a refusal is an answer too)
};

OrderReply finishOrder(const ApiClient &api, OrderAction action, const QString &orderId, const QString &phone,
    std::stop_token stop = {});

// The order id sent for a row: its id text up to the first "-" (the whole text without one).
QString orderIdText(const QString &idColumn);

// "大厅号" for a hall number ("普通"), "专属号" for any other type.
QString channelText(const QString &type);

// Filter values of "quhao": the operator only as one of the three operator names, card type
// and region unless their combo still shows its placeholder.
QString operatorFilter(const QString &comboText);
QString cardTypeFilter(const QString &comboText);
QString regionFilter(const QString &comboText);

// Text of the count box as a count; anything but a plain integer counts as 0.
int takeCount(const QString &text);

// One project found by the combo search ("xm_caidan2").
struct ProjectChoice
{
    QString id;
    QString name;
    QString price;

    // "[" id "]" name "-价格：" price
    QString itemText() const;
};

struct ProjectSearchReply
{
    bool succeeded = false;
    QString raw; // the reply text as received (shown whole on a refusal)
    QList<ProjectChoice> projects;
};

// The first page of projects matching a name or id, for the project combo.
ProjectSearchReply searchProjectCombo(
    const ApiClient &api, const QString &text, const QString &pageSize, std::stop_token stop = {});

} // namespace vq
