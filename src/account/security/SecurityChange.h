#pragma once

#include "platform/ApiClient.h"
#include "platform/FormBody.h"

#include <QString>
#include <stop_token>

namespace vq {

// The security centre's two requests to "/api/user/aq", shared by both consoles: a profile
// change (login password or withdrawal account, the other fields sent empty) and a security
// code change. The platform checks every value; nothing is checked here.
enum class ProfileField {
    Password, // "mima"
    PayoutAccount, // "kahao": a USDT address for buyers, a card number for merchants
};

struct SecurityReply
{
    bool succeeded = false; // "code" reads "0"
    QString text; // what the user sees: "data" for a profile change, "msg" for a security code
};

inline const QString securityCentrePath = QStringLiteral("/api/user/aq");

// token, mima, kahao, lxfs, xingming, sign: all four fields present, the unused ones empty.
FormBody profileChangeBody(const ApiClient &api, ProfileField field, const QString &text);
// token, qanquanma (old code), anquanma (new code), sign.
FormBody securityCodeChangeBody(const ApiClient &api, const QString &oldCode, const QString &newCode);

// Any thread. An accepted password change becomes SessionState's login password, so later
// requests that send it (docking a card-shortage demand) keep working.
SecurityReply changeProfile(
    const ApiClient &api, ProfileField field, const QString &text, std::stop_token stop = {});
SecurityReply changeSecurityCode(
    const ApiClient &api, const QString &oldCode, const QString &newCode, std::stop_token stop = {});

} // namespace vq
