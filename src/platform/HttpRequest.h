#pragma once

#include "platform/HttpHeaders.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>

namespace vq {

// Body caps: a server that streams without end must not grow the client without end. Past
// the cap the exchange is aborted and fails like a broken connection.
inline constexpr qint64 kReplyBodyMax = 16 * 1024 * 1024; // platform replies
inline constexpr qint64 kTextFileBodyMax = 1024 * 1024; // the plain text files

struct HttpRequestArgs
{
    QString url; // full address with scheme
    int method = 0; // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT
    QString body; // sent as UTF-8
    std::optional<QString> cookies; // sent as the Cookie header and merged with the returned ones
    QString extraHeaders; // "Name: value" lines separated by "\r\n"
    bool noRedirect = false; // true: a 3xx answer and its body are the result
    QByteArray byteBody; // sent instead of body when not empty
    QString proxy; // "host:port"; empty = direct
    int timeoutSeconds = 0; // per phase; 0 or less = 15 s, -1 = libcurl's own
    QString proxyUser;
    QString proxyPassword;
    int proxyCredentialsFlag = 1; // 1 proxy (with a preemptive Basic header), 0 server
    bool mergeCookies = true;
    bool completeHeaders = true; // add the standard Accept/Referer/... lines
    bool normaliseHeaderNames = true; // "content-type" goes out as "Content-Type"
    qint64 maxBodyBytes = kReplyBodyMax; // a longer body fails the exchange (0 or less: the default)
    std::stop_token stop; // a requested stop aborts the exchange at once
    bool keepHeaders = true; // false: the result's headers and cookies stay empty (not read)
};

struct HttpResult
{
    QByteArray body; // empty when the exchange failed
    QString cookies; // name=value items of the answer (merged with the sent ones)
    QString headers; // response header lines of the final answer, "\r\n"-separated
    int status = 0; // 0 when no answer arrived
    bool transportOk = false;
    bool tooLarge = false; // the body passed its cap (transportOk is false then)
};

// One synchronous HTTP/1.1 exchange. Never throws; any transport failure (refused,
// unresolved, timed out, TLS, aborted) gives an empty body. Safe to call from any number of
// threads at once. Each thread keeps one libcurl handle; an exchange gets exactly its own
// options (those of a call shaped like the thread's last one are kept rather than set again,
// the others are reset); only its kept-alive connections (and DNS and TLS session caches)
// carry over, so a worker's consecutive requests ride one connection. A POST is never sent twice: when a
// kept-alive connection dies under it after its bytes left, the exchange fails.
HttpResult httpRequest(const HttpRequestArgs &args);

namespace http {

// What libcurl gets for a per-phase time-out argument. libcurl has no separate resolve, send
// and receive time-outs: resolve+connect share one limit, a send or receive stall is caught
// by a low-speed limit (less than 1 byte/s for the phase), and the whole exchange is capped at
// the sum of the four phases. Empty for -1 (libcurl's own defaults).
struct TransferLimits
{
    qint64 connectMs = 0;
    qint64 lowSpeedSeconds = 0;
    qint64 totalMs = 0;

    friend bool operator==(const TransferLimits &, const TransferLimits &) = default;
};

std::optional<TransferLimits> transferLimits(int timeoutSeconds);

// The libcurl layer shared by httpRequest and httpTextFetch: one fully prepared exchange.
struct Exchange
{
    enum class Credentials { None, Server, Proxy };

    QByteArray url;
    QString method = QStringLiteral("GET");
    // GET and HEAD never carry a body; POST and PUT always do (possibly empty); other methods
    // only when it is not empty.
    QByteArray body;
    // Sent as given; headers libcurl would add on its own and these lack (Accept,
    // Content-Type, Expect) are suppressed.
    QList<HeaderField> headers;
    QByteArray userAgent; // used when headers carry no User-Agent line
    QList<HeaderField> proxyHeaders; // only ever sent to the proxy
    bool followRedirects = false;
    QByteArray redirectProtocols = QByteArrayLiteral("http,https");
    QByteArray proxy; // empty: direct, whatever the environment says
    Credentials credentials = Credentials::None;
    QByteArray user;
    QByteArray password;
    std::optional<TransferLimits> limits;
    bool keepStatusLine = false; // returned header lines start with the status line
    bool keepHeaderLines = true; // false: headerLines stays empty
    // Reading stops and the exchange fails once the body would pass this many bytes (an
    // announced longer Content-Length fails it before the body). 0 or less: kReplyBodyMax.
    qint64 maxBodyBytes = kReplyBodyMax;
    std::stop_token stop;
};

struct ExchangeOutcome
{
    QByteArray body; // what arrived, even after a failure (never more than the cap)
    QStringList headerLines; // the final answer's header lines
    int status = 0;
    bool ok = false;
    bool tooLarge = false;
};

ExchangeOutcome performExchange(const Exchange &exchange);

} // namespace http

} // namespace vq
