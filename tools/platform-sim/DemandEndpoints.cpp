// Card-shortage demands: buyers post what they need, merchants dock to a demand (which
// opens a private dedicated channel for the buyer) or leave it again.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QDate>
#include <QJsonArray>

namespace vq::sim {

namespace {

// Daily cap per buyer, checked in postDemand. The failure text there spells the number 5
// separately.
constexpr int kDemandsPerDay = 5;

// Base query for a demand row plus its project name. The LEFT JOIN yields a null name if the
// project row is gone. Callers append WHERE clauses right after the trailing space.
#define VQ_DEMAND_SELECT                                                                                     \
    "SELECT d.*, p.name AS project_name FROM demands d LEFT JOIN projects p ON p.id = d.project_id "

// A demand counts as docked when channel_code is non-empty. leaveDemand resets it to '' rather
// than NULL for that reason. For project 12 named "X", qk_id becomes "[12]X".
QJsonObject demandJson(const SqlRow &row)
{
    const bool docked = !row.value(QStringLiteral("channel_code")).toString().isEmpty();
    return QJsonObject{
        {QStringLiteral("qk_bs"), row.value(QStringLiteral("id")).toString()},
        {QStringLiteral("qk_zt"), docked ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("qk_djm"), row.value(QStringLiteral("channel_code")).toString()},
        // The project as the platform writes it: the id in brackets, then the name.
        {QStringLiteral("qk_id"),
            QString(u'[' + row.value(QStringLiteral("project_id")).toString() + u']'
                + row.value(QStringLiteral("project_name")).toString())},
        {QStringLiteral("qk_jg"), formatMoney(row.value(QStringLiteral("reward")).toLongLong())},
        {QStringLiteral("qk_kx"), row.value(QStringLiteral("card_type")).toString()},
        {QStringLiteral("qk_xql"), row.value(QStringLiteral("quantity")).toString()},
        {QStringLiteral("qk_bz"), row.value(QStringLiteral("remark")).toString()},
        {QStringLiteral("qk_sj"), row.value(QStringLiteral("created")).toString()},
    };
}

QJsonArray demandArray(const QList<SqlRow> &rows)
{
    QJsonArray data;
    for (const SqlRow &row : rows)
        data.append(demandJson(row));
    return data;
}

// Checks run in a fixed order: approved project, positive reward, positive whole quantity, then
// the daily cap. A bad card type does not fail the request; anything other than a single digit 1
// to 6 is coerced, so "7", "12" or "" all become "6".
QJsonObject postDemand(ApiCall &call)
{
    const qint64 projectId = call.param(QStringLiteral("id")).toLongLong();
    if (!call.store.scalar("SELECT 1 FROM projects WHERE id = ? AND status = 'approved'", {projectId})
             .isValid())
        return failReply(QStringLiteral("请选择要需求的项目"));
    const std::optional<qint64> reward = parseMoney(call.param(QStringLiteral("jg")));
    if (!reward || *reward <= 0)
        return failReply(QStringLiteral("酬劳不正确"));
    bool ok = false;
    const int quantity = call.param(QStringLiteral("xql")).toInt(&ok);
    if (!ok || quantity <= 0)
        return failReply(QStringLiteral("需求量不正确"));
    QString cardType = call.param(QStringLiteral("kx"));
    if (cardType.size() != 1 || cardType.at(0) < u'1' || cardType.at(0) > u'6')
        cardType = QStringLiteral("6");

    // created is compared as text against the bare date string. The cap therefore counts rows
    // whose created text sorts at or after today's date.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const qint64 postedToday = call.store
                                   .scalar("SELECT COUNT(*) FROM demands WHERE buyer_id = ? AND created >= ?",
                                       {call.account.id, today})
                                   .toLongLong();
    if (postedToday >= kDemandsPerDay)
        return failReply(QStringLiteral("一天最多发送5次缺卡"));

    // The remark bz is optional and stored as given. merchant_id and channel_code are left to
    // their column defaults until dock fills them.
    call.store.exec(
        "INSERT INTO demands (buyer_id, project_id, reward, card_type, quantity, remark, created) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {call.account.id, projectId, *reward, cardType, quantity, call.param(QStringLiteral("bz")),
            nowText()});
    return okReply(QStringLiteral("发布成功，等待卡商对接"));
}

QJsonObject myDemands(ApiCall &call)
{
    // Lists all of the buyer's own demands, newest first, with no paging. The total is simply the
    // row count.
    const QList<SqlRow> rows
        = call.store.query(VQ_DEMAND_SELECT "WHERE d.buyer_id = ? ORDER BY d.id DESC", {call.account.id});
    return listReply(demandArray(rows), rows.size());
}

QJsonObject deleteDemand(ApiCall &call)
{
    // Scoping by buyer_id makes another buyer's demand id report "does not exist" instead of being
    // deleted.
    const auto demand
        = call.store.queryOne("SELECT id, channel_code FROM demands WHERE id = ? AND buyer_id = ?",
            {call.param(QStringLiteral("bs")).toLongLong(), call.account.id});
    if (!demand)
        return failReply(QStringLiteral("需求不存在"));
    call.store.exec("DELETE FROM demands WHERE id = ?", {demand->value(QStringLiteral("id"))});
    return okReply(QStringLiteral("删除成功"));
}

// The merchants' hall: every demand; a filter other than "全部" matches the demand id, the
// project id or the project name.
QJsonObject demandHall(ApiCall &call)
{
    // The filter text is trimmed. Empty text or "全部" turns the filter off. Otherwise, for example
    // "12" matches demand 12, project 12, or any project whose name contains "12".
    const QString text = call.param(QStringLiteral("s")).trimmed();
#define VQ_DEMAND_MATCH                                                                                      \
    "WHERE (? = '' OR ? = '全部' OR CAST(d.id AS TEXT) = ? OR CAST(d.project_id AS TEXT) = ? OR "          \
    "instr(p.name, ?) > 0) "
    // VQ_DEMAND_MATCH has five placeholders, all bound to the same text. Changing the macro means
    // changing this list to match.
    const QVariantList match{text, text, text, text, text};
    // The total uses the same filter without LIMIT, so it counts every match while rows holds one
    // page. limit and offset are appended after the five match values, in placeholder order.
    const qint64 count = call.store
                             .scalar("SELECT COUNT(*) FROM demands d LEFT JOIN projects p ON p.id = "
                                     "d.project_id " VQ_DEMAND_MATCH,
                                 match)
                             .toLongLong();
    QVariantList params = match;
    params << call.limit() << call.offset();
    const QList<SqlRow> rows
        = call.store.query(VQ_DEMAND_SELECT VQ_DEMAND_MATCH "ORDER BY d.id DESC LIMIT ? OFFSET ?", params);
#undef VQ_DEMAND_MATCH
    return listReply(demandArray(rows), count);
}

// Docking carries the merchant's own name and password instead of a sign.
QJsonObject dock(ApiCall &call)
{
    // The username must equal the token's account, and the password must match its stored hash.
    // Both failures return the same text.
    if (call.param(QStringLiteral("username")) != call.account.username)
        return failReply(QStringLiteral("账号或密码错误"));
    const QString hash
        = call.store.scalar("SELECT password_hash FROM accounts WHERE id = ?", {call.account.id}).toString();
    if (!verifySecret(call.param(QStringLiteral("password")), hash))
        return failReply(QStringLiteral("账号或密码错误"));
    const auto demand = call.store.queryOne(
        VQ_DEMAND_SELECT "WHERE d.id = ?", {call.param(QStringLiteral("bs")).toLongLong()});
    if (!demand)
        return failReply(QStringLiteral("需求不存在"));
    // The form's project id is compared as text with the demand's project_id. Then an
    // already-docked demand is refused, and price j falls back to the demand's reward when absent
    // or unparsable.
    if (demand->value(QStringLiteral("project_id")).toString() != call.param(QStringLiteral("id")))
        return failReply(QStringLiteral("项目不匹配"));
    if (!demand->value(QStringLiteral("channel_code")).toString().isEmpty())
        return failReply(QStringLiteral("该需求已被对接"));
    const qint64 price = parseMoney(call.param(QStringLiteral("j")))
                             .value_or(demand->value(QStringLiteral("reward")).toLongLong());
    if (price <= 0)
        return failReply(QStringLiteral("酬劳不正确"));

    // A private channel for the demand, with the buyer already in it.
    const qint64 channelId
        = call.store.scalar("SELECT COALESCE(MAX(id), 100) + 1 FROM channels").toLongLong();
    // The channel id is one past the highest existing id, or 101 for an empty table, so a maximum
    // of 150 gives 151. The code then reads like "151-" followed by six uppercase alphanumerics.
    const QString code = QString::number(channelId) + u'-' + randomAlnum(6).toUpper();
    // The channel is private (public 0) and the merchant price equals the buyer price, so
    // takeNumber sees equal price and merchant_income for it.
    call.store.exec("INSERT INTO channels (id, code, merchant_id, project_id, name, merchant_price, price, "
                    "public, created) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?)",
        {channelId, code, call.account.id, demand->value(QStringLiteral("project_id")),
            QString(
                demand->value(QStringLiteral("project_name")).toString() + QStringLiteral("专属(缺卡对接)")),
            price, price, nowText()});
    // Adding the buyer as a member is what lets findNumber's dedicated search offer this
    // merchant's numbers to that buyer.
    call.store.exec("INSERT INTO channel_members (channel_id, account_id, joined) VALUES (?, ?, ?)",
        {channelId, demand->value(QStringLiteral("buyer_id")), nowText()});
    // The demand records the merchant and the code. leaveDemand looks the demand up by both, and
    // demandJson shows it as docked from now on.
    call.store.exec("UPDATE demands SET merchant_id = ?, channel_code = ? WHERE id = ?",
        {call.account.id, code, demand->value(QStringLiteral("id"))});
    return okReply(QStringLiteral("对接成功，对接码：") + code);
}

QJsonObject leaveDemand(ApiCall &call)
{
    // The demand must be docked by this merchant, and the djm sent must equal its stored code;
    // otherwise the reply says it was not docked.
    const auto demand
        = call.store.queryOne("SELECT id, channel_code FROM demands WHERE id = ? AND merchant_id = ?",
            {call.param(QStringLiteral("bs")).toLongLong(), call.account.id});
    if (!demand
        || demand->value(QStringLiteral("channel_code")).toString() != call.param(QStringLiteral("djm")))
        return failReply(QStringLiteral("您没有对接该需求"));
    const QVariant channel = call.store.scalar(
        "SELECT id FROM channels WHERE code = ?", {demand->value(QStringLiteral("channel_code"))});
    // Members are removed before the channel. The demand is then reset to an empty code, which
    // shows it undocked and lets dock accept it again.
    call.store.exec("DELETE FROM channel_members WHERE channel_id = ?", {channel});
    call.store.exec("DELETE FROM channels WHERE id = ?", {channel});
    call.store.exec("UPDATE demands SET merchant_id = NULL, channel_code = '' WHERE id = ?",
        {demand->value(QStringLiteral("id"))});
    return okReply(QStringLiteral("退出成功"));
}

} // namespace

void registerDemandEndpoints(SimRoutes &routes)
{
    // Posting a demand and docking need only the token; every other route also needs the sign.
    // Docking checks the merchant's password itself.
    routes.api("/api/user/xuqiu_yh", Auth::Token, Role::Buyer, postDemand);
    routes.api("/api/user/xuqiuc", Auth::TokenAndSign, Role::Buyer, myDemands);
    routes.api("/api/user/xuqiu_del", Auth::TokenAndSign, Role::Buyer, deleteDemand);
    routes.api("/api/sh/xuqiuc", Auth::TokenAndSign, Role::Merchant, demandHall);
    routes.api("/api/sh/ksxuqius", Auth::Token, Role::Merchant, dock);
    routes.api("/api/sh/API_qkxuqiu_tc", Auth::TokenAndSign, Role::Merchant, leaveDemand);
}

} // namespace vq::sim
