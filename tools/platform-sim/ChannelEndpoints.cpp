// Dedicated channels ("专属"): a merchant's private offer of one project at its own price,
// joined by buyers with its docking code. Also the intermediaries' invitation channels,
// private join keys and the hall supply listing of the platform's web site.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vq::sim {

namespace {

// Channel rows with their merchant's name and number counts. Numbers in a waiting order
// are not available.
#define VQ_CHANNEL_SELECT                                                                                    \
    "SELECT c.*, a.username AS merchant_name, p.name AS project_name, "                                      \
    "(SELECT COUNT(*) FROM numbers n WHERE n.merchant_id = c.merchant_id) AS total, "                        \
    "(SELECT COUNT(*) FROM numbers n WHERE n.merchant_id = c.merchant_id AND n.online = 1 AND NOT EXISTS "   \
    "(SELECT 1 FROM orders o WHERE o.phone = n.phone AND o.state = 0)) AS available "                        \
    "FROM channels c JOIN accounts a ON a.id = c.merchant_id LEFT JOIN projects p ON p.id = c.project_id "

// "全部" or an empty text matches every channel; otherwise name, code or project id.
#define VQ_CHANNEL_MATCH                                                                                     \
    " AND (? = '' OR ? = '全部' OR instr(c.name, ?) > 0 OR c.code = ? OR CAST(c.project_id AS TEXT) = ?)"

// VQ_CHANNEL_MATCH has five placeholders, all taking the same text. Callers append any later
// parameters after these five.
QVariantList matchParams(const QString &text)
{
    return {text, text, text, text, text};
}

// A value of 1 gives "1"; anything else, including NULL or a missing column, gives "0".
QString flag(const SqlRow &row, const char *column)
{
    return row.value(QString::fromLatin1(column)).toInt() == 1 ? QStringLiteral("1") : QStringLiteral("0");
}

// Expects rows built with VQ_CHANNEL_SELECT, which adds merchant_name, project_name, total and
// available. Both counts are sent as strings. Both prices go through formatMoney.
QJsonObject channelJson(const SqlRow &row)
{
    return QJsonObject{
        {QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong()},
        {QStringLiteral("zs_name"), row.value(QStringLiteral("name")).toString()},
        {QStringLiteral("zs_chuangjianren"), row.value(QStringLiteral("merchant_name")).toString()},
        {QStringLiteral("zs_shuliang"), row.value(QStringLiteral("total")).toString()},
        {QStringLiteral("zs_sshuliang"), row.value(QStringLiteral("available")).toString()},
        {QStringLiteral("ks_jiage"), formatMoney(row.value(QStringLiteral("merchant_price")).toLongLong())},
        {QStringLiteral("zs_jiage"), formatMoney(row.value(QStringLiteral("price")).toLongLong())},
        {QStringLiteral("zs_gongkai"), flag(row, "public")},
        {QStringLiteral("zs_duijiema"), row.value(QStringLiteral("code")).toString()},
        {QStringLiteral("zs_xiangmuid"), row.value(QStringLiteral("project_id")).toString()},
        {QStringLiteral("zs_xiangmu"), row.value(QStringLiteral("project_name")).toString()},
        {QStringLiteral("zs_yaoqing"), flag(row, "invite_open")},
        {QStringLiteral("zs_yq"), flag(row, "is_invitation")},
        {QStringLiteral("zs_bz"), row.value(QStringLiteral("remark")).toString()},
    };
}

QJsonArray channelArray(const QList<SqlRow> &rows)
{
    QJsonArray data;
    for (const SqlRow &row : rows)
        data.append(channelJson(row));
    return data;
}

// A new docking code: the channel id, "-" and letters (the id part is the "prefix").
QString newChannel(SimStore &store, qint64 merchantId, qint64 projectId, const QString &name,
    qint64 merchantPrice, qint64 price, bool isPublic, const QVariant &parentId, const QVariant &agentId)
{
    // The id is one above the current maximum, starting at 101 on an empty table. A maximum of 130
    // gives id 131 and a code of "131-" followed by six upper-cased random characters.
    const qint64 id = store.scalar("SELECT COALESCE(MAX(id), 100) + 1 FROM channels").toLongLong();
    const QString code = QString::number(id) + u'-' + randomAlnum(6).toUpper();
    // is_invitation is 1 exactly when a parent id is given. Own channels pass a null parent and
    // agent, which are stored as NULL.
    store.exec(
        "INSERT INTO channels (id, code, merchant_id, project_id, name, merchant_price, price, public, "
        "is_invitation, parent_id, agent_id, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, code, merchantId, projectId, name, merchantPrice, price, isPublic ? 1 : 0,
            parentId.isNull() ? 0 : 1, parentId, agentId, nowText()});
    return code;
}

