#pragma once

#include "platform/ApiClient.h"
#include "platform/JsonDoc.h"

#include <QString>
#include <stop_token>

namespace vq {

// What the platform says to an action: whether it took it ("code" reads "0") and its "msg",
// which the user sees whatever the code. No answer reads as not taken, with an empty message.
struct PlatformAnswer
{
    bool succeeded = false;
    QString message;

    static PlatformAnswer of(const JsonDoc &reply)
    {
        return {ReplyEnvelope::succeeded(reply), reply.textAt(QStringLiteral("msg"))};
    }
};

// Posts an action and reads its answer. Any thread.
inline PlatformAnswer postForAnswer(
    const ApiClient &api, const QString &path, const FormBody &body, std::stop_token stop = {})
{
    return PlatformAnswer::of(api.postDoc(path, body, std::move(stop)));
}

} // namespace vq
