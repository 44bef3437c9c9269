/*
 * Runs the login and security-code requests off the GUI thread. login posts the account and
 * password, then decides the kind of outcome from the exact msg text. It reads the session from
 * any reply that parsed. setSecurityCode posts with the session's token and sign and returns the
 * reply's msg.
 */
#include "session/LoginFlow.h"

#include "platform/JsonDoc.h"
#include "platform/TextCut.h"

namespace vq::LoginFlow {

LoginOutcome login(const QString &baseUrl, const QString &account, const QString &password, std::stop_token stop)
{
    // The login carries neither token nor sign.
    FormBody body;
    body.add(QStringLiteral("username"), account).add(QStringLiteral("password"), password);
    const ApiReply reply = ApiClient(baseUrl, QString()).exchange(QStringLiteral("/api/user/API_user_Login"), body,
                                                                   std::move(stop));
    LoginOutcome outcome;
    // An oversized reply keeps the kind NetworkFailure but carries a reason to show.
    if (reply.tooLarge) {
        outcome.message = replyTooLargeText();
        return outcome;
    }
    JsonDoc doc;
    // A lost connection or a reply that is not JSON returns NetworkFailure with an empty message.
    if (!doc.parse(reply.text))
        return outcome;
    outcome.message = doc.textAt(QStringLiteral("msg"));
    outcome.needsSecurityCode = doc.textAt(QStringLiteral("data.aqm")) == QLatin1String("0");
    outcome.session = SessionState::fromLoginReply(doc, password);
    // The kind is decided on the full message before it is cut for display.
    if (outcome.message == kBuyerWelcome)
        outcome.kind = LoginOutcome::Kind::Buyer;
    else if (outcome.message == kMerchantWelcome)
        outcome.kind = LoginOutcome::Kind::Merchant;
    else
        outcome.kind = LoginOutcome::Kind::Refused;
    // A refusal is shown in a message box; cut it here so the GUI thread never sees megabytes.
    outcome.message = cutForDisplay(outcome.message);
    return outcome;
}

QString setSecurityCode(const ApiClient &api, const QString &code, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("key"), code).addEncoded(QStringLiteral("sign"), api.sign());
    JsonDoc doc;
    // The parse result is not checked: on a failed exchange, msg reads as empty.
    doc.parse(api.post(QStringLiteral("/api/user/aqm_aq"), body, std::move(stop)));
    return cutForDisplay(doc.textAt(QStringLiteral("msg")));
}

} // namespace vq::LoginFlow
