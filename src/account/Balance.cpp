/*
 * Asks the platform for the account balance by posting a token and sign form to the balance path.
 * The decoded reply text is kept in raw whatever happens, and the reply is then judged strictly.
 * Only on success are "msg" and "data.t" read, each cut to a label's length.
 */
#include "account/Balance.h"

#include "platform/Codecs.h"
#include "platform/JsonDoc.h"
#include "platform/TextCut.h"

namespace vq {

BalanceReply fetchBalance(const ApiClient &api, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    BalanceReply reply;
    const QByteArray bytes
        = api.exchangeBytes(QStringLiteral("/api/user/balance"), body, std::move(stop)).body;
    reply.raw = decodeReply(bytes);
    const JsonDoc doc = JsonDoc::fromReply(bytes);
    reply.succeeded = ReplyEnvelope::succeededStrict(doc);
    if (reply.succeeded) {
        // Both end up in status labels; a label laying out megabytes freezes the console.
        reply.balance = cutForDisplay(doc.textAt(QStringLiteral("msg")), kLineTextMax);
        reply.withdrawable = cutForDisplay(doc.textAt(QStringLiteral("data.t")), kLineTextMax);
    }
    return reply;
}

} // namespace vq
