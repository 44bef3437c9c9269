// Card secrets: prepaid vouchers a merchant converts its balance into, buyers redeem them;
// and the purchase links where vouchers are sold.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"
#include "platform/Codecs.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace vq::sim {

namespace {

// Upper limit on the number of cards made by one issue call.
constexpr int kMaxPerBatch = 100;
// Minimum count of random characters after the prefix: a 4-character prefix needs a digit count of
// at least 10.
constexpr int kMinRandomPart = 6;

// Validates the request, charges the whole batch to the merchant's balance up front, then inserts
// the codes. For example, a value of 5 times 20 cards costs 100, and the call is refused unless
// the balance is at least 100.
QJsonObject issue(ApiCall &call)
{
    bool ok = false;
    const int number = call.param(QStringLiteral("number")).toInt(&ok);
    if (!ok || number < 1 || number > kMaxPerBatch)
        return failReply(QStringLiteral("生成数量为1到%1张").arg(kMaxPerBatch));
    const std::optional<qint64> value = parseMoney(call.param(QStringLiteral("jiage")));
    if (!value || *value <= 0)
        return failReply(QStringLiteral("请选择生成金额"));
    const QString prefix = call.param(QStringLiteral("qz"));
    static const QRegularExpression alnum(QStringLiteral("^[A-Za-z0-9]*$"));
    // The prefix may be empty and may hold only ASCII letters and digits, up to 16 of them. With
    // the 6-character minimum, the allowed digit count therefore starts between 6 and 22 and ends
    // at 32.
    if (!alnum.match(prefix).hasMatch() || prefix.size() > 16)
        return failReply(QStringLiteral("前缀只能是字母和数字，最多16位"));
    const int digits = call.param(QStringLiteral("digit")).toInt(&ok);
    if (!ok || digits < prefix.size() + kMinRandomPart || digits > 32)
        return failReply(QStringLiteral("卡密位数不正确"));
    const qint64 cost = *value * number;
    if (balanceOf(call.store, call.account.id) < cost)
        return failReply(QStringLiteral("余额不足，生成需要%1").arg(formatMoney(cost)));

    addBalance(call.store, call.account.id, -cost);
    const QString now = nowText();
    // The loop counter advances by the affected-row count. An ignored insert adds 0, so that code
    // is dropped and a new random code is drawn. The loop ends only after exactly number rows were
    // inserted.
    for (int made = 0; made < number;) {
        const QString code = prefix + randomAlnum(digits - int(prefix.size()));
        made += call.store.exec(
            "INSERT OR IGNORE INTO card_secrets (code, value, issuer_id, created) VALUES (?, ?, ?, ?)",
            {code, *value, call.account.id, now});
    }
    return okReply(QStringLiteral("生成成功%1张，扣除%2").arg(number).arg(formatMoney(cost)));
}

// Lists the caller's issued cards newest first: used ones when "zt" is "1", otherwise unused ones.
QJsonObject issuedList(ApiCall &call)
{
    const bool used = call.param(QStringLiteral("zt")) == QLatin1String("1");
    // The LEFT JOIN keeps unused cards, whose user name then comes back empty. The bound 1 or 0 is
    // compared with the truth value of used_by_id IS NOT NULL.
    const QList<SqlRow> rows = call.store.query(
        "SELECT c.code, c.value, c.used_at, i.username AS issuer, u.username AS user FROM card_secrets c "
        "JOIN accounts i ON i.id = c.issuer_id LEFT JOIN accounts u ON u.id = c.used_by_id "
        "WHERE c.issuer_id = ? AND (c.used_by_id IS NOT NULL) = ? ORDER BY c.id DESC",
        {call.account.id, used ? 1 : 0});
    QJsonArray data;
    for (const SqlRow &row : rows) {
        data.append(
            QJsonObject{{QStringLiteral("shengchengren"), row.value(QStringLiteral("issuer")).toString()},
                {QStringLiteral("kami"), row.value(QStringLiteral("code")).toString()},
                {QStringLiteral("money"), formatMoney(row.value(QStringLiteral("value")).toLongLong())},
                {QStringLiteral("zt"), used ? QStringLiteral("1") : QStringLiteral("0")},
                {QStringLiteral("name"), row.value(QStringLiteral("user")).toString()},
                {QStringLiteral("shijian"), row.value(QStringLiteral("used_at")).toString()}});
    }
    return listReply(data, data.size());
}

QJsonObject submitLink(ApiCall &call)
{
    // The link arrives as Base64 of its GBK bytes, form-encoded. A "+" sent unescaped reads
    // as a space here and the text is refused, as a strict platform would.
    const QString base64 = call.param(QStringLiteral("url"));
    // With AbortOnBase64DecodingErrors, malformed input decodes to an empty array, so the URL is
    // empty and fails the scheme check below.
    const QByteArray raw = QByteArray::fromBase64(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QString url = vq::fromGbk(raw).trimmed();
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        return failReply(QStringLiteral("链接不正确"));
    const std::optional<qint64> value = parseMoney(call.param(QStringLiteral("jg")));
    if (!value || *value <= 0)
        return failReply(QStringLiteral("金额不正确"));
    // purchaseLinks lists every row of this table, with no status filter.
    call.store.exec("INSERT INTO purchase_links (merchant_id, url, value, created) VALUES (?, ?, ?, ?)",
        {call.account.id, url, *value, nowText()});
    return okReply(QStringLiteral("提交成功，审核通过后展示"));
}

// Any logged-in account may redeem. The code is trimmed before lookup, a card with a non-null
// used_by_id is refused, and otherwise the card is marked as used by the caller and its value is
// credited.
QJsonObject redeem(ApiCall &call)
{
    const auto card = call.store.queryOne("SELECT id, value, used_by_id FROM card_secrets WHERE code = ?",
        {call.param(QStringLiteral("kami")).trimmed()});
    if (!card)
        return failReply(QStringLiteral("卡密不存在"));
    if (!card->value(QStringLiteral("used_by_id")).isNull())
        return failReply(QStringLiteral("卡密已被使用"));
    const qint64 value = card->value(QStringLiteral("value")).toLongLong();
    call.store.exec("UPDATE card_secrets SET used_by_id = ?, used_at = ? WHERE id = ?",
        {call.account.id, nowText(), card->value(QStringLiteral("id"))});
    addBalance(call.store, call.account.id, value);
    return okReply(QStringLiteral("充值成功，到账%1").arg(formatMoney(value)));
}

// Cards the caller redeemed, latest used_at first. Every row reports "zt" as "1" because only
// redeemed cards can match the join.
QJsonObject redeemHistory(ApiCall &call)
{
    const QList<SqlRow> rows = call.store.query("SELECT c.code, c.value, c.used_at, u.username FROM "
                                                "card_secrets c JOIN accounts u ON u.id = c.used_by_id "
                                                "WHERE c.used_by_id = ? ORDER BY c.used_at DESC",
        {call.account.id});
    QJsonArray data;
    for (const SqlRow &row : rows) {
        data.append(QJsonObject{{QStringLiteral("name"), row.value(QStringLiteral("username")).toString()},
            {QStringLiteral("s_shijian"), row.value(QStringLiteral("used_at")).toString()},
            {QStringLiteral("zt"), QStringLiteral("1")},
            {QStringLiteral("kami"), row.value(QStringLiteral("code")).toString()},
            {QStringLiteral("money"), formatMoney(row.value(QStringLiteral("value")).toLongLong())}});
    }
    return listReply(data, data.size());
}

// Every merchant's purchase links in insertion order, each with the merchant's username.
QJsonObject purchaseLinks(ApiCall &call)
{
    const QList<SqlRow> rows = call.store.query("SELECT a.username, l.url, l.value FROM purchase_links l "
                                                "JOIN accounts a ON a.id = l.merchant_id ORDER BY l.id");
    QJsonArray data;
    for (const SqlRow &row : rows) {
        data.append(QJsonObject{{QStringLiteral("name"), row.value(QStringLiteral("username")).toString()},
            {QStringLiteral("url"), row.value(QStringLiteral("url")).toString()},
            {QStringLiteral("money"), formatMoney(row.value(QStringLiteral("value")).toLongLong())}});
    }
    return listReply(data, data.size());
}

} // namespace

// Issuing, listing and link submission are merchant-only. Redeeming, redeem history and the
// purchase-link list are open to any signed-in role.
void registerCardSecretEndpoints(SimRoutes &routes)
{
    routes.api("/api/sh/shanghu_km_sc", Auth::TokenAndSign, Role::Merchant, issue);
    routes.api("/api/sh/shanghu_km_lb", Auth::TokenAndSign, Role::Merchant, issuedList);
    routes.api("/api/sh/shanghu_lj_tj", Auth::TokenAndSign, Role::Merchant, submitLink);
    routes.api("/api/user/km_pay", Auth::TokenAndSign, Role::Any, redeem);
    routes.api("/api/user/carmy_lj", Auth::TokenAndSign, Role::Any, redeemHistory);
    routes.api("/api/user/pay_url", Auth::TokenAndSign, Role::Any, purchaseLinks);
}

} // namespace vq::sim
