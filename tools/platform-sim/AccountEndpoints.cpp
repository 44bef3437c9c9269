// Login, the first security code and the security centre's profile changes.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

namespace vq::sim {

namespace {

QString siteSetting(ApiCall &call, const char *key, const QString &fallback)
{
    return call.store.setting(QString::fromLatin1(key), fallback);
}

// Finds the account by username and checks the password against its stored hash. It then issues a
// token and builds the session data from the account row and the site settings.
QJsonObject login(ApiCall &call)
{
    const QString username = call.param(QStringLiteral("username"));
    const QString password = call.param(QStringLiteral("password"));
    const auto row = call.store.queryOne(
        "SELECT id, username, password_hash, role, balance, security_hash, page_size, country, invite_code "
        "FROM accounts WHERE username = ?",
        {username});
    // A missing account and a wrong password get different messages.
    if (!row)
        return failReply(QStringLiteral("账号不存在"));
    if (!verifySecret(password, row->value(QStringLiteral("password_hash")).toString()))
        return failReply(QStringLiteral("密码错误"));

    const qint64 id = row->value(QStringLiteral("id")).toLongLong();
    const bool merchant = row->value(QStringLiteral("role")).toString() == QLatin1String("merchant");
    // The site address is built from the request's host, so the default API document and invite
    // links point back to the address the client used.
    const QString site = QStringLiteral("http://") + QString::fromLatin1(call.request.host());
    // invite_link appends the account's invite code to the invite_base setting, or else to the
    // site's /user?yq= address. aqm is "1" once a security code hash is stored and "0" before
    // that.
    const QJsonObject data{
        {QStringLiteral("token"), issueToken(call.store, id)},
        {QStringLiteral("qj_fy"), row->value(QStringLiteral("page_size")).toString()},
        {QStringLiteral("gg"), siteSetting(call, "gg", {})},
        {QStringLiteral("money"), formatMoney(row->value(QStringLiteral("balance")).toLongLong())},
        {QStringLiteral("api"), siteSetting(call, "api", site + QStringLiteral("/doc/api.html"))},
        {QStringLiteral("yhgg"), siteSetting(call, "yhgg", {})},
        {QStringLiteral("shgg"), siteSetting(call, "shgg", {})},
        {QStringLiteral("title"), siteSetting(call, "title", QStringLiteral("VQ接码"))},
        {QStringLiteral("username"), row->value(QStringLiteral("username")).toString()},
        {QStringLiteral("kefu"), siteSetting(call, "kefu", {})},
        {QStringLiteral("diqu"), row->value(QStringLiteral("country")).toString()},
        {QStringLiteral("invite_link"),
            QString(siteSetting(call, "invite_base", site + QStringLiteral("/user?yq="))
                + row->value(QStringLiteral("invite_code")).toString())},
        {QStringLiteral("aqm"),
            row->value(QStringLiteral("security_hash")).toString().isEmpty() ? QStringLiteral("0")
                                                                             : QStringLiteral("1")},
    };
    // A merchant's reply reads as a refusal to the buyer side but still carries the session;
    // the client opens the merchant console on exactly this text.
    if (merchant)
        return QJsonObject{{QStringLiteral("code"), 1},
            {QStringLiteral("msg"), QStringLiteral("商户禁止登录")}, {QStringLiteral("data"), data}};
    return okReply(QStringLiteral("登录成功"), data);
}

bool validSecurityCode(const QString &code)
{
    // Length is counted in QString units: "123" is refused and "1234" accepted.
    return code.size() >= 4 && code.size() <= 32;
}

QJsonObject setFirstSecurityCode(ApiCall &call)
{
    const QString key = call.param(QStringLiteral("key"));
    const QString current
        = call.store.scalar("SELECT security_hash FROM accounts WHERE id = ?", {call.account.id}).toString();
    // The checks run in this order: an existing code refuses first, then an empty key, then the
    // length rule. An empty key gets its own message even though the length rule would also refuse
    // it.
    if (!current.isEmpty())
        return failReply(QStringLiteral("安全码已设置，请到安全中心修改"));
    if (key.isEmpty())
        return failReply(QStringLiteral("安全码不能为空"));
    if (!validSecurityCode(key))
        return failReply(QStringLiteral("安全码长度为4到32位"));
    // Only the hash of the code is stored.
    call.store.exec("UPDATE accounts SET security_hash = ? WHERE id = ?", {hashSecret(key), call.account.id});
    return okReply(QStringLiteral("安全码设置成功"));
}

// The profile form shows "data", so refusals carry their text there too.
QJsonObject profileReply(bool ok, const QString &text)
{
    QJsonObject reply = ok ? okReply(text) : failReply(text);
    reply.insert(QStringLiteral("data"), text);
    return reply;
}

QJsonObject changeSecurity(ApiCall &call)
{
    // The presence of either code field, even an empty one, selects the security-code change;
    // otherwise the request is a profile change.
    if (call.form.has(QStringLiteral("anquanma")) || call.form.has(QStringLiteral("qanquanma"))) {
        const QString oldCode = call.param(QStringLiteral("qanquanma"));
        const QString newCode = call.param(QStringLiteral("anquanma"));
        const QString current
            = call.store.scalar("SELECT security_hash FROM accounts WHERE id = ?", {call.account.id})
                  .toString();
        // When no code is set yet, the old code is not checked.
        if (!current.isEmpty() && !verifySecret(oldCode, current))
            return failReply(QStringLiteral("旧安全码错误"));
        if (!validSecurityCode(newCode))
            return failReply(QStringLiteral("新安全码长度为4到32位"));
        call.store.exec(
            "UPDATE accounts SET security_hash = ? WHERE id = ?", {hashSecret(newCode), call.account.id});
        return okReply(QStringLiteral("安全码修改成功"));
    }

    const QString password = call.param(QStringLiteral("mima"));
    const QString payout = call.param(QStringLiteral("kahao"));
    const QString contact = call.param(QStringLiteral("lxfs"));
    const QString realName = call.param(QStringLiteral("xingming"));
    // Empty fields are left as they are, so this form cannot clear a stored value.
    if (password.isEmpty() && payout.isEmpty() && contact.isEmpty() && realName.isEmpty())
        return profileReply(false, QStringLiteral("没有需要修改的内容"));
    // The password is checked before any write, so a short password leaves every field unchanged,
    // even when a payout account is also sent.
    if (!password.isEmpty() && password.size() < 6)
        return profileReply(false, QStringLiteral("密码至少6位"));
    // Each field is written in its own statement, and only fields that are not empty are written.
    if (!password.isEmpty())
        call.store.exec(
            "UPDATE accounts SET password_hash = ? WHERE id = ?", {hashSecret(password), call.account.id});
    if (!payout.isEmpty())
        call.store.exec("UPDATE accounts SET payout_account = ? WHERE id = ?", {payout, call.account.id});
    if (!contact.isEmpty())
        call.store.exec("UPDATE accounts SET contact = ? WHERE id = ?", {contact, call.account.id});
    if (!realName.isEmpty())
        call.store.exec("UPDATE accounts SET real_name = ? WHERE id = ?", {realName, call.account.id});
    return profileReply(true, QStringLiteral("修改成功"));
}

} // namespace

void registerAccountEndpoints(SimRoutes &routes)
{
    // Login is the only route here without a token; the other two read call.account.id to find the
    // caller's row.
    routes.api("/api/user/API_user_Login", Auth::None, Role::Any, login);
    routes.api("/api/user/aqm_aq", Auth::TokenAndSign, Role::Any, setFirstSecurityCode);
    routes.api("/api/user/aq", Auth::TokenAndSign, Role::Any, changeSecurity);
}

} // namespace vq::sim
