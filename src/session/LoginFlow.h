#pragma once

#include "session/SessionState.h"

#include <QString>

#include <stop_token>

namespace vq {

// The login exchange without any window: post, parse, decide. Runs on a worker.
struct LoginOutcome
{
    enum class Kind {
        Buyer,          // "登录成功"
        Merchant,       // "商户禁止登录"
        Refused,        // any other "msg"
        NetworkFailure, // no reply, or a reply that is not JSON
    };
    Kind kind = Kind::NetworkFailure;
    QString message; // a failure's: empty for a lost connection, the reason for a reply too large
    bool needsSecurityCode = false; // "data.aqm" is "0"
    SessionState session;           // read from every reply that parsed, refusals included
};

namespace LoginFlow {

inline const QString kBuyerWelcome = QStringLiteral("登录成功");
inline const QString kMerchantWelcome = QStringLiteral("商户禁止登录");

LoginOutcome login(const QString &baseUrl, const QString &account, const QString &password,
                   std::stop_token stop = {});

// Sets the security code; returns the reply's "msg" (empty on a failed exchange).
QString setSecurityCode(const ApiClient &api, const QString &code, std::stop_token stop = {});

} // namespace LoginFlow

} // namespace vq
