/*
 * Builds the card-secret requests and the column layouts of their paged lists. redeemBody is
 * shared: the one-shot redemption posts it to km_pay, and the records list sends the same fields
 * to carmy_lj inside a PagedRequest. The purchase-link list sends only the token and sign. The
 * column definitions carry display functions that turn raw reply fields into table text.
 */
#include "account/recharge/CardSecretRecharge.h"

#include "platform/JsonDoc.h"

#include <QUrl>

namespace vq {

FormBody redeemBody(const ApiClient &api, const QString &userName, const QString &cardSecret)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("name"), userName)
        .add(QStringLiteral("kami"), cardSecret)
        .addEncoded(QStringLiteral("sign"), api.sign());
    return body;
}

PlatformAnswer redeemCardSecret(
    const ApiClient &api, const QString &userName, const QString &cardSecret, std::stop_token stop)
{
    return postForAnswer(
        api, QStringLiteral("/api/user/km_pay"), redeemBody(api, userName, cardSecret), std::move(stop));
}

PagedRequest rechargeRecordsRequest(const ApiClient &api, const QString &userName, const QString &cardSecret)
{
    // The records request reuses the redemption fields, including whatever card secret is
    // currently passed in.
    return {QStringLiteral("/api/user/carmy_lj"), redeemBody(api, userName, cardSecret)};
}

PagedRequest purchaseLinksRequest(const ApiClient &api)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    return {QStringLiteral("/api/user/pay_url"), body};
}

QString cardSecretState(const QString &zt)
{
    if (zt == QLatin1String("0"))
        return QStringLiteral("未使用");
    if (zt == QLatin1String("1"))
        return QStringLiteral("已使用");
    // Any value other than "0" or "1" is shown as received; for example, "2" stays "2".
    return zt;
}

PagedColumns rechargeRecordColumns()
{
    // Each column gives a header, a width, a field path ending in "].field" and an optional
    // display function. 序号 has no path. The time column's mid(5) turns "yyyy-MM-dd hh:mm" into
    // "MM-dd hh:mm".
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("卡密"), 220, QStringLiteral("].kami"), {}},
        {QStringLiteral("状态"), 70, QStringLiteral("].zt"), cardSecretState},
        {QStringLiteral("使用人"), 110, QStringLiteral("].name"), {}},
        {QStringLiteral("金额"), 80, QStringLiteral("].money"), {}},
        {QStringLiteral("使用时间"), 140, QStringLiteral("].s_shijian"),
            [](const QString &time) { return time.mid(5); }},
    };
}

PagedColumns purchaseLinkColumns()
{
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("售卡人"), 120, QStringLiteral("].name"), {}},
        {purchaseLinkHeader, 420, QStringLiteral("].url"), {}},
        {QStringLiteral("卡密金额"), 80, QStringLiteral("].money"), {}},
    };
}

} // namespace vq