// A channel the caller manages: its own, or an invitation channel it created as intermediary.
std::optional<SqlRow> managedChannel(ApiCall &call)
{
    // Matches the code together with the caller as merchant or as agent. An intermediary's
    // invitation channel keeps the original merchant_id, so it is found through agent_id.
    return call.store.queryOne("SELECT * FROM channels WHERE code = ? AND (merchant_id = ? OR agent_id = ?)",
        {call.param(QStringLiteral("duijiema")), call.account.id, call.account.id});
}

QJsonObject notFound()
{
    return failReply(QStringLiteral("专属不存在"));
}

// --- buyer side ---

QJsonObject publicChannels(ApiCall &call)
{
    // Counts over the bare channels table with the same public filter and match text. The page
    // query below uses the full select with the same filter.
    const QString text = call.param(QStringLiteral("s")).trimmed();
    const qint64 count = call.store
                             .scalar("SELECT COUNT(*) FROM channels c WHERE c.public = 1" VQ_CHANNEL_MATCH,
                                 matchParams(text))
                             .toLongLong();
    QVariantList params = matchParams(text);
    // The parameter order follows the placeholders: five match texts, then LIMIT, then OFFSET.
    params << call.limit() << call.offset();
    const QList<SqlRow> rows = call.store.query(
        VQ_CHANNEL_SELECT "WHERE c.public = 1" VQ_CHANNEL_MATCH " ORDER BY c.id LIMIT ? OFFSET ?", params);
    return listReply(channelArray(rows), count);
}

QJsonObject myChannels(ApiCall &call)
{
    // Channels the caller has joined, in channel id order. The whole list is returned as one page.
    const QList<SqlRow> rows = call.store.query(VQ_CHANNEL_SELECT
        "JOIN channel_members m ON m.channel_id = c.id AND m.account_id = ? ORDER BY c.id",
        {call.account.id});
    return listReply(channelArray(rows), rows.size());
}

QJsonObject joinOrLeave(ApiCall &call)
{
    const QVariant channel = call.store.scalar(
        "SELECT id FROM channels WHERE code = ?", {call.param(QStringLiteral("duijiema"))});
    if (!channel.isValid())
        return failReply(QStringLiteral("对接码不存在"));
    // The presence of "UnSelectList" means leave; otherwise the caller joins. A delete that
    // removes nothing means the caller was not a member.
    if (call.form.has(QStringLiteral("UnSelectList"))) {
        if (call.store.exec("DELETE FROM channel_members WHERE channel_id = ? AND account_id = ?",
                {channel, call.account.id})
            == 0) {
            return failReply(QStringLiteral("您没有加入该专属"));
        }
        return okReply(QStringLiteral("退出成功"));
    }
    // An ignored insert changes no row, which is reported as already joined.
    if (call.store.exec(
            "INSERT OR IGNORE INTO channel_members (channel_id, account_id, joined) VALUES (?, ?, ?)",
            {channel, call.account.id, nowText()})
        == 0) {
        return failReply(QStringLiteral("您已加入该专属"));
    }
    return okReply(QStringLiteral("加入成功"));
}

// --- merchant side ---

QJsonObject createChannel(ApiCall &call)
{
    // Only approved projects can get a channel. The channel is named after the project and starts
    // public. Its merchant price and selling price both take the given price.
    const qint64 projectId = call.param(QStringLiteral("id")).toLongLong();
    const auto project
        = call.store.queryOne("SELECT name FROM projects WHERE id = ? AND status = 'approved'", {projectId});
    if (!project)
        return failReply(QStringLiteral("项目不存在"));
    const std::optional<qint64> price = parseMoney(call.param(QStringLiteral("jiage")));
    if (!price || *price <= 0)
        return failReply(QStringLiteral("价格不正确"));
    const QString code = newChannel(call.store, call.account.id, projectId,
        project->value(QStringLiteral("name")).toString() + QStringLiteral("专属"), *price, *price, true,
        QVariant(), QVariant());
    QJsonObject reply = okReply(QStringLiteral("创建成功，对接码：") + code);
    // Returns the code under data.duijiema as well as inside the message text.
    reply.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("duijiema"), code}});
    return reply;
}

