#include "SimServer.h"

#include "SeedDemo.h"
#include "SimReceipts.h"
#include "SimRoutes.h"
#include "SimUtil.h"

#include <QJsonDocument>

// The only translation unit that includes cpp-httplib.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vq::sim {

namespace {

struct Receipts
{
    std::atomic<ReceiptObserver> observer{nullptr};
    std::atomic<void *> context{nullptr};
};

Receipts &receipts()
{
    static Receipts r;
    return r;
}

constexpr int kSliceMs = 20; // how often blocking waits look at the stop flag
constexpr int kIoTimeoutMs = 15000; // one read or write may wait this long
constexpr int kKeepAliveMs = 5000; // idle time before a kept-alive connection is closed
constexpr int kKeepAliveRequests = 100;

// A connection's byte stream for httplib. It reads through its own buffer and remembers
// every byte httplib consumes for the current request. httplib reads the request line and
// the header lines one byte at a time and then exactly the body, so the remembered bytes
// are the request as it arrived: header lines in their order, unmerged, and the raw body.
// (httplib's own Request keeps the headers in a sorted multimap and adds its own.)
class RecordingStream final : public httplib::Stream
{
public:
    RecordingStream(int sock, const std::atomic_bool &stopping)
        : m_sock(sock)
        , m_stopping(stopping)
    { }

