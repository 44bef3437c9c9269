/*
 * Builds the two security-centre forms, posts them to the same path, and turns each JSON reply
 * into a SecurityReply. Both are plain functions that can run on a worker thread. The only side
 * effect is on a successful password change, which updates the session's login password.
 */
#include "account/security/SecurityChange.h"

#include "session/SessionState.h"
#include "platform/JsonDoc.h"

namespace vq {

FormBody profileChangeBody(const ApiClient &api, ProfileField field, const QString &text)
{
    FormBody body = api.withToken();
    // The field being changed carries the text and the other is sent empty. For example, a payout
    // change sends mima empty and kahao set to the text, while lxfs and xingming are always empty.
    body.add(QStringLiteral("mima"), field == ProfileField::Password ? text : QString())
        .add(QStringLiteral("kahao"), field == ProfileField::PayoutAccount ? text : QString())
        .add(QStringLiteral("lxfs"), QString())
        .add(QStringLiteral("xingming"), QString())
        .addEncoded(QStringLiteral("sign"), api.sign());
    return body;
}

FormBody securityCodeChangeBody(const ApiClient &api, const QString &oldCode, const QString &newCode)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("qanquanma"), oldCode)
        .add(QStringLiteral("anquanma"), newCode)
        .addEncoded(QStringLiteral("sign"), api.sign());
    return body;
}

SecurityReply changeProfile(
    const ApiClient &api, ProfileField field, const QString &text, std::stop_token stop)
{
    const JsonDoc doc = api.postDoc(securityCentrePath, profileChangeBody(api, field, text), std::move(stop));
    SecurityReply reply;
    reply.succeeded = ReplyEnvelope::succeeded(doc);
    // The profile form answers in "data", also when it refuses.
    reply.text = doc.textAt(QStringLiteral("data"));
    // This happens only on success, so a refused password never replaces the stored one; a payout
    // change stores nothing.
    if (reply.succeeded && field == ProfileField::Password)
        SessionState::setLoginPassword(text);
    return reply;
}

SecurityReply changeSecurityCode(
    const ApiClient &api, const QString &oldCode, const QString &newCode, std::stop_token stop)
{
    const JsonDoc doc
        = api.postDoc(securityCentrePath, securityCodeChangeBody(api, oldCode, newCode), std::move(stop));
    // Unlike the profile change, the security-code reply's user-facing text is read from msg.
    return {ReplyEnvelope::succeeded(doc), doc.textAt(QStringLiteral("msg"))};
}

} // namespace vq