QJsonObject ownChannels(ApiCall &call)
{
    const QString text = call.param(QStringLiteral("s")).trimmed();
    // The parameter order must match the placeholders: the caller id twice for the merchant/agent
    // test, five match texts, then LIMIT and OFFSET.
    QVariantList params{call.account.id, call.account.id};
    params += matchParams(text);
    const qint64 count = call.store
                             .scalar("SELECT COUNT(*) FROM channels c WHERE (c.merchant_id = ? OR c.agent_id "
                                     "= ?)" VQ_CHANNEL_MATCH,
                                 params)
                             .toLongLong();
    params << call.limit() << call.offset();
    const QList<SqlRow> rows = call.store.query(VQ_CHANNEL_SELECT
        "WHERE (c.merchant_id = ? OR c.agent_id = ?)" VQ_CHANNEL_MATCH " ORDER BY c.id LIMIT ? OFFSET ?",
        params);
    return listReply(channelArray(rows), count);
}

QJsonObject setPublic(ApiCall &call)
{
    const auto channel = managedChannel(call);
    if (!channel)
        return notFound();
    // "gongkai" equal to "1" makes the channel public; any other value makes it private.
    const bool makePublic = call.param(QStringLiteral("gongkai")) == QLatin1String("1");
    call.store.exec("UPDATE channels SET public = ? WHERE id = ?",
        {makePublic ? 1 : 0, channel->value(QStringLiteral("id"))});
    return okReply(makePublic ? QStringLiteral("已设置为公开") : QStringLiteral("已设置为不公开"));
}

QJsonObject deleteChannel(ApiCall &call)
{
    const auto channel = managedChannel(call);
    if (!channel)
        return notFound();
    const QVariant id = channel->value(QStringLiteral("id"));
    // Removes memberships and keys that refer to the channel before removing the channel row
    // itself.
    call.store.exec("DELETE FROM channel_members WHERE channel_id = ?", {id});
    call.store.exec("DELETE FROM channel_keys WHERE channel_id = ?", {id});
    call.store.exec("DELETE FROM channels WHERE id = ?", {id});
    return okReply(QStringLiteral("删除成功"));
}

QJsonObject changePrice(ApiCall &call)
{
    const auto channel = managedChannel(call);
    if (!channel)
        return notFound();
    const std::optional<qint64> price = parseMoney(call.param(QStringLiteral("jg")));
    if (!price || *price <= 0)
        return failReply(QStringLiteral("价格不正确"));
    // On an invitation channel only the selling price changes, and it may not go below
    // merchant_price. With a merchant_price of 5, a new price of 4 is refused. On an own channel
    // both prices are set to the new value.
    if (channel->value(QStringLiteral("is_invitation")).toInt() == 1) {
        // An intermediary sets its selling price; the merchant's share stays.
        if (*price < channel->value(QStringLiteral("merchant_price")).toLongLong())
            return failReply(QStringLiteral("邀请价格不能低于专属价格"));
        call.store.exec(
            "UPDATE channels SET price = ? WHERE id = ?", {*price, channel->value(QStringLiteral("id"))});
    } else {
        call.store.exec("UPDATE channels SET price = ?, merchant_price = ? WHERE id = ?",
            {*price, *price, channel->value(QStringLiteral("id"))});
    }
    return okReply(QStringLiteral("价格修改成功"));
}

QJsonObject switchInvitations(ApiCall &call)
{
    const auto channel = managedChannel(call);
    if (!channel)
        return notFound();
    // Opening stores the "bz" text as the remark; closing clears the remark.
    const bool open = call.param(QStringLiteral("zt")) == QLatin1String("1");
    call.store.exec("UPDATE channels SET invite_open = ?, remark = ? WHERE id = ?",
        {open ? 1 : 0, open ? call.param(QStringLiteral("bz")) : QString(),
            channel->value(QStringLiteral("id"))});
    return okReply(open ? QStringLiteral("邀请已开启") : QStringLiteral("邀请已关闭"));
}

QJsonObject accessPersons(ApiCall &call)
{
    const auto channel = managedChannel(call);
    if (!channel)
        return notFound();
    // Members of the channel, by username, in the order they joined.
    const QList<SqlRow> rows
        = call.store.query("SELECT a.username FROM channel_members m JOIN accounts a ON a.id = m.account_id "
                           "WHERE m.channel_id = ? ORDER BY m.joined",
            {channel->value(QStringLiteral("id"))});
    QJsonArray data;
    for (const SqlRow &row : rows)
        data.append(
            QJsonObject{{QStringLiteral("zs_yonghuming"), row.value(QStringLiteral("username")).toString()}});
    return listReply(data, data.size());
}

