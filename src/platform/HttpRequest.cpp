#include "platform/HttpRequest.h"

#include <QScopeGuard>
#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace vq {

namespace http {

namespace {

constexpr qint64 kDefaultPhaseMs = 15000;
// A day per phase keeps every product within a 32-bit long (libcurl's type on Windows).
constexpr qint64 kLongestPhaseSeconds = 24 * 60 * 60;
// How long the exchange may sit idle before the loop looks at the stop token by itself; a
// stop request wakes it at once anyway.
constexpr int kPollMs = 1000;

// curl_global_init is not thread-safe and must run once before any handle exists; it is
// never undone because workers may still be finishing at process exit.
bool curlReady()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct EasyDeleter
{
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// A kept-alive connection idle this long is not used again: servers commonly drop idle
// connections after 5 s, and one that closes just as a request goes out would cost that
// request when it is a POST (see onPrereq). The emulator's limit is 5 s too.
constexpr long kMaxIdleReuseSeconds = 4;
// Connections a thread keeps open (one server and a few others).
constexpr long kCachedConnections = 4;

// What fixes every option of an exchange but its url, its body and its per-call sinks. A
// worker repeats the same exchange (an upload, a poll): when the shape is the last one's, the
// handle still holds exactly those options and only the per-call ones are set again.
struct ExchangeShape
{
    QString method;
    QList<HeaderField> headers;
    QByteArray userAgent;
    bool followRedirects = false;
    QByteArray redirectProtocols;
    QByteArray proxy;
    std::optional<TransferLimits> limits;
    qint64 maxBodyBytes = 0;

    friend bool operator==(const ExchangeShape &, const ExchangeShape &) = default;
};

// One easy handle and its multi handle per thread. The multi handle owns the connection
// cache (and the DNS cache), so consecutive exchanges of a worker ride one TCP connection.
// Nothing else carries over: every exchange starts with curl_easy_reset, which restores every
// option to its default (headers, body, method, proxy, credentials, callbacks, time-outs,
// redirects) and keeps only the connection, DNS and TLS session caches. The cookie engine
// is never switched on (no CURLOPT_COOKIEFILE / COOKIELIST / COOKIEJAR on this handle), so
// a cookie of one answer is never sent with the next request; the caller's cookies travel
// as a header of that one request. HSTS and alt-svc caches are off by default and stay so.
struct ThreadHandles
{
    EasyPtr easy; // declared first: the multi handle goes first and closes the connections
    MultiPtr multi;
    bool busy = false; // a nested call on the same thread (never expected) gets fresh handles
    // The request header list of the last exchange: a worker repeats the same call (an
    // upload, a poll), so the list is built again only when the lines change.
    QList<HeaderField> headerFields;
    ListPtr headerList;
    // Set while the handle holds every option of this shape (see ExchangeShape).
    std::optional<ExchangeShape> prepared;
    QByteArray url; // the handle's url while it is prepared

    bool ready()
    {
        if (!multi) {
            multi.reset(curl_multi_init());
            if (multi)
                curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kCachedConnections);
        }
        if (!easy)
            easy.reset(curl_easy_init());
        return easy && multi;
    }
};

ThreadHandles &threadHandles()
{
    thread_local ThreadHandles handles;
    return handles;
}

bool append(ListPtr &list, const QByteArray &line)
{
    curl_slist *grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

// libcurl reads "Name:" as "do not send Name" and "Name;" as "send Name empty".
QByteArray curlHeaderLine(const HeaderField &field)
{
    if (field.value.isEmpty())
        return field.name.toUtf8() + ';';
    return field.name.toUtf8() + ": " + field.value.toUtf8();
}

bool listHas(const QList<HeaderField> &fields, QStringView name)
{
    return std::any_of(fields.cbegin(), fields.cend(),
        [name](const HeaderField &field) { return field.name.compare(name, Qt::CaseInsensitive) == 0; });
}

struct HeaderSink
{
    QStringList lines;
    bool keep = true;
    bool keepStatusLine = false;
    bool responded = false; // some byte of an answer arrived since the last attempt began
};

struct BodySink
{
    QByteArray bytes;
    qint64 max = kReplyBodyMax;
    bool tooLarge = false;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<BodySink *>(user);
    const size_t n = size * count;
    if (qint64(n) > sink->max - sink->bytes.size()) {
        // Anything other than n (here n > 0) aborts the transfer with a write error.
        sink->tooLarge = true;
        return 0;
    }
    sink->bytes.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<HeaderSink *>(user);
    sink->responded = true;
    if (!sink->keep)
        return size * count;
    QByteArray line(data, qsizetype(size * count));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return size * count;
    // Each answer (an interim 1xx, a followed redirect, a proxy's CONNECT reply) starts with
    // its status line; only the final answer's headers are kept.
    if (line.startsWith("HTTP/")) {
        sink->lines.clear();
        if (!sink->keepStatusLine)
            return size * count;
    }
    sink->lines.append(QString::fromUtf8(line));
    return size * count;
}

// libcurl sends a request again on a fresh connection when a kept-alive one failed before
// any byte of the answer: the server may have closed it just as the request went out. That is
// safe only when the server cannot have acted on the request. Each attempt passes here just
// before its request goes out (after a redirect too, but then an answer came first).
struct AttemptGuard
{
    CURL *easy = nullptr;
    HeaderSink *headers = nullptr;
    bool replayable = false; // a method the server may see twice without harm
    int attempts = 0;
    long sentBefore = 0; // request bytes written when the previous attempt began
};

bool replayableMethod(const QString &method)
{
    // Idempotent methods; POST and CONNECT are not.
    for (const char16_t *name : {u"GET", u"HEAD", u"OPTIONS", u"TRACE", u"PUT", u"DELETE"}) {
        if (method == QStringView(name))
            return true;
    }
    return false;
}

int onPrereq(void *user, char *, char *, int, int)
{
    auto *guard = static_cast<AttemptGuard *>(user);
    long sent = 0;
    curl_easy_getinfo(guard->easy, CURLINFO_REQUEST_SIZE, &sent);
    const bool repeat = guard->attempts > 0 && !guard->headers->responded;
    // A repeat is refused when a byte of a non-idempotent request already left on the dead
    // connection: the server may have read it all and acted on it before dropping the
    // connection. A connection found closed before anything was written (libcurl checks an
    // idle connection before reusing it, and a failed write sends nothing) is retried.
    if (repeat && !guard->replayable && sent > guard->sentBefore)
        return CURL_PREREQFUNC_ABORT;
    ++guard->attempts;
    guard->sentBefore = sent;
    guard->headers->responded = false;
    return CURL_PREREQFUNC_OK;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::stop_token *>(user)->stop_requested() ? 1 : 0;
}

// Runs the transfer on the thread's multi handle so that a stop request, from any thread,
// wakes the wait at once instead of after libcurl's next progress tick.
CURLcode runTransfer(CURLM *multi, CURL *easy, const std::stop_token &stop)
{
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;

    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        CURLM *const raw = multi;
        const std::stop_callback wake(stop, [raw] { curl_multi_wakeup(raw); });
        int running = 1;
        while (!stop.stop_requested()) {
            if (curl_multi_perform(raw, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int queued = 0;
                result = CURLE_GOT_NOTHING;
                while (CURLMsg *msg = curl_multi_info_read(raw, &queued)) {
                    if (msg->msg == CURLMSG_DONE)
                        result = msg->data.result;
                }
                break;
            }
            if (curl_multi_poll(raw, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
        // The callback is gone past this brace, so nobody wakes a handle being destroyed.
    }
    // The connection goes back to the multi handle's cache (or is closed when the transfer
    // failed or the server said "Connection: close").
    curl_multi_remove_handle(multi, easy);
    return result;
}

} // namespace

std::optional<TransferLimits> transferLimits(int timeoutSeconds)
{
    if (timeoutSeconds == -1)
        return std::nullopt;
    const qint64 phaseMs = timeoutSeconds >= 1 ? std::min<qint64>(timeoutSeconds, kLongestPhaseSeconds) * 1000
                                               : kDefaultPhaseMs;
    TransferLimits limits;
    limits.connectMs = 2 * phaseMs; // resolve + connect
    limits.lowSpeedSeconds = (phaseMs + 999) / 1000; // a send or receive stall
    limits.totalMs = 4 * phaseMs; // all four phases
    return limits;
}

ExchangeOutcome performExchange(const Exchange &exchange)
{
    ExchangeOutcome outcome;
    if (exchange.stop.stop_requested() || !curlReady())
        return outcome;

    ThreadHandles &shared = threadHandles();
    ThreadHandles fresh; // only for a nested call, which keeps its own connections
    ThreadHandles &handles = shared.busy ? fresh : shared;
    if (!handles.ready())
        return outcome;
    CURL *const h = handles.easy.get();
    // Credentials and proxy headers bind options to this call alone: such an exchange always
    // starts from, and leaves, a handle at its defaults.
    const bool reusable
        = exchange.credentials == Exchange::Credentials::None && exchange.proxyHeaders.isEmpty();
    std::optional<ExchangeShape> shape;
    if (reusable) {
        shape = ExchangeShape{exchange.method, exchange.headers, exchange.userAgent, exchange.followRedirects,
            exchange.redirectProtocols, exchange.proxy, exchange.limits, exchange.maxBodyBytes};
    }
    const bool prepared = shape && handles.prepared && *handles.prepared == *shape;
    if (!prepared) {
        curl_easy_reset(h);
        handles.prepared.reset();
    }
    handles.busy = true;
    // On the way out a handle whose options are not kept for the next call is put back to its
    // defaults, so it holds no pointer to this exchange's lists, body or sinks
    // (CURLOPT_PROXYHEADER, POSTFIELDS, WRITEDATA, ...) once they are gone. A kept handle
    // still points at them, but every such pointer is set again before the next transfer,
    // and nothing else touches the handle in between.
    const auto release = qScopeGuard([&handles, h] {
        if (!handles.prepared)
            curl_easy_reset(h);
        handles.busy = false;
    });

    // Set-up failures (out of memory, an option this libcurl lacks) end the exchange unsent.
    bool setupOk = true;
    const auto set = [&setupOk, h](CURLoption option, auto value) {
        if (curl_easy_setopt(h, option, value) != CURLE_OK)
            setupOk = false;
    };

    // libcurl keeps its own copy of the url: a worker posting to one address sets it once.
    if (!prepared || handles.url != exchange.url)
        set(CURLOPT_URL, exchange.url.constData());
    handles.url = exchange.url;
    const QString &method = exchange.method;
    const bool isGet = method == QLatin1String("GET");
    const bool isHead = method == QLatin1String("HEAD");
    const bool alwaysBody = method == QLatin1String("POST") || method == QLatin1String("PUT");
    const bool sendsBody = !isGet && !isHead && (alwaysBody || !exchange.body.isEmpty());
    ListPtr proxyHeaders; // lives until the transfer is over
    if (!prepared) {
        // Only web addresses: a url (or a redirect) must not reach files or other protocols.
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, exchange.redirectProtocols.constData());
        // Worker threads: no signals for time-outs (the threaded resolver needs none), and an
        // abandoned name lookup is left to finish on its own instead of being waited for.
        set(CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        set(CURLOPT_QUICK_EXIT, 1L);
#endif
        set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // An empty proxy text means a direct connection even when http_proxy is set.
        set(CURLOPT_PROXY, exchange.proxy.constData());
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

        switch (exchange.credentials) {
        case Exchange::Credentials::Server:
            set(CURLOPT_USERNAME, exchange.user.constData());
            set(CURLOPT_PASSWORD, exchange.password.constData());
            break;
        case Exchange::Credentials::Proxy:
            set(CURLOPT_PROXYUSERNAME, exchange.user.constData());
            set(CURLOPT_PROXYPASSWORD, exchange.password.constData());
            break;
        case Exchange::Credentials::None:
            break;
        }

        if (isHead) {
            set(CURLOPT_NOBODY, 1L); // HEAD answers carry no body; do not wait for one
        } else if (sendsBody) {
            set(CURLOPT_POST, 1L);
            if (method != QLatin1String("POST"))
                set(CURLOPT_CUSTOMREQUEST, method.toLatin1().constData());
        } else {
            set(CURLOPT_HTTPGET, 1L);
            if (!isGet)
                set(CURLOPT_CUSTOMREQUEST, method.toLatin1().constData());
        }

        if (!handles.headerList || handles.headerFields != exchange.headers) {
            ListPtr headers;
            bool built = true;
            for (const HeaderField &field : exchange.headers)
                built = built && append(headers, curlHeaderLine(field));
            // libcurl adds these on its own; the exchange carries exactly the caller's lines (plus
            // Host and Content-Length), so any the caller did not write are switched off.
            for (const QStringView name : {u"Accept", u"Content-Type", u"Expect"}) {
                if (!listHas(exchange.headers, name))
                    built = built && append(headers, name.toUtf8() + ':');
            }
            if (!built)
                return outcome;
            handles.headerList = std::move(headers);
            handles.headerFields = exchange.headers;
        }
        set(CURLOPT_HTTPHEADER, handles.headerList.get());
        if (!exchange.userAgent.isEmpty() && !listHas(exchange.headers, u"User-Agent"))
            set(CURLOPT_USERAGENT, exchange.userAgent.constData());

        for (const HeaderField &field : exchange.proxyHeaders)
            setupOk = setupOk && append(proxyHeaders, curlHeaderLine(field));
        // Kept apart so that proxy credentials never travel on to the server.
        set(CURLOPT_HEADEROPT, long(CURLHEADER_SEPARATE));
        set(CURLOPT_PROXYHEADER, proxyHeaders.get());

        if (exchange.followRedirects) {
            set(CURLOPT_FOLLOWLOCATION, 1L);
            set(CURLOPT_MAXREDIRS, 10L);
        }

        set(CURLOPT_MAXAGE_CONN, kMaxIdleReuseSeconds);
        if (exchange.credentials != Exchange::Credentials::None) {
            // Credentials bind a connection (a proxy tunnel, a connection-based scheme): such an
            // exchange neither takes a kept-alive connection nor leaves one behind.
            set(CURLOPT_FRESH_CONNECT, 1L);
            set(CURLOPT_FORBID_REUSE, 1L);
        }

        if (exchange.limits) {
            set(CURLOPT_CONNECTTIMEOUT_MS, long(exchange.limits->connectMs));
            set(CURLOPT_LOW_SPEED_LIMIT, 1L);
            set(CURLOPT_LOW_SPEED_TIME, long(exchange.limits->lowSpeedSeconds));
            set(CURLOPT_TIMEOUT_MS, long(exchange.limits->totalMs));
        }
    }
    if (sendsBody) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(exchange.body.size()));
        set(CURLOPT_POSTFIELDS, exchange.body.constData());
    }

    HeaderSink headerSink;
    headerSink.keepStatusLine = exchange.keepStatusLine;
    headerSink.keep = exchange.keepHeaderLines;
    BodySink bodySink;
    bodySink.max = exchange.maxBodyBytes > 0 ? exchange.maxBodyBytes : kReplyBodyMax;
    if (!prepared) { // the same for every exchange of a shape (the cap is part of it)
        set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bodySink.max));
        set(CURLOPT_WRITEFUNCTION, &onBody);
        set(CURLOPT_HEADERFUNCTION, &onHeader);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &onProgress);
        set(CURLOPT_PREREQFUNCTION, &onPrereq);
    }
    set(CURLOPT_WRITEDATA, &bodySink);
    set(CURLOPT_HEADERDATA, &headerSink);
    set(CURLOPT_XFERINFODATA, &exchange.stop);

