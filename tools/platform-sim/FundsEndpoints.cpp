// Balance and withdrawals. A buyer withdraws invitation earnings ("withdrawable"), a
// merchant its income (its balance); both confirm with the security code.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonArray>

namespace vq::sim {

namespace {

QJsonObject balance(ApiCall &call)
{
    // The balance is returned as the reply message, and the withdrawable amount as data.t, both
    // formatted by formatMoney.
    const auto row
        = call.store.queryOne("SELECT balance, withdrawable FROM accounts WHERE id = ?", {call.account.id});
    QJsonObject reply = okReply(formatMoney(row->value(QStringLiteral("balance")).toLongLong()));
    reply.insert(QStringLiteral("data"),
        QJsonObject{
            {QStringLiteral("t"), formatMoney(row->value(QStringLiteral("withdrawable")).toLongLong())}});
    return reply;
}

// fundColumn names the column to check. "balance" is debited through addBalance, and any other
// value through addWithdrawable. Checks run in this order: security code set, security code
// matches, positive amount, payout account set, enough funds. shortText is the reply when funds
// are short.
QJsonObject withdraw(ApiCall &call, const char *fundColumn, const QString &shortText)
{
    const auto row = call.store.queryOne(
        "SELECT balance, withdrawable, security_hash, payout_account FROM accounts WHERE id = ?",
        {call.account.id});
    const QString securityHash = row->value(QStringLiteral("security_hash")).toString();
    if (securityHash.isEmpty())
        return failReply(QStringLiteral("请先设置安全码"));
    if (!verifySecret(call.param(QStringLiteral("aqm")), securityHash))
        return failReply(QStringLiteral("安全码错误"));
    const std::optional<qint64> amount = parseMoney(call.param(QStringLiteral("jiage")));
    if (!amount || *amount <= 0)
        return failReply(QStringLiteral("请输入正确的金额"));
    const QString payout = row->value(QStringLiteral("payout_account")).toString();
    if (payout.isEmpty())
        return failReply(QStringLiteral("请先在安全中心设置提现账号"));
    // Withdrawing exactly the available amount passes, because only a smaller stored value fails.
    if (row->value(QString::fromLatin1(fundColumn)).toLongLong() < *amount)
        return failReply(shortText);

    if (qstrcmp(fundColumn, "balance") == 0)
        addBalance(call.store, call.account.id, -*amount);
    else
        addWithdrawable(call.store, call.account.id, -*amount);
    // The amount is debited before the withdrawal row is written with state '1'. The payout
    // account is copied as it stands at request time.
    call.store.exec("INSERT INTO withdrawals (account_id, amount, payout_account, state, created) "
                    "VALUES (?, ?, ?, '1', ?)",
        {call.account.id, *amount, payout, nowText()});
    return okReply(QStringLiteral("提现申请已提交，请等待处理"));
}

QJsonObject withdrawals(ApiCall &call)
{
    // Only the caller's own withdrawals, newest first. name comes from the joined account row.
    const QList<SqlRow> rows = call.store.query(
        "SELECT w.amount, w.payout_account, w.state, w.created, a.username FROM withdrawals w "
        "JOIN accounts a ON a.id = w.account_id WHERE w.account_id = ? ORDER BY w.id DESC",
        {call.account.id});
    QJsonArray data;
    for (const SqlRow &row : rows) {
        data.append(QJsonObject{{QStringLiteral("name"), row.value(QStringLiteral("username")).toString()},
            {QStringLiteral("money"), formatMoney(row.value(QStringLiteral("amount")).toLongLong())},
            {QStringLiteral("kahao"), row.value(QStringLiteral("payout_account")).toString()},
            {QStringLiteral("zt"), row.value(QStringLiteral("state")).toString()},
            {QStringLiteral("shijian"), row.value(QStringLiteral("created")).toString()}});
    }
    return listReply(data, data.size());
}

} // namespace

void registerFundsEndpoints(SimRoutes &routes)
{
    // Balance and history are open to either role. Withdrawal has a separate route per role, each
    // bound to its own fund column and shortage text.
    routes.api("/api/user/balance", Auth::TokenAndSign, Role::Any, balance);
    routes.api("/api/user/t_tixian", Auth::TokenAndSign, Role::Buyer,
        [](ApiCall &call) { return withdraw(call, "withdrawable", QStringLiteral("可提现积分不足")); });
    routes.api("/api/user/tixian_vozavi", Auth::TokenAndSign, Role::Merchant,
        [](ApiCall &call) { return withdraw(call, "balance", QStringLiteral("余额不足")); });
    routes.api("/api/user/tixianjilu", Auth::TokenAndSign, Role::Any, withdrawals);
}

} // namespace vq::sim
