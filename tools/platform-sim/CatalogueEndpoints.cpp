// The project catalogue: search, favourites, applications, countries; and the merchant's
// not-doing list with its account-wide options.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonArray>

namespace vq::sim {

namespace {

// Callers must select the columns read here. A missing column reads as an empty value, so money
// fields would format a value of 0.
QJsonObject projectJson(const SqlRow &row)
{
    return QJsonObject{
        {QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong()},
        {QStringLiteral("entry_name"), row.value(QStringLiteral("name")).toString()},
        {QStringLiteral("Project_price"), formatMoney(row.value(QStringLiteral("price")).toLongLong())},
        {QStringLiteral("ks_price"), formatMoney(row.value(QStringLiteral("merchant_price")).toLongLong())},
        {QStringLiteral("kfz_price"), formatMoney(row.value(QStringLiteral("developer_share")).toLongLong())},
        {QStringLiteral("leixing"), row.value(QStringLiteral("kind")).toString()},
        {QStringLiteral("keyword"), row.value(QStringLiteral("keyword")).toString()},
        {QStringLiteral("Template"), row.value(QStringLiteral("template")).toString()},
        {QStringLiteral("platform"), row.value(QStringLiteral("platform")).toString()},
        {QStringLiteral("shijian"), row.value(QStringLiteral("created")).toString()},
    };
}

QJsonArray projectArray(const QList<SqlRow> &rows)
{
    QJsonArray data;
    for (const SqlRow &row : rows)
        data.append(projectJson(row));
    return data;
}

// Name contains the text, or the id is the text; an empty text finds everything.
QJsonObject searchProjects(ApiCall &call, const QString &text)
{
// One macro feeds both the count and the page query, so they always share the same filter. It adds
// the approved-status rule. The text is bound three times: "12" matches names containing "12" and
// also project id 12.
#define VQ_PROJECT_MATCH                                                                                     \
    "FROM projects WHERE status = 'approved' AND (? = '' OR instr(name, ?) > 0 OR CAST(id AS TEXT) = ?)"
    // Counts every match, while the page below uses limit and offset. listReply therefore receives
    // the full total, not the page size.
    const qint64 count
        = call.store.scalar("SELECT COUNT(*) " VQ_PROJECT_MATCH, {text, text, text}).toLongLong();
    const QList<SqlRow> rows
        = call.store.query("SELECT id, name, price, merchant_price, developer_share, kind, keyword, "
                           "template, platform, created " VQ_PROJECT_MATCH " ORDER BY id LIMIT ? OFFSET ?",
            {text, text, text, call.limit(), call.offset()});
#undef VQ_PROJECT_MATCH
    return listReply(projectArray(rows), count);
}

QJsonObject itemList(ApiCall &call)
{
    return searchProjects(call, call.param(QStringLiteral("s")).trimmed());
}

// The project combo search; the text "专属" lists the buyer's dedicated channels instead,
// with the project id as their id so that number taking draws on them first.
QJsonObject comboSearch(ApiCall &call)
{
    const QString text = call.param(QStringLiteral("s")).trimmed();
    if (text != QStringLiteral("专属"))
        return searchProjects(call, text);
    // Only channels the caller has joined. Each entry's id is the channel's project_id, its name
    // is the channel's own name, and its price is the channel price.
    const QList<SqlRow> rows
        = call.store.query("SELECT c.project_id, c.name, c.price FROM channels c "
                           "JOIN channel_members m ON m.channel_id = c.id AND m.account_id = ? ORDER BY c.id",
            {call.account.id});
    QJsonArray data;
    for (const SqlRow &row : rows) {
        data.append(QJsonObject{{QStringLiteral("id"), row.value(QStringLiteral("project_id")).toLongLong()},
            {QStringLiteral("entry_name"), row.value(QStringLiteral("name")).toString()},
            {QStringLiteral("Project_price"), formatMoney(row.value(QStringLiteral("price")).toLongLong())}});
    }
    return listReply(data, data.size());
}

// Lists the caller's favourites with no approval filter, in project id order and without paging.
QJsonObject favourites(ApiCall &call)
{
    const QList<SqlRow> rows = call.store.query(
        "SELECT p.id, p.name, p.price, p.merchant_price, p.developer_share, p.kind, p.keyword, "
        "p.template, p.platform, p.created FROM favourites f JOIN projects p ON p.id = f.project_id "
        "WHERE f.account_id = ? ORDER BY p.id",
        {call.account.id});
    return listReply(projectArray(rows), rows.size());
}

QJsonObject changeFavourite(ApiCall &call)
{
    // Adds when the "SelectList" field is present at all, whatever its value; removes when the
    // field is absent.
    const bool add = call.form.has(QStringLiteral("SelectList"));
    const qint64 id = call.param(QStringLiteral("id")).toLongLong();
    // Both adding and removing require the project to exist with approved status.
    if (!call.store.scalar("SELECT 1 FROM projects WHERE id = ? AND status = 'approved'", {id}).isValid())
        return failReply(QStringLiteral("项目不存在"));
    if (add) {
        // An ignored insert changes no row, which is reported as already favourited.
        if (call.store.exec("INSERT OR IGNORE INTO favourites (account_id, project_id) VALUES (?, ?)",
                {call.account.id, id})
            == 0) {
            return failReply(QStringLiteral("已经收藏过了"));
        }
        return okReply(QStringLiteral("收藏成功"));
    }
    if (call.store.exec(
            "DELETE FROM favourites WHERE account_id = ? AND project_id = ?", {call.account.id, id})
        == 0)
        return failReply(QStringLiteral("没有收藏该项目"));
    return okReply(QStringLiteral("取消收藏成功"));
}

// Files a pending project. The name must not exist under any status. Fees are derived by integer
// division: a price of 1005 gives a merchant price of 804 and a developer share of 100. The kind
// is kept only when it equals "发短信"; anything else becomes "短信".
QJsonObject applyForProject(ApiCall &call)
{
    const QString name = call.param(QStringLiteral("entry_name")).trimmed();
    const QString kind = call.param(QStringLiteral("leixing"));
    const std::optional<qint64> price = parseMoney(call.param(QStringLiteral("Project_price")));
    if (name.isEmpty())
        return failReply(QStringLiteral("项目名称不能为空"));
    if (!price || *price <= 0)
        return failReply(QStringLiteral("项目价格不正确"));
    if (call.store.scalar("SELECT 1 FROM projects WHERE name = ?", {name}).isValid())
        return failReply(QStringLiteral("项目已存在或正在审核"));
    // New ids start at 1001. An empty table gives max(1001, 1) = 1001, and a maximum of 1500 gives
    // 1501.
    const qint64 id = std::max<qint64>(
        1001, call.store.scalar("SELECT COALESCE(MAX(id), 0) + 1 FROM projects").toLongLong());
    call.store.exec(
        "INSERT INTO projects (id, name, price, merchant_price, developer_share, kind, keyword, template, "
        "status, applicant_id, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?)",
        {id, name, *price, *price * 8 / 10, *price / 10,
            kind == QStringLiteral("发短信") ? kind : QStringLiteral("短信"),
            call.param(QStringLiteral("keyword")), call.param(QStringLiteral("Template")), call.account.id,
            nowText()});
    return okReply(QStringLiteral("申请成功，请等待审核"));
}

// The only route here without authentication. It returns every country in id order.
QJsonObject countries(ApiCall &call)
{
    QJsonArray data;
    for (const SqlRow &row : call.store.query("SELECT name, code FROM countries ORDER BY id")) {
        data.append(QJsonObject{{QStringLiteral("name"), row.value(QStringLiteral("name")).toString()},
            {QStringLiteral("code"), row.value(QStringLiteral("code")).toString()}});
    }
    return listReply(data, data.size());
}

// The caller's not-doing projects in id order, without paging or status filter.
QJsonObject notDoingList(ApiCall &call)
{
    const QList<SqlRow> rows = call.store.query(
        "SELECT p.id, p.name, p.price, p.merchant_price, p.developer_share, p.kind, p.keyword, p.template, "
        "p.platform, p.created FROM not_doing d JOIN projects p ON p.id = d.project_id "
        "WHERE d.merchant_id = ? ORDER BY p.id",
        {call.account.id});
    return listReply(projectArray(rows), rows.size());
}

QJsonObject setNotDoing(ApiCall &call)
{
    // The project must exist under any status. The presence of a "del" field removes the project
    // from the list; otherwise it is added.
    const qint64 id = call.param(QStringLiteral("id")).toLongLong();
    if (!call.store.scalar("SELECT 1 FROM projects WHERE id = ?", {id}).isValid())
        return failReply(QStringLiteral("项目不存在"));
    if (call.form.has(QStringLiteral("del"))) {
        if (call.store.exec(
                "DELETE FROM not_doing WHERE merchant_id = ? AND project_id = ?", {call.account.id, id})
            == 0)
            return failReply(QStringLiteral("该项目不在不做列表中"));
        return okReply(QStringLiteral("已取消不做"));
    }
    // An ignored insert changes no row, which means the project was already on the list.
    if (call.store.exec(
            "INSERT OR IGNORE INTO not_doing (merchant_id, project_id) VALUES (?, ?)", {call.account.id, id})
        == 0) {
        return failReply(QStringLiteral("该项目已在不做列表中"));
    }
    return okReply(QStringLiteral("已设置不做"));
}

// Sets the flag without reading it first: "del" present stores 0, absent stores 1.
QJsonObject onlyDedicated(ApiCall &call)
{
    const bool off = call.form.has(QStringLiteral("del"));
    call.store.exec("UPDATE accounts SET only_dedicated = ? WHERE id = ?", {off ? 0 : 1, call.account.id});
    return okReply(off ? QStringLiteral("已取消只做专属") : QStringLiteral("已开启只做专属"));
}

QJsonObject toggleSmsSending(ApiCall &call)
{
    // Stores 1 minus the current value, which flips 1 to 0 and 0 to 1. The value is then read back
    // so that the reply states the new setting.
    call.store.exec("UPDATE accounts SET sms_sending = 1 - sms_sending WHERE id = ?", {call.account.id});
    const bool on
        = call.store.scalar("SELECT sms_sending FROM accounts WHERE id = ?", {call.account.id}).toInt() == 1;
    return okReply(on ? QStringLiteral("已开启发短信") : QStringLiteral("已关闭发短信"));
}

} // namespace

// Browsing, applications and countries are open to several roles. Favourites and the combo search
// are buyer-only. The not-doing list and the two account flags are merchant-only.
void registerCatalogueEndpoints(SimRoutes &routes)
{
    routes.api("/api/user/itemlist", Auth::TokenAndSign, Role::Any, itemList);
    routes.api("/api/user/xm_caidan2", Auth::TokenAndSign, Role::Buyer, comboSearch);
    routes.api("/api/user/favorite", Auth::TokenAndSign, Role::Buyer, favourites);
    routes.api("/api/user/favorite_sc", Auth::TokenAndSign, Role::Buyer, changeFavourite);
    routes.api("/api/user/item_sq", Auth::TokenAndSign, Role::Any, applyForProject);
    routes.api("/api/sh/shenhe", Auth::None, Role::Any, countries);
    routes.api("/api/sh/buzuo_list.php", Auth::TokenAndSign, Role::Merchant, notDoingList);
    routes.api("/api/sh/project", Auth::TokenAndSign, Role::Merchant, setNotDoing);
    routes.api("/api/sh/sh_zs_zhizuo", Auth::TokenAndSign, Role::Merchant, onlyDedicated);
    routes.api("/api/sh/shanghu_faduanxin_qx", Auth::TokenAndSign, Role::Merchant, toggleSmsSending);
}

} // namespace vq::sim