    bool is_readable() const override { return m_pos < m_buffer.size() || waitFor(POLLIN, kIoTimeoutMs); }
    bool is_writable() const override { return waitFor(POLLOUT, kIoTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_pos >= m_buffer.size()) {
            const ssize_t got = fill();
            if (got <= 0)
                return got;
        }
        const size_t n = std::min(size, size_t(m_buffer.size() - m_pos));
        std::memcpy(ptr, m_buffer.constData() + m_pos, n);
        if (m_consumed.isEmpty())
            m_started = QDateTime::currentDateTime();
        m_consumed.append(m_buffer.constData() + m_pos, qsizetype(n));
        m_pos += qsizetype(n);
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_discardWrites)
            return ssize_t(size);
        size_t sent = 0;
        while (sent < size) {
            if (!waitFor(POLLOUT, kIoTimeoutMs))
                return -1;
            const ssize_t n = ::send(m_sock, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return -1;
            }
            sent += size_t(n);
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            describe(addr, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            describe(addr, ip, port);
    }

    socket_t socket() const override { return m_sock; }

    // Waits for the next request of a kept-alive connection.
    bool waitForRequest(int timeoutMs) const { return m_pos < m_buffer.size() || waitFor(POLLIN, timeoutMs); }

    void beginRequest()
    {
        m_consumed.clear();
        m_started = QDateTime::currentDateTime();
    }
    const QByteArray &consumed() const { return m_consumed; }
    const QDateTime &started() const { return m_started; }

    // Sends nothing more and closes the connection after this request.
    void dropConnection()
    {
        m_discardWrites = true;
        m_mustClose = true;
    }
    bool mustClose() const { return m_mustClose; }

    // True once the client has closed its side (or the connection broke).
    bool peerGone() const
    {
        pollfd p{m_sock, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            return true;
        char byte = 0;
        return ::recv(m_sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

private:
    static void describe(const sockaddr_in &addr, std::string &ip, int &port)
    {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(addr.sin_port);
    }

    bool waitFor(short events, int timeoutMs) const
    {
        for (int waited = 0; waited < timeoutMs && !m_stopping; waited += kSliceMs) {
            pollfd p{m_sock, events, 0};
            const int rc = ::poll(&p, 1, kSliceMs);
            if (rc > 0)
                return true;
            if (rc < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    ssize_t fill()
    {
        if (!waitFor(POLLIN, kIoTimeoutMs))
            return -1;
        m_buffer.resize(64 * 1024);
        ssize_t n = 0;
        do {
            n = ::recv(m_sock, m_buffer.data(), size_t(m_buffer.size()), 0);
        } while (n < 0 && errno == EINTR);
        m_buffer.resize(n > 0 ? qsizetype(n) : 0);
        m_pos = 0;
        return n;
    }

    int m_sock;
    const std::atomic_bool &m_stopping;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    QByteArray m_consumed;
    QDateTime m_started;
    bool m_discardWrites = false;
    bool m_mustClose = false;
};

// A reply's head and body are two writes. With Nagle on, the body of a reply on a kept-alive
// connection waits for the client's delayed ACK of the head: about 40 ms per reply.
void sendAtOnce(int sock)
{
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// While a reply is written the socket is corked, so a small reply leaves as one segment
// rather than two; uncorking sends what is left at once.
void holdWrites(int sock, bool hold)
{
#ifdef TCP_CORK
    const int on = hold ? 1 : 0;
    ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
#else
    (void)sock;
    (void)hold;
#endif
}

// Named threads let a profiler or a benchmark tell the emulator's work from the client's.
void nameThisThread(const char *name)
{
    thread_local bool named = false;
    if (!named) {
        ::pthread_setname_np(::pthread_self(), name);
        named = true;
    }
}

// The stream of the connection this worker thread is serving.
thread_local RecordingStream *t_stream = nullptr;

QByteArray trimLeadingSpace(const QByteArray &value)
{
    qsizetype i = 0;
    while (i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t'))
        ++i;
    return value.mid(i);
}

// Splits the bytes of one request into the journal's parts.
SimRequest parseRawRequest(const QByteArray &raw, const QDateTime &time)
{
    SimRequest request;
    request.time = time;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    request.head = end < 0 ? raw : raw.left(end + 4);
    request.body = end < 0 ? QByteArray() : raw.mid(end + 4);

    const QList<QByteArray> lines = request.head.split('\n');
    bool first = true;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (first) {
            first = false;
            const QList<QByteArray> parts = line.split(' ');
            request.method = parts.value(0);
            const QByteArray target = parts.value(1);
            const qsizetype q = target.indexOf('?');
            request.path = q < 0 ? target : target.left(q);
            request.query = q < 0 ? QByteArray() : target.mid(q + 1);
            continue;
        }
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            request.headers.append({line, QByteArray()});
        else
            request.headers.append({line.left(colon), trimLeadingSpace(line.mid(colon + 1))});
    }
    return request;
}

// Only when no stream is known (it always is): rebuild what httplib kept; the body is the
// content the handler read.
SimRequest requestFromHttplib(const httplib::Request &req)
{
    SimRequest request;
    request.time = QDateTime::currentDateTime();
    request.method = QByteArray::fromStdString(req.method);
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    for (const auto &[name, value] : req.headers)
        request.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    return request;
}

std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

class SimServer::Http final : public httplib::Server
{
public:
    explicit Http(SimServer &owner)
        : m_owner(owner)
        , m_routes(buildPlatformRoutes())
    {
        new_task_queue = [] { return new httplib::ThreadPool(16); };
        set_tcp_nodelay(true); // the listening socket; accepted ones are set in the loop below
        // Announce the keep-alive limits the connection loop below applies.
        set_keep_alive_max_count(kKeepAliveRequests);
        set_keep_alive_timeout(kKeepAliveMs / 1000);
        const auto plain
            = [this](const httplib::Request &req, httplib::Response &res) { serve(req, res, {}); };
        // Requests with a body take httplib's content-reader path: its ordinary path refuses
        // form bodies over 8 KiB (413), and a merchant's number upload is often longer.
        const auto withBody = [this](const httplib::Request &req, httplib::Response &res,
                                  const httplib::ContentReader &reader) {
            std::string content;
            if (req.is_multipart_form_data()) {
                reader([](const httplib::MultipartFormData &) { return true; },
                    [](const char *, size_t) { return true; });
            } else {
                reader([&content](const char *data, size_t size) {
                    content.append(data, size);
                    return true;
                });
            }
            serve(req, res, QByteArray::fromStdString(content));
        };
        Get(".*", plain);
        Options(".*", plain);
        Post(".*", withBody);
        Put(".*", withBody);
        Patch(".*", withBody);
        Delete(".*", withBody);
    }

    // httplib listens with a backlog of 5; a burst of clients (tests, a merchant console
    // starting many workers) would then wait a second for SYN retries.
    void raiseBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    std::atomic_bool stopping{false};
    std::thread thread;
    int port = 0;

private:
    bool process_and_close_socket(socket_t sock) override
    {
        nameThisThread("vq-sim-http");
        sendAtOnce(sock);
        RecordingStream stream(sock, stopping);
        t_stream = &stream;
        bool ok = true;
        for (int served = 0; served < kKeepAliveRequests && !stopping; ++served) {
            if (!stream.waitForRequest(kKeepAliveMs))
                break;
            stream.beginRequest();
            bool closed = false;
            holdWrites(sock, true);
            ok = process_request(stream, served + 1 == kKeepAliveRequests, closed, {});
            holdWrites(sock, false);
            if (!ok || closed || stream.mustClose())
                break;
        }
        t_stream = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    void serve(const httplib::Request &req, httplib::Response &res, const QByteArray &content)
    {
        RecordingStream *stream = t_stream;
        SimRequest request
            = stream ? parseRawRequest(stream->consumed(), stream->started()) : requestFromHttplib(req);
        request.content = content;

        if (request.path == "/_sim" || request.path.startsWith("/_sim/")) {
            if (m_owner.m_options.control) {
                send(m_owner.m_control.handleHttp(request), res, stream);
                return;
            }
            // Without --control the prefix is an unknown path like any other.
            m_owner.m_journal.append(request);
            send(SimReply::json(QJsonDocument(failReply(QStringLiteral("接口不存在"), 404))
                                    .toJson(QJsonDocument::Compact),
                     404),
                res, stream);
            return;
        }

        m_owner.m_journal.append(request);
        if (const ReceiptObserver observer = receipts().observer.load())
            observer(receipts().context.load(), request.path);

        const std::optional<SimFault> fault = m_owner.m_faults.takeFault(request.path);
        if (fault && fault->kind == FaultKind::Delay)
            sleepFor(fault->delayMs);
        if (fault && fault->kind != FaultKind::Delay && fault->kind != FaultKind::CodeAsString
            && fault->kind != FaultKind::Bom) {
            send(SimFaults::replacement(fault->kind), res, stream);
            return;
        }

        SimReply reply;
        if (const std::optional<SimReply> canned = m_owner.m_faults.takeNextReply(request.path)) {
            reply = *canned;
        } else if (const std::optional<SimReply> answered = m_routes.dispatch(request, m_owner.m_store)) {
            reply = *answered;
        } else {
            reply = SimReply::json(
                QJsonDocument(failReply(QStringLiteral("接口不存在"), 404)).toJson(QJsonDocument::Compact),
                404);
        }
        if (fault)
            reply = SimFaults::transform(fault->kind, reply);
        send(reply, res, stream);
    }

    void send(const SimReply &reply, httplib::Response &res, RecordingStream *stream)
    {
        if (reply.hangUp && stream) {
            // Hold the request until the client gives up or the emulator stops.
            while (!stopping && !stream->peerGone())
                std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
            stream->dropConnection();
            return;
        }
        if ((reply.closeConnection || reply.hangUp) && stream) {
            stream->dropConnection();
            return;
        }
        res.status = reply.status;
        for (const HeaderLine &header : reply.headers)
            res.set_header(toStd(header.first), toStd(header.second));
        res.set_content(toStd(reply.body), toStd(reply.contentType).c_str());
    }

    void sleepFor(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kSliceMs)));
    }

    SimServer &m_owner;
    const SimRoutes m_routes;
};

SimServer::SimServer(SimOptions options)
    : m_options(std::move(options))
    , m_control(m_store, m_journal, m_faults)
{ }

SimServer::~SimServer()
{
    stop();
}

bool SimServer::start(QString *error)
{
    if (m_http)
        return true;
    QString storeError;
    // A restart after stop() keeps the open store (an in-memory one would be lost otherwise).
    if (!m_store.isOpen() && !m_store.open(m_options.dbPath, &storeError)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(m_options.dbPath, storeError);
        return false;
    }
    try {
        m_store.transaction([&] {
            ensurePlatformDefaults(m_store);
            if (m_options.seedDemo)
                seedDemo(m_store);
            if (!m_options.hostToken.isEmpty())
                m_store.setSetting(QStringLiteral("host_token"), m_options.hostToken);
        });
    } catch (const SqlError &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }

    auto http = std::make_unique<Http>(*this);
    const QByteArray host = "127.0.0.1";
    int bound = 0;
    if (m_options.port == 0)
        bound = http->bind_to_any_port(host.toStdString());
    else if (http->bind_to_port(host.toStdString(), m_options.port))
        bound = m_options.port;
    if (bound <= 0) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_options.port);
        return false;
    }
    http->port = bound;
    http->raiseBacklog();
    Http *raw = http.get();
    http->thread = std::thread([raw] {
        nameThisThread("vq-sim-accept");
        raw->listen_after_bind();
    });
    // stop() only reaches a server whose accept loop runs; wait for it.
    for (int i = 0; i < 1000 && !raw->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    m_http = std::move(http);
    return true;
}

void SimServer::stop()
{
    if (!m_http)
        return;
    m_http->stopping = true;
    m_http->stop();
    if (m_http->thread.joinable())
        m_http->thread.join();
    m_http.reset();
}

bool SimServer::isRunning() const
{
    return m_http != nullptr;
}

quint16 SimServer::port() const
{
    return m_http ? quint16(m_http->port) : 0;
}

QString SimServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void setReceiptObserver(ReceiptObserver observer, void *context)
{
    receipts().observer = nullptr;
    receipts().context = context;
    receipts().observer = observer;
}

} // namespace vq::sim