QJsonObject removeAccessPerson(ApiCall &call)
{
    const auto channel = managedChannel(call);
    if (!channel)
        return notFound();
    // The username is resolved by a subquery. An unknown name yields NULL, matches no membership
    // and is reported as not a member.
    const int removed = call.store.exec("DELETE FROM channel_members WHERE channel_id = ? AND account_id = "
                                        "(SELECT id FROM accounts WHERE username = ?)",
        {channel->value(QStringLiteral("id")), call.param(QStringLiteral("yichuren"))});
    if (removed == 0)
        return failReply(QStringLiteral("该用户没有加入此专属"));
    return okReply(QStringLiteral("移除成功"));
}

QJsonObject privateKey(ApiCall &call)
{
    const auto channel = managedChannel(call);
    if (!channel)
        return notFound();
    // Each call stores a new random key for the channel. Earlier keys remain in the table, and
    // joinWithKey accepts any of them.
    const QString key = randomHex(12);
    call.store.exec("INSERT INTO channel_keys (key, channel_id, created) VALUES (?, ?, ?)",
        {key, channel->value(QStringLiteral("id")), nowText()});
    QJsonObject reply = okReply(QStringLiteral("秘钥生成成功，已复制"));
    reply.insert(QStringLiteral("key"), key);
    return reply;
}

// --- intermediaries ---

QJsonObject invitationList(ApiCall &call)
{
    const QString text = call.param(QStringLiteral("s")).trimmed();
    // Lists only channels that have invitations open and are not invitation channels themselves,
    // so an invitation cannot be made from another invitation. Paging works as in publicChannels.
    const qint64 count = call.store
                             .scalar("SELECT COUNT(*) FROM channels c WHERE c.invite_open = 1 AND "
                                     "c.is_invitation = 0" VQ_CHANNEL_MATCH,
                                 matchParams(text))
                             .toLongLong();
    QVariantList params = matchParams(text);
    params << call.limit() << call.offset();
    const QList<SqlRow> rows = call.store.query(VQ_CHANNEL_SELECT
        "WHERE c.invite_open = 1 AND c.is_invitation = 0" VQ_CHANNEL_MATCH " ORDER BY c.id LIMIT ? OFFSET ?",
        params);
    return listReply(channelArray(rows), count);
}

// The intermediary's price may not be below the parent's price. The new channel keeps the parent's
// merchant and project. It takes the parent's price as its merchant price and the caller as agent,
// and it starts public. For example, parent price 10 and "jg" 12 give a merchant price of 10 and a
// price of 12.
QJsonObject createInvitationFrom(ApiCall &call, const SqlRow &parent, const QString &priceText)
{
    const std::optional<qint64> price = parseMoney(priceText);
    if (!price || *price <= 0)
        return failReply(QStringLiteral("价格不正确"));
    if (*price < parent.value(QStringLiteral("price")).toLongLong())
        return failReply(QStringLiteral("邀请价格不能低于专属价格"));
    const QString code = newChannel(call.store, parent.value(QStringLiteral("merchant_id")).toLongLong(),
        parent.value(QStringLiteral("project_id")).toLongLong(),
        parent.value(QStringLiteral("name")).toString() + QStringLiteral("(邀请)"),
        parent.value(QStringLiteral("price")).toLongLong(), *price, true, parent.value(QStringLiteral("id")),
        call.account.id);
    QJsonObject reply = okReply(QStringLiteral("创建成功，对接码：") + code);
    reply.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("duijiema"), code}});
    return reply;
}

QJsonObject createInvitation(ApiCall &call)
{
    // Requires the parent to have invitations open and not to be an invitation channel itself.
    const auto parent = call.store.queryOne(
        "SELECT * FROM channels WHERE code = ? AND invite_open = 1 AND is_invitation = 0",
        {call.param(QStringLiteral("duijiema"))});
    if (!parent)
        return failReply(QStringLiteral("该专属未开启邀请"));
    return createInvitationFrom(call, *parent, call.param(QStringLiteral("jg")));
}

QJsonObject joinWithKey(ApiCall &call)
{
    // The key alone selects the parent channel. Neither invite_open nor is_invitation is checked
    // on this path.
    const auto parent = call.store.queryOne(
        "SELECT c.* FROM channel_keys k JOIN channels c ON c.id = k.channel_id WHERE k.key = ?",
        {call.param(QStringLiteral("key"))});
    if (!parent)
        return failReply(QStringLiteral("秘钥不存在"));
    return createInvitationFrom(call, *parent, call.param(QStringLiteral("jg")));
}

