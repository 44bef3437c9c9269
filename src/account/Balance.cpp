#include "account/Balance.h"

#include "platform/JsonDoc.h"

namespace vq {

BalanceReply fetchBalance(const ApiClient &api, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    BalanceReply reply;
    reply.raw = api.post(QStringLiteral("/api/user/balance"), body, std::move(stop));
    JsonDoc doc;
    doc.parse(reply.raw);
    reply.succeeded = ReplyEnvelope::succeededStrict(doc);
    if (reply.succeeded) {
        reply.balance = doc.textAt(QStringLiteral("msg"));
        reply.withdrawable = doc.textAt(QStringLiteral("data.t"));
    }
    return reply;
}

} // namespace vq