    AttemptGuard attempts;
    attempts.easy = h;
    attempts.headers = &headerSink;
    attempts.replayable = replayableMethod(method);
    set(CURLOPT_PREREQDATA, &attempts);

    if (!setupOk) {
        handles.prepared.reset();
        return outcome;
    }
    if (shape && !prepared)
        handles.prepared = std::move(shape);

    const CURLcode result = runTransfer(handles.multi.get(), h, exchange.stop);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    outcome.status = int(status);
    outcome.headerLines = std::move(headerSink.lines);
    outcome.body = std::move(bodySink.bytes);
    outcome.tooLarge = bodySink.tooLarge || result == CURLE_FILESIZE_EXCEEDED;
    outcome.ok = result == CURLE_OK && !outcome.tooLarge;
    return outcome;
}

} // namespace http

namespace {

// The caller's header lines after the standard completion, the name rule and the filters
// below. A worker repeats the same call (an upload, a poll), so the lines of the thread's
// last request are kept and the text rules run again only when an input changes.
struct PreparedHeaders
{
    QString extraHeaders;
    QString url;
    int method = 0;
    bool completeHeaders = false;
    bool normaliseHeaderNames = false;
    bool withCookies = false;
    bool valid = false;
    QList<http::HeaderField> fields;

    bool matches(const HttpRequestArgs &args) const
    {
        return valid && method == args.method && completeHeaders == args.completeHeaders
            && normaliseHeaderNames == args.normaliseHeaderNames && withCookies == args.cookies.has_value()
            && url == args.url && extraHeaders == args.extraHeaders;
    }
};

const QList<http::HeaderField> &requestHeaderFields(const HttpRequestArgs &args)
{
    using namespace http;
    thread_local PreparedHeaders last;
    if (last.matches(args))
        return last.fields;

    QString headerText = args.extraHeaders;
    if (args.completeHeaders)
        headerText = completeHeaders(headerText, args.url, args.method, true);
    if (args.normaliseHeaderNames)
        headerText = normaliseHeaderNames(headerText);

    last.fields.clear();
    const QList<HeaderField> fields = headerFields(headerText);
    for (const HeaderField &field : fields) {
        if (field.name.compare(u"Cookie", Qt::CaseInsensitive) == 0 && args.cookies)
            continue; // the given cookies replace a Cookie line of the caller's
        if (field.name.compare(u"Connection", Qt::CaseInsensitive) == 0
            && field.value.compare(u"keep-alive", Qt::CaseInsensitive) == 0)
            continue;
        last.fields.append(field);
    }
    last.extraHeaders = args.extraHeaders;
    last.url = args.url;
    last.method = args.method;
    last.completeHeaders = args.completeHeaders;
    last.normaliseHeaderNames = args.normaliseHeaderNames;
    last.withCookies = args.cookies.has_value();
    last.valid = true;
    return last.fields;
}

} // namespace

