// API links: per-number code-fetch links that a merchant sells, served at "/sms?b=" + token.
// Monthly links ("0") are free until they expire; per-use links ("1") charge their bound
// buyer once per new SMS.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonArray>

namespace vq::sim {

namespace {

// Adds one api_links row for each listed phone that the caller owns. Mode "0" needs a day count,
// which becomes an expiry text. Mode "1" needs a positive price. Phones the caller does not own
// are skipped without error. The call fails only when no link was made: a list of two phones where
// only one is owned gives a single link and a reply count of 1.
QJsonObject generateLinks(ApiCall &call)
{
    const QString mode = call.param(QStringLiteral("shifoukoufei"));
    if (mode != QLatin1String("0") && mode != QLatin1String("1"))
        return failReply(QStringLiteral("请选择生成模式"));
    const QStringList phones = commaItems(call.param(QStringLiteral("iphone")));
    if (phones.isEmpty())
        return failReply(QStringLiteral("请选择要生成的号码"));

    QString expires;
    qint64 price = 0;
    if (mode == QLatin1String("0")) {
        bool ok = false;
        const int days = call.param(QStringLiteral("tianshu")).toInt(&ok);
        // Accepts 1 to 3650 days. The days are passed to dateTimeText as seconds, so 30 days
        // becomes an offset of 2592000.
        if (!ok || days <= 0 || days > 3650)
            return failReply(QStringLiteral("天数不正确"));
        expires = dateTimeText(qint64(days) * 86400);
    } else {
        const std::optional<qint64> parsed = parseMoney(call.param(QStringLiteral("jiage")));
        if (!parsed || *parsed <= 0)
            return failReply(QStringLiteral("价格不正确"));
        price = *parsed;
    }
    // When no buyer is named this stays a null QVariant, so bound_account_id is stored as NULL and
    // servePage serves the link without ever charging.
    QVariant boundId;
    const QString bound = call.param(QStringLiteral("bd")).trimmed();
    if (!bound.isEmpty()) {
        const std::optional<Account> buyer = accountByName(call.store, bound);
        // A merchant account cannot be bound; only a non-merchant account found by name can carry
        // the per-use charge.
        if (!buyer || buyer->merchant)
            return failReply(QStringLiteral("绑定用户不存在"));
        boundId = buyer->id;
    }

    int made = 0;
    for (const QString &phone : phones) {
        // Checks that the caller owns the phone: scalar gives an invalid QVariant when no numbers
        // row matches, and that phone is skipped.
        if (!call.store
                 .scalar(
                     "SELECT 1 FROM numbers WHERE phone = ? AND merchant_id = ?", {phone, call.account.id})
                 .isValid()) {
            continue;
        }
        // The page shows only SMS that arrive after the link was made.
        call.store.exec("INSERT INTO api_links (merchant_id, phone, token, mode, expires, price, keyword, "
                        "bound_account_id, first_sms_id, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                        "(SELECT COALESCE(MAX(id), 0) FROM sms_log), ?)",
            {call.account.id, phone, randomHex(8), mode, expires, price, call.param(QStringLiteral("gjz")),
                boundId, nowText()});
        ++made;
    }
    if (made == 0)
        return failReply(QStringLiteral("号码不属于当前账号"));
    return okReply(QStringLiteral("生成成功%1条").arg(made));
}

// Lists the caller's links newest first. A non-empty "iphone" text keeps only phones that contain
// it. The total is the row count, with no paging. Per-use links show the fixed "永久" text in place
// of an expiry.
QJsonObject linkList(ApiCall &call)
{
    const QString phone = call.param(QStringLiteral("iphone")).trimmed();
    const QList<SqlRow> rows = call.store.query(
        "SELECT * FROM api_links WHERE merchant_id = ? AND (? = '' OR instr(phone, ?) > 0) ORDER BY id DESC",
        {call.account.id, phone, phone});
    QJsonArray data;
    for (const SqlRow &row : rows) {
        const bool monthly = row.value(QStringLiteral("mode")).toString() == QLatin1String("0");
        data.append(QJsonObject{
            {QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("shouji"), row.value(QStringLiteral("phone")).toString()},
            {QStringLiteral("shijian"), row.value(QStringLiteral("created")).toString()},
            {QStringLiteral("shifoukoufei"), row.value(QStringLiteral("mode")).toString()},
            {QStringLiteral("url_qixian"),
                monthly ? row.value(QStringLiteral("expires")).toString() : QStringLiteral("永久")},
            {QStringLiteral("jiage"), formatMoney(row.value(QStringLiteral("price")).toLongLong())},
            {QStringLiteral("guanjianzi"), row.value(QStringLiteral("keyword")).toString()},
            {QStringLiteral("url"), row.value(QStringLiteral("token")).toString()},
        });
    }
    return listReply(data, data.size());
}

// Only a link whose id belongs to the caller is updated, so another merchant's id changes no row
// and is reported as not existing.
QJsonObject updateKeyword(ApiCall &call)
{
    if (call.store.exec("UPDATE api_links SET keyword = ? WHERE id = ? AND merchant_id = ?",
            {call.param(QStringLiteral("guanjianzi")), call.param(QStringLiteral("id")).toLongLong(),
                call.account.id})
        == 0) {
        return failReply(QStringLiteral("链接不存在"));
    }
    return okReply(QStringLiteral("关键字修改成功"));
}

// Keywords are split on "-". An empty list matches every SMS. Otherwise any single contained word
// is enough: "code-login" matches a text containing either word.
bool matchesKeywords(const QString &sms, const QString &keywords)
{
    const QStringList words = keywords.split(u'-', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    for (const QString &word : words) {
        if (sms.contains(word.trimmed()))
            return true;
    }
    return false;
}

// The link page itself: the newest SMS of the number since the link was made that matches
// the link's keywords, as plain text.
SimReply servePage(const SimRequest &request, SimStore &store)
{
    // The token comes from the query string field "b"; the route has no account check, so the
    // token alone selects the link.
    const QString token = SimForm::fromBody(request.query).value(QStringLiteral("b"));
    const auto link = store.queryOne("SELECT * FROM api_links WHERE token = ?", {token});
    if (!link)
        return SimReply::text(QStringLiteral("链接不存在").toUtf8(), 404);
    // A monthly link whose expires text orders before nowText() as a string is refused. Per-use
    // links never expire.
    if (link->value(QStringLiteral("mode")).toString() == QLatin1String("0")
        && link->value(QStringLiteral("expires")).toString() < nowText()) {
        return SimReply::text(QStringLiteral("链接已过期").toUtf8());
    }
    // Messages for the link's phone after first_sms_id, newest first, so the loop returns the
    // newest one that passes the keyword filter.
    const QList<SqlRow> messages
        = store.query("SELECT id, content FROM sms_log WHERE phone = ? AND id > ? ORDER BY id DESC",
            {link->value(QStringLiteral("phone")), link->value(QStringLiteral("first_sms_id"))});
    for (const SqlRow &sms : messages) {
        const QString content = sms.value(QStringLiteral("content")).toString();
        if (!matchesKeywords(content, link->value(QStringLiteral("keyword")).toString()))
            continue;
        const qint64 smsId = sms.value(QStringLiteral("id")).toLongLong();
        const QVariant bound = link->value(QStringLiteral("bound_account_id"));
        // Charges only on per-use links with a bound buyer, and only when the served SMS is newer
        // than last_charged_sms. For example, with last_charged_sms 50 and newest match 57, the
        // buyer pays once and 57 is recorded. Reloading the page for SMS 57 then costs nothing. A
        // NULL last_charged_sms reads as 0.
        if (link->value(QStringLiteral("mode")).toString() == QLatin1String("1") && !bound.isNull()
            && smsId > link->value(QStringLiteral("last_charged_sms")).toLongLong()) {
            const qint64 price = link->value(QStringLiteral("price")).toLongLong();
            // With too little balance the buyer gets a message in place of the SMS, and no balance
            // changes.
            if (balanceOf(store, bound.toLongLong()) < price)
                return SimReply::text(QStringLiteral("余额不足").toUtf8());
            // Moves the price from the buyer to the link's merchant, then records the SMS id so
            // that the same message is not charged again.
            addBalance(store, bound.toLongLong(), -price);
            addBalance(store, link->value(QStringLiteral("merchant_id")).toLongLong(), price);
            store.exec("UPDATE api_links SET last_charged_sms = ? WHERE id = ?",
                {smsId, link->value(QStringLiteral("id"))});
        }
        return SimReply::text(content.toUtf8());
    }
    // Reached when the phone has no SMS after the link was made, or none matches the keywords.
    return SimReply::text(QStringLiteral("暂无短信").toUtf8());
}

} // namespace

// The three management calls need a merchant token and signature. The link page is a raw GET that
// anyone holding a token can open.
void registerApiLinkEndpoints(SimRoutes &routes)
{
    routes.api("/api/sh/API_number", Auth::TokenAndSign, Role::Merchant, generateLinks);
    routes.api("/api/sh/API_apilist", Auth::TokenAndSign, Role::Merchant, linkList);
    routes.api("/api/sh/api_up", Auth::TokenAndSign, Role::Merchant, updateKeyword);
    routes.raw("GET", "/sms", servePage);
}

} // namespace vq::sim
