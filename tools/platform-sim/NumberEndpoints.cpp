// Numbers, orders and SMS: merchants bring numbers online and upload SMS; buyers take
// numbers ("quhao"), poll for codes ("quma"), release ("shifang") or blacklist ("lahei").
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonDocument>

namespace vq::sim {

namespace {

// An order nobody finished is given up after this long, so its number becomes free again.
constexpr qint64 kOrderLifetimeSeconds = 20 * 60;

// These values are stored in orders.state. Waiting's 0 also appears as a literal "state = 0" in
// kNumberFilters and deliverSms.
enum OrderState { Waiting = 0, CodeReceived = 2, Released = 4, Blacklisted = 5 };

// Expiry has no timer; it runs on demand before each order lookup. A waiting order created before
// now minus 20 minutes becomes Released, which frees its number for the filters below.
void expireStaleOrders(SimStore &store)
{
    store.exec("UPDATE orders SET state = ?, finished = ? WHERE state = ? AND created < ?",
        {int(Released), nowText(), int(Waiting), dateTimeText(-kOrderLifetimeSeconds)});
}

// price is what the buyer pays and merchantIncome the merchant's share. agentId, channelCode and
// dedicated are set only for numbers found through a channel; a hall number leaves agentId as a
// null QVariant.
struct Candidate
{
    QString phone;
    QString region;
    qint64 merchantId = 0;
    qint64 price = 0;
    qint64 merchantIncome = 0;
    QVariant agentId;
    QString channelCode;
    bool dedicated = false;
};

// The filter part shared by both searches; every optional filter is "(? = '' OR ...)" so
// the SQL text never depends on the request.
constexpr const char *kNumberFilters
    = " AND n.online = 1"
      " AND (? = '' OR n.operator = ?)"
      " AND (? = '' OR n.card_type = ?)"
      " AND (? = '' OR instr(n.phone, ?) = 1)"
      " AND (? = '' OR instr(n.region, ?) > 0)"
      " AND NOT EXISTS (SELECT 1 FROM orders o WHERE o.phone = n.phone AND o.state = 0)"
      " AND NOT EXISTS (SELECT 1 FROM blacklist b WHERE b.buyer_id = ?"
      " AND b.phone = n.phone AND b.project_id = ?)";

std::optional<Candidate> findNumber(ApiCall &call, qint64 projectId, const SqlRow &project)
{
    // Each optional filter value appears twice in the list: once for the "? = ''" test and once
    // for the comparison. An empty value therefore disables that filter. iphone matches phones
    // that start with it, and region matches any substring. The last two values feed the blacklist
    // check.
    const QString yys = call.param(QStringLiteral("yys"));
    const QString cardType = call.param(QStringLiteral("kaxing"));
    const QString prefix = call.param(QStringLiteral("iphone"));
    const QString region = call.param(QStringLiteral("region"));
    const QVariantList filters{
        yys, yys, cardType, cardType, prefix, prefix, region, region, call.account.id, projectId};

    // Dedicated numbers first: channels of this project the buyer has joined.
    static const QByteArray dedicatedSql
        = QByteArray("SELECT n.phone, n.region, c.merchant_id, c.price, c.merchant_price, c.agent_id, c.code "
                     "FROM channels c "
                     "JOIN channel_members m ON m.channel_id = c.id AND m.account_id = ? "
                     "JOIN numbers n ON n.merchant_id = c.merchant_id "
                     "WHERE c.project_id = ?")
        + kNumberFilters + " ORDER BY c.price, n.last_taken, n.phone LIMIT 1";
    // The buyer id and project id bind the two placeholders before kNumberFilters, then the filter
    // values follow in order. Results are sorted by cheapest channel price, then least recently
    // taken number.
    QVariantList params{call.account.id, projectId};
    params.append(filters);
    // A dedicated match is returned at once, so the hall is searched only when no joined channel
    // has a free number, even if a hall number would cost less.
    if (const auto row = call.store.queryOne(dedicatedSql.constData(), params)) {
        Candidate c;
        c.phone = row->value(QStringLiteral("phone")).toString();
        c.region = row->value(QStringLiteral("region")).toString();
        c.merchantId = row->value(QStringLiteral("merchant_id")).toLongLong();
        c.price = row->value(QStringLiteral("price")).toLongLong();
        c.merchantIncome = row->value(QStringLiteral("merchant_price")).toLongLong();
        c.agentId = row->value(QStringLiteral("agent_id"));
        c.channelCode = row->value(QStringLiteral("code")).toString();
        c.dedicated = true;
        return c;
    }

    // Then the hall: merchants that serve the hall and have not refused the project.
    static const QByteArray hallSql
        = QByteArray("SELECT n.phone, n.region, n.merchant_id FROM numbers n "
                     "JOIN accounts a ON a.id = n.merchant_id AND a.only_dedicated = 0 "
                     "WHERE NOT EXISTS (SELECT 1 FROM not_doing d WHERE d.merchant_id = n.merchant_id "
                     "AND d.project_id = ?)")
        + kNumberFilters + " ORDER BY n.last_taken, n.phone LIMIT 1";
    // The hall query's only leading placeholder is the project id for the not_doing check. The
    // price and merchant share come from the project row, not a channel.
    params = QVariantList{projectId};
    params.append(filters);
    if (const auto row = call.store.queryOne(hallSql.constData(), params)) {
        Candidate c;
        c.phone = row->value(QStringLiteral("phone")).toString();
        c.region = row->value(QStringLiteral("region")).toString();
        c.merchantId = row->value(QStringLiteral("merchant_id")).toLongLong();
        c.price = project.value(QStringLiteral("price")).toLongLong();
        c.merchantIncome = project.value(QStringLiteral("merchant_price")).toLongLong();
        return c;
    }
    return std::nullopt;
}

// The project id must be numeric and belong to an approved project. The balance is only checked
// here, not debited; deliverSms charges the buyer when a code arrives, so a released or expired
// order costs nothing.
QJsonObject takeNumber(ApiCall &call)
{
    bool ok = false;
    const qint64 projectId = call.param(QStringLiteral("xiangmu")).toLongLong(&ok);
    if (!ok)
        return failReply(QStringLiteral("请先选择项目"));
    const auto project = call.store.queryOne(
        "SELECT price, merchant_price FROM projects WHERE id = ? AND status = 'approved'", {projectId});
    if (!project)
        return failReply(QStringLiteral("项目不存在"));

    expireStaleOrders(call.store);
    const std::optional<Candidate> found = findNumber(call, projectId, *project);
    // "请求失败" is the text the client turns into "no number available".
    if (!found)
        return failReply(QStringLiteral("请求失败"));
    if (balanceOf(call.store, call.account.id) < found->price)
        return failReply(QStringLiteral("余额不足，请先充值"));

    const QString now = nowText();
    // The price of a dedicated number goes partly to the intermediary who invited the buyer.
    const qint64 agentIncome = found->agentId.isNull() ? 0 : found->price - found->merchantIncome;
    call.store.exec(
        "INSERT INTO orders (buyer_id, merchant_id, phone, project_id, price, merchant_income, agent_id, "
        "agent_income, channel_code, state, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)",
        {call.account.id, found->merchantId, found->phone, projectId, found->price, found->merchantIncome,
            found->agentId, std::max<qint64>(0, agentIncome), found->channelCode, now});
    // Read right after the insert, before the numbers update below.
    const qint64 orderId = call.store.lastInsertId();
    // Updating last_taken moves this number behind the others in both searches' ORDER BY, so
    // numbers are handed out in rotation.
    call.store.exec("UPDATE numbers SET last_taken = ? WHERE phone = ?", {now, found->phone});

    return okReply(QStringLiteral("取号成功"),
        QJsonObject{{QStringLiteral("id"), orderId}, {QStringLiteral("iphone"), found->phone},
            {QStringLiteral("koufei"), formatMoney(found->price)},
            {QStringLiteral("guishudi"), found->region},
            {QStringLiteral("type"), found->dedicated ? QStringLiteral("专属") : QStringLiteral("普通")}});
}

// Expires stale orders first. The order must match the id, the caller and the phone, so a right id
// with a wrong phone reports "does not exist".
std::optional<SqlRow> buyerOrder(ApiCall &call)
{
    expireStaleOrders(call.store);
    return call.store.queryOne("SELECT id, phone, project_id, state, sms, code FROM orders "
                               "WHERE id = ? AND buyer_id = ? AND phone = ?",
        {call.param(QStringLiteral("id")).toLongLong(), call.account.id,
            call.param(QStringLiteral("iphone"))});
}

QJsonObject pollCode(ApiCall &call)
{
    const auto order = buyerOrder(call);
    if (!order)
        return failReply(QStringLiteral("订单不存在"));
    // On CodeReceived the code and SMS go both into data and at the top level of the reply.
    // Released and Blacklisted fail with 2 as failReply's second argument, and a waiting order
    // falls to the default text.
    switch (order->value(QStringLiteral("state")).toInt()) {
    case CodeReceived: {
        const QString code = order->value(QStringLiteral("code")).toString();
        const QString sms = order->value(QStringLiteral("sms")).toString();
        QJsonObject reply = okReply(QStringLiteral("获取成功"),
            QJsonObject{{QStringLiteral("yanzhengma"), code}, {QStringLiteral("duanxin"), sms}});
        reply.insert(QStringLiteral("yanzhengma"), code);
        reply.insert(QStringLiteral("duanxin"), sms);
        return reply;
    }
    case Released:
        return failReply(QStringLiteral("号码已释放"), 2);
    case Blacklisted:
        return failReply(QStringLiteral("号码已拉黑"), 2);
    default:
        return failReply(QStringLiteral("等待短信中"));
    }
}

QJsonObject release(ApiCall &call)
{
    const auto order = buyerOrder(call);
    if (!order)
        return failReply(QStringLiteral("订单不存在"));
    // Only a Waiting order can be released; every other state gets its own failure text.
    switch (order->value(QStringLiteral("state")).toInt()) {
    case Waiting:
        call.store.exec("UPDATE orders SET state = ?, finished = ? WHERE id = ?",
            {int(Released), nowText(), order->value(QStringLiteral("id"))});
        return okReply(QStringLiteral("释放成功"));
    case CodeReceived:
        return failReply(QStringLiteral("已收到短信，无需释放"));
    case Released:
        return failReply(QStringLiteral("号码已释放"));
    default:
        return failReply(QStringLiteral("号码已拉黑"));
    }
}

QJsonObject blacklist(ApiCall &call)
{
    const auto order = buyerOrder(call);
    if (!order)
        return failReply(QStringLiteral("订单不存在"));
    const int state = order->value(QStringLiteral("state")).toInt();
    if (state == Blacklisted)
        return failReply(QStringLiteral("号码已拉黑"));
    // INSERT OR IGNORE makes blacklisting the same number for the same project again harmless. The
    // blacklist row is what the findNumber filter checks.
    call.store.exec("INSERT OR IGNORE INTO blacklist (buyer_id, phone, project_id) VALUES (?, ?, ?)",
        {call.account.id, order->value(QStringLiteral("phone")), order->value(QStringLiteral("project_id"))});
    // A delivered order keeps its state (it is paid for); the number is still never offered again.
    if (state != CodeReceived) {
        call.store.exec("UPDATE orders SET state = ?, finished = ? WHERE id = ?",
            {int(Blacklisted), nowText(), order->value(QStringLiteral("id"))});
    }
    return okReply(QStringLiteral("拉黑成功"));
}

QJsonObject uploadNumbers(ApiCall &call)
{
    QStringList phones;
    // Entries that fail looksLikePhone are dropped silently; the request fails only if none
    // remain.
    for (const QString &phone : commaItems(call.param(QStringLiteral("iphone")))) {
        if (looksLikePhone(phone))
            phones.append(phone);
    }
    if (phones.isEmpty())
        return failReply(QStringLiteral("没有可上传的号码"));
    QString country = call.param(QStringLiteral("country"));
    if (country.isEmpty()) {
        // Without an explicit country, "+" is prefixed to the country stored on the account.
        country = QStringLiteral("+")
            + call.store.scalar("SELECT country FROM accounts WHERE id = ?", {call.account.id}).toString();
    }
    // replaceSet is true, so this merchant's numbers missing from the upload go offline. The reply
    // describes only the first phone's card type and operator.
    const int online = setNumbersOnline(call.store, call.account.id, phones, country, true);
    return okReply(QStringLiteral("上传成功%1个号码").arg(online),
        QJsonObject{{QStringLiteral("shijian"), nowText()},
            {QStringLiteral("leixing"), cardTypeOf(phones.first())}, {QStringLiteral("guishudi"), country},
            {QStringLiteral("yys"), operatorOf(phones.first())}});
}

QJsonObject uploadSms(ApiCall &call)
{
    // Passing the merchant id limits delivery to this merchant's own numbers.
    const SmsDelivery delivery = deliverSms(call.store, call.account.id, call.param(QStringLiteral("iphone")),
        call.param(QStringLiteral("content")));
    if (!delivery.matched)
        return failReply(delivery.message);
    return okReply(delivery.message,
        QJsonObject{{QStringLiteral("id"), delivery.orderId}, {QStringLiteral("yanzhengma"), delivery.code}});
}

QJsonObject onlineCount(ApiCall &call)
{
    const qint64 count
        = call.store
              .scalar("SELECT COUNT(*) FROM numbers WHERE merchant_id = ? AND online = 1", {call.account.id})
              .toLongLong();
    QJsonObject reply = okReply(QStringLiteral("获取成功"));
    reply.insert(QStringLiteral("sl"), count);
    return reply;
}

QJsonObject reportOffline(ApiCall &call)
{
    int changed = 0;
    for (const QString &phone : commaItems(call.param(QStringLiteral("iphone")))) {
        // Sums the rows each update changed, so phones of other merchants or unknown phones add 0
        // to the count.
        changed += call.store.exec(
            "UPDATE numbers SET online = 0 WHERE merchant_id = ? AND phone = ?", {call.account.id, phone});
    }
    return okReply(QStringLiteral("下线成功%1个号码").arg(changed));
}

// The link-card source in server-reading mode: a JSON body with the numbers and their links.
SimReply syncApiPhones(const SimRequest &request, SimStore &store)
{
    // Replies are built with SimReply::json's default status. The 401 and 403 are passed only as
    // failReply's second argument.
    const auto reply = [](const QJsonObject &object) {
        return SimReply::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    const QJsonDocument doc = QJsonDocument::fromJson(request.content);
    if (!doc.isObject())
        return reply(failReply(QStringLiteral("数据格式错误")));
    // The token travels inside the JSON body, because this raw route does not go through the
    // ApiCall token and sign handling.
    const std::optional<Account> account = accountByToken(store, doc[QStringLiteral("token")].toString());
    if (!account)
        return reply(failReply(QStringLiteral("登录已失效，请重新登录"), 401));
    if (!account->merchant)
        return reply(failReply(QStringLiteral("该账号无权使用此功能"), 403));

    // The object's keys are ignored. country ends up as the last valid entry's value, so entries
    // with "86" and then "1" put every listed number online with "1".
    const QJsonObject phones = doc[QStringLiteral("phones")].toObject();
    QStringList list;
    QString country;
    for (auto it = phones.begin(); it != phones.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QString phone = entry.value(QStringLiteral("phone")).toString().trimmed();
        if (!looksLikePhone(phone))
            continue;
        list.append(phone);
        country = entry.value(QStringLiteral("country")).toString();
    }
    // replaceSet is true, so any of the merchant's numbers not in this sync go offline.
    const int online = setNumbersOnline(store, account->id, list, country, true);
    // The link update walks every entry, including ones skipped above. The WHERE clause limits it
    // to this merchant's rows, so an entry with no matching row changes nothing.
    for (auto it = phones.begin(); it != phones.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        store.exec("UPDATE numbers SET link = ? WHERE phone = ? AND merchant_id = ?",
            {entry.value(QStringLiteral("link")).toString(),
                entry.value(QStringLiteral("phone")).toString().trimmed(), account->id});
    }
    return reply(okReply(QStringLiteral("同步成功"), QJsonObject{{QStringLiteral("count"), online}}));
}

} // namespace

// merchantId 0 skips the owner check, as the control endpoint's overload needs. The SMS is logged
// before matching, so it is recorded even when no order waits. Payment happens here: the buyer is
// charged the price, the merchant credited its income, and any agent credited withdrawable income.
SmsDelivery deliverSms(SimStore &store, qint64 merchantId, const QString &phone, const QString &content)
{
    SmsDelivery result;
    const QVariant owner = store.scalar("SELECT merchant_id FROM numbers WHERE phone = ?", {phone});
    if (!owner.isValid()) {
        result.message = QStringLiteral("号码不存在");
        return result;
    }
    if (merchantId != 0 && owner.toLongLong() != merchantId) {
        result.message = QStringLiteral("号码不属于该商户");
        return result;
    }
    const QString now = nowText();
    store.exec("INSERT INTO sms_log (phone, merchant_id, content, received) VALUES (?, ?, ?, ?)",
        {phone, owner, content, now});
    // Kept so the log row can be linked to the order once one matches.
    const qint64 logId = store.lastInsertId();

    // Expiring first means a waiting order past its lifetime is released rather than matched and
    // charged.
    expireStaleOrders(store);
    // With several waiting orders on one phone, the oldest (lowest id) receives the SMS.
    const auto order
        = store.queryOne("SELECT id, buyer_id, merchant_id, price, merchant_income, agent_id, "
                         "agent_income FROM orders WHERE phone = ? AND state = 0 ORDER BY id LIMIT 1",
            {phone});
    if (!order) {
        result.message = QStringLiteral("匹配失败，该号码没有等待短信的订单");
        return result;
    }
    result.matched = true;
    result.orderId = order->value(QStringLiteral("id")).toLongLong();
    result.code = codeInSms(content);
    result.message = QStringLiteral("匹配成功");
    store.exec("UPDATE orders SET state = 2, sms = ?, code = ?, finished = ? WHERE id = ?",
        {content, result.code, now, result.orderId});
    store.exec("UPDATE sms_log SET order_id = ? WHERE id = ?", {result.orderId, logId});
    addBalance(store, order->value(QStringLiteral("buyer_id")).toLongLong(),
        -order->value(QStringLiteral("price")).toLongLong());
    addBalance(store, order->value(QStringLiteral("merchant_id")).toLongLong(),
        order->value(QStringLiteral("merchant_income")).toLongLong());
    if (!order->value(QStringLiteral("agent_id")).isNull()) {
        addWithdrawable(store, order->value(QStringLiteral("agent_id")).toLongLong(),
            order->value(QStringLiteral("agent_income")).toLongLong());
    }
    return result;
}

int setNumbersOnline(
    SimStore &store, qint64 merchantId, const QStringList &phones, const QString &country, bool replaceSet)
{
    // In replace mode every number of the merchant is taken offline first, and the listed ones are
    // brought back below.
    if (replaceSet)
        store.exec("UPDATE numbers SET online = 0 WHERE merchant_id = ?", {merchantId});
    const QString now = nowText();
    int online = 0;
    for (const QString &phone : phones) {
        // On a phone conflict the row is updated only when it belongs to the same merchant. A
        // phone owned by another merchant changes no row and adds 0. online_since is kept when the
        // number was already online and restarted when it was offline.
        online += store.exec("INSERT INTO numbers (phone, merchant_id, online, country, operator, card_type, "
                             "region, online_since) "
                             "VALUES (?, ?, 1, ?, ?, ?, ?, ?) "
                             "ON CONFLICT (phone) DO UPDATE SET online = 1, country = excluded.country, "
                             "online_since = CASE WHEN numbers.online = 1 THEN numbers.online_since ELSE "
                             "excluded.online_since END "
                             "WHERE numbers.merchant_id = excluded.merchant_id",
            {phone, merchantId, country, operatorOf(phone), cardTypeOf(phone), regionOf(phone), now});
    }
    return online;
}

void registerNumberEndpoints(SimRoutes &routes)
{
    // The buyer routes and the merchant API routes all require token and sign. syncApiPhone is a
    // raw POST that parses its own JSON body and token.
    routes.api("/api/user/quhao", Auth::TokenAndSign, Role::Buyer, takeNumber);
    routes.api("/api/user/quma", Auth::TokenAndSign, Role::Buyer, pollCode);
    routes.api("/api/user/shifang", Auth::TokenAndSign, Role::Buyer, release);
    routes.api("/api/user/lahei", Auth::TokenAndSign, Role::Buyer, blacklist);
    routes.api("/api/sh/API_Merchant_number", Auth::TokenAndSign, Role::Merchant, uploadNumbers);
    routes.api("/api/sh/API_SMS_upload", Auth::TokenAndSign, Role::Merchant, uploadSms);
    routes.api("/api/sh/pc_ka_sl", Auth::TokenAndSign, Role::Merchant, onlineCount);
    routes.api("/api/sh/API_Offline_number", Auth::TokenAndSign, Role::Merchant, reportOffline);
    routes.raw("POST", "/app/merchant/syncApiPhone", syncApiPhones);
}

} // namespace vq::sim