// GET "/app/user/getItemList?token=&page=&item=&limit=": public channels that have cards now,
// matched by project name, channel name or project id.
SimReply supplyListing(const SimRequest &request, SimStore &store)
{
    const auto json = [](const QJsonObject &object) {
        return SimReply::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    const SimForm query = SimForm::fromBody(request.query);
    // The expected token comes from the host_token setting, with a fixed fallback when the setting
    // is absent.
    const QString expected
        = store.setting(QStringLiteral("host_token"), QStringLiteral("9c1b7e3a5d2f80461e9ab3c7d05f2e68"));
    if (query.value(QStringLiteral("token")) != expected)
        return json(failReply(QStringLiteral("token错误"), 401));
    // A page below 1 becomes 1. The limit is clamped to 1 through 500, so a missing or zero limit
    // gives one row per page.
    const int page = std::max(1, query.value(QStringLiteral("page")).toInt());
    const int limit = std::clamp(query.value(QStringLiteral("limit")).toInt(), 1, 500);
    const QString item = query.value(QStringLiteral("item")).trimmed();

    // Wrapping the select in a subquery lets the computed available column be filtered. Unlike
    // VQ_CHANNEL_MATCH, this search also matches the project name.
    const QList<SqlRow> rows = store.query("SELECT * FROM (" VQ_CHANNEL_SELECT
                                           "WHERE c.public = 1 AND (? = '' OR instr(p.name, ?) > 0 OR "
                                           "instr(c.name, ?) > 0 OR CAST(c.project_id AS TEXT) = ?)) "
                                           "WHERE available > 0 ORDER BY id",
        {item, item, item, item});
    QJsonArray data;
    // Paging is done on the full result list. Page 3 with limit 20 starts at row 40 and takes at
    // most 20 rows. A start past the end gives an empty page.
    for (qsizetype i = qsizetype(page - 1) * limit; i < rows.size() && data.size() < limit; ++i) {
        const SqlRow &row = rows.at(i);
        data.append(QJsonObject{{QStringLiteral("id"), row.value(QStringLiteral("project_id")).toLongLong()},
            {QStringLiteral("entry_name"), row.value(QStringLiteral("project_name")).toString()},
            {QStringLiteral("zs_duijiema"), row.value(QStringLiteral("code")).toString()},
            {QStringLiteral("Project_price"), formatMoney(row.value(QStringLiteral("price")).toLongLong())},
            {QStringLiteral("count"), row.value(QStringLiteral("available")).toString()}});
    }
    // count is the number of all matching channels, not the size of the page.
    return json(okReply(QStringLiteral("获取成功"),
        QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("count"), rows.size()}}));
}

} // namespace

// Buyers browse, list and join channels. Merchants manage their own channels and, as
// intermediaries, make invitation channels. The supply listing is a raw GET checked only by its
// query token.
void registerChannelEndpoints(SimRoutes &routes)
{
    routes.api("/api/user/zhuanshu_gk", Auth::TokenAndSign, Role::Buyer, publicChannels);
    routes.api("/api/user/zhuanshu_lb", Auth::TokenAndSign, Role::Buyer, myChannels);
    routes.api("/api/user/zhuanshu_jr", Auth::TokenAndSign, Role::Buyer, joinOrLeave);

    routes.api("/api/sh/vqzscj", Auth::TokenAndSign, Role::Merchant, createChannel);
    routes.api("/api/sh/vqzslb", Auth::TokenAndSign, Role::Merchant, ownChannels);
    routes.api("/api/sh/zhuanshu_gksz", Auth::TokenAndSign, Role::Merchant, setPublic);
    routes.api("/api/sh/zhuanshu_ssc", Auth::TokenAndSign, Role::Merchant, deleteChannel);
    routes.api("/api/sh/API_zsjgxg", Auth::TokenAndSign, Role::Merchant, changePrice);
    routes.api("/api/sh/YQ_kg", Auth::TokenAndSign, Role::Merchant, switchInvitations);
    routes.api("/api/sh/zhuanshu_duijieren", Auth::TokenAndSign, Role::Merchant, accessPersons);
    routes.api("/api/sh/duijieren_or", Auth::TokenAndSign, Role::Merchant, removeAccessPerson);
    routes.api("/api/sh/key_siren_yq", Auth::TokenAndSign, Role::Merchant, privateKey);

    routes.api("/api/sh/YQ_kzlb", Auth::TokenAndSign, Role::Merchant, invitationList);
    routes.api("/api/sh/YQ_cj", Auth::TokenAndSign, Role::Merchant, createInvitation);
    routes.api("/api/sh/key_siren_jr", Auth::TokenAndSign, Role::Merchant, joinWithKey);

    routes.raw("GET", "/app/user/getItemList", supplyListing);
}

} // namespace vq::sim
