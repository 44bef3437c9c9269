/*
 * Sends every platform request as a form POST through httpRequest, with a fixed user agent, no
 * redirects, no kept headers and a body cap shared by the whole process. exchangeBytes is the one
 * place a request is made. exchange decodes its bytes as reply text, post keeps only that text,
 * and postDoc parses the bytes as JSON. The file also computes token signs and checks the reply
 * envelope's code.
 */
#include "platform/ApiClient.h"

#include "platform/Codecs.h"
#include "platform/HttpRequest.h"
#include "platform/JsonDoc.h"

#include <QCryptographicHash>

#include <atomic>

namespace vq {

namespace {
// Atomic, so one thread may set the limit while workers read it.
std::atomic<qint64> g_replyLimit = kReplyBodyMax;
} // namespace

void ApiClient::setReplyLimit(qint64 bytes)
{
    // Zero or a negative size restores the default.
    g_replyLimit = bytes > 0 ? bytes : kReplyBodyMax;
}

qint64 ApiClient::replyLimit()
{
    return g_replyLimit;
}

ApiClient::ApiClient(QString baseUrl, QString token)
    : m_baseUrl(std::move(baseUrl))
    , m_token(std::move(token))
{
}

QString ApiClient::post(const QString &path, const FormBody &body, std::stop_token stop) const
{
    return exchange(path, body, std::move(stop)).text;
}

ApiReply ApiClient::exchange(const QString &path, const FormBody &body, std::stop_token stop) const
{
    ApiReply reply = exchangeBytes(path, body, std::move(stop));
    reply.text = decodeReply(reply.body);
    return reply;
}

JsonDoc ApiClient::postDoc(const QString &path, const FormBody &body, std::stop_token stop) const
{
    return JsonDoc::fromReply(exchangeBytes(path, body, std::move(stop)).body);
}

ApiReply ApiClient::exchangeBytes(const QString &path, const FormBody &body, std::stop_token stop) const
{
    HttpRequestArgs args;
    args.url = m_baseUrl + path;
    args.method = 1;
    args.byteBody = body.bytes();
    static const QString userAgentLine = QStringLiteral("User-Agent: ") + QLatin1String(kUserAgent);
    args.extraHeaders = userAgentLine;
    args.keepHeaders = false; // a reply's header lines and cookies are never read here
    args.noRedirect = true;
    args.maxBodyBytes = replyLimit();
    args.stop = std::move(stop);
    const HttpResult result = httpRequest(args);
    ApiReply reply;
    // A transport failure gives status 0 whatever status the result carries. That is how callers
    // tell "no answer" from an HTTP error page.
    reply.status = result.transportOk ? result.status : 0;
    reply.body = result.body;
    // Passed on so the caller can show replyTooLargeText instead of the network hint.
    reply.tooLarge = result.tooLarge;
    return reply;
}

QString ApiClient::signOf(const QString &token)
{
    // Every request of a session signs the same token: a worker hashes it once.
    thread_local QString lastToken;
    thread_local QString lastSign;
    // Cached per thread and hashed again only when the token changes. An empty lastSign marks "not
    // computed yet"; an MD5 hex is never empty, so after the first call only a token change
    // triggers a new hash.
    if (lastSign.isEmpty() || token != lastToken) {
        lastSign = QString::fromLatin1(QCryptographicHash::hash(toGbk(token), QCryptographicHash::Md5).toHex());
        lastToken = token;
    }
    return lastSign;
}

FormBody ApiClient::withToken() const
{
    FormBody body;
    body.add(QStringLiteral("token"), m_token);
    return body;
}

namespace ReplyEnvelope {

bool succeeded(const JsonDoc &reply)
{
    return reply.textAt(QStringLiteral("code")) == QLatin1String("0");
}

bool succeededStrict(const JsonDoc &reply)
{
    // The JSON form of the text "0" keeps its quotes, so only the bare number matches.
    return reply.subDoc(QStringLiteral("code")).toJson() == QLatin1String("0");
}

} // namespace ReplyEnvelope

QString replyTooLargeText()
{
    // The limit is shown in whole MiB by integer division: 5,767,168 bytes (5.5 MiB) shows as 5.
    return QStringLiteral("服务器的回复过大(超过%1 MB),已停止读取,请联系平台或调大设置 limits/platformReplyMiB")
        .arg(ApiClient::replyLimit() / (1024 * 1024));
}

QString replyTextOrNetworkHint(const QString &text)
{
    return text.isEmpty() ? QString::fromUtf8(kNetworkHint) : text;
}

} // namespace vq