HttpResult httpRequest(const HttpRequestArgs &args)
{
    using namespace http;

    Exchange exchange;
    exchange.url = args.url.toUtf8();
    exchange.method = methodName(args.method);
    exchange.limits = transferLimits(args.timeoutSeconds);
    exchange.proxy = args.proxy.toUtf8();
    exchange.followRedirects = !args.noRedirect;
    exchange.maxBodyBytes = args.maxBodyBytes;
    exchange.stop = args.stop;
    exchange.keepHeaderLines = args.keepHeaders;

    if (!args.proxy.isEmpty() && !args.proxyUser.isEmpty()) {
        // 1 and 0 are the proxy and server targets of a credentials call; other values set
        // nothing.
        if (args.proxyCredentialsFlag == 1 || args.proxyCredentialsFlag == 0) {
            exchange.credentials = args.proxyCredentialsFlag == 1 ? Exchange::Credentials::Proxy
                                                                  : Exchange::Credentials::Server;
            exchange.user = args.proxyUser.toUtf8();
            exchange.password = args.proxyPassword.toUtf8();
        }
        if (args.proxyCredentialsFlag == 1) {
            exchange.proxyHeaders.append({QStringLiteral("Proxy-Authorization"),
                QString::fromLatin1(basicCredentials(args.proxyUser, args.proxyPassword))});
        }
    }

    exchange.headers = requestHeaderFields(args);
    if (args.cookies) {
        const QString value = cookieHeaderValue(*args.cookies);
        if (!value.isEmpty())
            exchange.headers.append({QStringLiteral("Cookie"), value});
    }

    exchange.body = !args.byteBody.isEmpty() ? args.byteBody : args.body.toUtf8();

    const ExchangeOutcome outcome = performExchange(exchange);

    HttpResult result;
    result.transportOk = outcome.ok;
    result.tooLarge = outcome.tooLarge;
    result.status = outcome.status;
    if (outcome.ok)
        result.body = outcome.body;
    if (args.keepHeaders) {
        result.headers = outcome.headerLines.join(QStringLiteral("\r\n"));
        result.cookies = harvestSetCookies(outcome.headerLines);
        if (args.mergeCookies && args.cookies)
            result.cookies = mergeCookies(cookieHeaderValue(*args.cookies), result.cookies);
    }
    return result;
}

} // namespace vq
