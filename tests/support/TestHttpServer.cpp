/*
 * Runs a small HTTP/1.1 server on its own QThread: the constructor moves a context object there,
 * creates a QTcpServer on a free port and blocks until it listens. Each accepted socket gets a
 * Connection whose buffer collects bytes until a whole head and its Content-Length body are
 * present; the request is then recorded under the shared mutex and answered from the handler or
 * the path table. Length-framed replies leave the connection open for more requests, while
 * faulted, streamed or closeAfterReply replies make it silent. The test thread reads requests and
 * counters through the mutex and waits on the condition variable, which is notified on each
 * request and each closed connection.
 */
#include "TestHttpServer.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vq::test {

namespace {

// Header names and the Expect and Connection values are compared without regard to case.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Statuses not listed still get a reason phrase so the status line keeps its three parts.
        return "Status";
    }
}

// Parses the head (request line and header lines, without the blank line).
RecordedRequest parseHead(const QByteArray &head)
{
    RecordedRequest request;
    // Splitting on LF and then dropping a trailing CR parses both CRLF and bare-LF heads.
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0) {
            request.requestLine = line;
            // A short request line leaves method or target empty, because value() returns an empty
            // array past the end.
            const QList<QByteArray> parts = line.split(' ');
            request.method = parts.value(0);
            request.target = parts.value(1);
            // For example "/api/x?y=1" gives path "/api/x"; a target without '?' is used whole.
            const qsizetype query = request.target.indexOf('?');
            request.path = query < 0 ? request.target : request.target.left(query);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon are skipped; repeated headers are all kept, in order.
        if (colon < 0)
            continue;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return request;
}

QByteArray chunk(const QByteArray &data)
{
    // The size line is hex: a 300-byte piece becomes "12c\r\n", the data, then "\r\n".
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// The head and the opening body of a chunked or close-delimited reply; the rest is pumped.
QByteArray streamedHead(const ScriptedReply &reply)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // The connection ends with such a reply, and says so: a client must not send another
    // request on it.
    out += "Connection: close\r\n";
    if (reply.framing == ScriptedReply::Framing::Chunked)
        out += "Transfer-Encoding: chunked\r\n\r\n" + (reply.body.isEmpty() ? QByteArray() : chunk(reply.body));
    else
        out += "\r\n" + reply.body;
    return out;
}

// Writes filler as the client reads it, so an endless body never piles up in the server.
constexpr qint64 kPiece = 64 * 1024;
// Writing stops once this many bytes wait unsent, and resumes on the next bytesWritten.
constexpr qint64 kBacklog = 256 * 1024;

void pumpStream(QTcpSocket *socket, ScriptedReply::Framing framing, qint64 total)
{
    // Shared counters let the first call and every bytesWritten call see the same progress; a
    // negative total never reaches zero, so filler runs until the client leaves.
    auto left = std::make_shared<qint64>(total);
    auto ended = std::make_shared<bool>(false);
    auto pump = [socket, framing, left, ended] {
        if (*ended)
            return;
        while (*left != 0 && socket->bytesToWrite() < kBacklog) {
            // For a total of 100000: the first piece is 65536 and leaves 34464, and the next piece
            // is 34464 and leaves 0.
            const qint64 size = *left < 0 ? kPiece : std::min(kPiece, *left);
            const QByteArray filler(qsizetype(size), 'x');
            socket->write(framing == ScriptedReply::Framing::Chunked ? chunk(filler) : filler);
            if (*left > 0)
                *left -= size;
        }
        // Bytes still owed, or an endless stream, wait for the next bytesWritten.
        if (*left != 0)
            return;
        *ended = true;
        if (framing == ScriptedReply::Framing::Chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost(); // once the pending bytes are out
    };
    // The socket is the context, so the pump is disconnected when the socket is deleted.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

QByteArray replyBytes(const RecordedRequest &request, const ScriptedReply &reply)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        // A Content-Length given in the script stops the automatic one from being added.
        hasLength = hasLength || sameName(name, "Content-Length");
    }
    // HEAD, 204 and 304 carry no body; a HEAD reply still states the body's length as a GET would.
    const bool noBody = request.method == "HEAD" || reply.status == 204 || reply.status == 304;
    if (!hasLength && reply.status != 204 && reply.status != 304)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "\r\n";
    if (!noBody)
        out += reply.body;
    return out;
}

} // namespace

QList<QByteArray> RecordedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &header : headers)
        names.append(header.first);
    return names;
}

// The first match wins; a missing header and one with an empty value both return an empty array.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (sameName(header.first, name))
            return header.second;
    }
    return {};
}

int RecordedRequest::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &header : headers)
        count += sameName(header.first, name) ? 1 : 0;
    return count;
}

ScriptedReply ScriptedReply::ok(const QByteArray &body)
{
    ScriptedReply reply;
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::streamed(Framing framing, qint64 streamBytes)
{
    ScriptedReply reply;
    reply.framing = framing;
    reply.streamBytes = streamBytes;
    return reply;
}

ScriptedReply ScriptedReply::redirect(int status, const QByteArray &location, const QByteArray &body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.headers.append({"Location", location});
    reply.body = body;
    return reply;
}

ScriptedReply ScriptedReply::withFault(Fault fault)
{
    ScriptedReply reply;
    reply.fault = fault;
    return reply;
}

struct TestHttpServer::Private
{
    // Per connection; requests on one connection are answered in order.
    struct Connection
    {
        // 1-based accept order, copied into each request this connection carries.
        int serial = 0;
        // Unparsed bytes; one read may hold several requests, or only part of one.
        QByteArray buffer;
        // At most one 100 Continue per request; reset once that request is complete.
        bool continueSent = false;
        bool silent = false; // after a fault nothing more is read or answered
    };

    QThread thread;
    QObject *context = nullptr; // lives on the server thread; owns the QTcpServer
    QTcpServer *server = nullptr;
    // Written on the server thread while the constructor waits; atomic so that thread
    // checkers see the hand-over too.
    std::atomic<quint16> port = 0;

    // Standard primitives rather than QMutex so that ThreadSanitizer runs stay quiet.
    mutable std::mutex mutex;
    // Notified on every recorded request and every closed connection; both wait functions use it.
    mutable std::condition_variable arrived;
    QList<RecordedRequest> requests;
    QHash<QByteArray, ScriptedReply> replies;
    Handler handler;
    int accepted = 0;
    int closed = 0;

    // Server thread only from here on.
    void accept()
    {
        // One newConnection signal can cover several pending sockets, so the queue is drained.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            // Shared with the readyRead lambda, so the state lives as long as that connection.
            auto connection = std::make_shared<Connection>();
            {
                const std::lock_guard lock(mutex);
                connection->serial = ++accepted;
            }
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection] {
                connection->buffer += socket->readAll();
                serve(socket, *connection);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                {
                    const std::lock_guard lock(mutex);
                    ++closed;
                    arrived.notify_all();
                }
                socket->deleteLater();
            });
        }
    }

    void serve(QTcpSocket *socket, Connection &connection)
    {
        // Loops so that several requests arriving in one read are all answered.
        for (;;) {
            if (connection.silent) {
                connection.buffer.clear();
                return;
            }
            const qsizetype headEnd = connection.buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            RecordedRequest request = parseHead(connection.buffer.left(headEnd));
            // A head without Content-Length parses to 0, so the request is taken as having no
            // body.
            const qsizetype length = request.header("Content-Length").toLongLong();
            // A head ending at 100 with Content-Length 10 needs 114 bytes, including the 4-byte
            // blank line.
            const qsizetype total = headEnd + 4 + length;
            if (connection.buffer.size() < total) {
                // The client is told to continue only while the body is incomplete, and only once
                // per request.
                if (!connection.continueSent && sameName(request.header("Expect"), "100-continue")) {
                    connection.continueSent = true;
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
                return;
            }
            request.connection = connection.serial;
            request.raw = connection.buffer.left(total);
            request.body = connection.buffer.mid(headEnd + 4, length);
            connection.buffer.remove(0, total);
            connection.continueSent = false;

            const ScriptedReply reply = record(request);
            // Marked silent before answering, so bytes that arrive after this request are thrown
            // away by the next pass.
            if (reply.fault != ScriptedReply::Fault::None || reply.framing != ScriptedReply::Framing::Length
                || reply.closeAfterReply)
                connection.silent = true;
            // The timer copies request and reply and uses the socket as context, so it does not
            // fire on a deleted socket.
            if (reply.delayMs > 0)
                QTimer::singleShot(
                    reply.delayMs, socket, [socket, request, reply] { answer(socket, request, reply); });
            else
                answer(socket, request, reply);
        }
    }

    ScriptedReply record(const RecordedRequest &request)
    {
        // The handler is copied under the lock and called after the lock is released, so its run
        // does not hold the mutex that the test thread uses.
        Handler current;
        ScriptedReply reply;
        {
            const std::lock_guard lock(mutex);
            requests.append(request);
            arrived.notify_all();
            current = handler;
            const auto it = replies.constFind(request.path);
            if (it != replies.cend()) {
                reply = *it;
            } else {
                // Without a script the answer is 404 "not found"; when a handler is set, that
                // handler's reply is used instead.
                reply.status = 404;
                reply.body = "not found";
            }
        }
        return current ? current(request) : reply;
    }

    static void answer(QTcpSocket *socket, const RecordedRequest &request, const ScriptedReply &reply)
    {
        switch (reply.fault) {
        // Nothing is written; the connection stays open, and the silent flag ignores anything
        // more.
        case ScriptedReply::Fault::NeverAnswer:
            return;
        case ScriptedReply::Fault::CloseWithoutAnswer:
            // abort drops the connection at once, discarding anything not yet sent.
            socket->abort();
            return;
        case ScriptedReply::Fault::None:
            break;
        }
        if (reply.framing != ScriptedReply::Framing::Length) {
            socket->write(streamedHead(reply));
            pumpStream(socket, reply.framing, reply.streamBytes);
            return;
        }
        socket->write(replyBytes(request, reply));
        // The connection closes if the script asks for it or if the client sent Connection: close.
        if (reply.closeAfterReply || sameName(request.header("Connection"), "close"))
            socket->disconnectFromHost(); // once the reply is out
    }
};

TestHttpServer::TestHttpServer()
    : d(std::make_unique<Private>())
{
    d->thread.setObjectName(QStringLiteral("TestHttpServer"));
    // The thread must be running before the blocking invoke below, or the constructor would wait
    // for an event loop that never runs.
    d->thread.start();
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    Private *p = d.get();
    // The blocking call returns only after listen has been tried, so port() is final when the
    // constructor ends.
    QMetaObject::invokeMethod(
        d->context,
        [p] {
            p->server = new QTcpServer(p->context);
            QObject::connect(p->server, &QTcpServer::newConnection, p->server, [p] { p->accept(); });
            // Port 0 lets the system pick a free port; if listen fails, port stays 0 and
            // isListening reports false.
            if (p->server->listen(QHostAddress::LocalHost, 0))
                p->port = p->server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

TestHttpServer::~TestHttpServer()
{
    Private *p = d.get();
    // Sockets are children of the server, so this closes every connection on its own thread.
    QMetaObject::invokeMethod(
        d->context,
        [p] {
            delete p->server;
            p->server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    // The context is deleted only after the thread has stopped, when no event loop can use it.
    d->thread.quit();
    d->thread.wait();
    delete d->context;
}

bool TestHttpServer::isListening() const
{
    return d->port.load() != 0;
}

quint16 TestHttpServer::port() const
{
    return d->port.load();
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(d->port.load());
}

void TestHttpServer::setReply(const QByteArray &path, const ScriptedReply &reply)
{
    const std::lock_guard lock(d->mutex);
    // A later call for the same path replaces the earlier script, for requests recorded after it.
    d->replies.insert(path, reply);
}

void TestHttpServer::setHandler(Handler handler)
{
    const std::lock_guard lock(d->mutex);
    d->handler = std::move(handler);
}

QList<RecordedRequest> TestHttpServer::requests() const
{
    const std::lock_guard lock(d->mutex);
    return d->requests;
}

RecordedRequest TestHttpServer::lastRequest() const
{
    const std::lock_guard lock(d->mutex);
    return d->requests.isEmpty() ? RecordedRequest() : d->requests.constLast();
}

bool TestHttpServer::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(d->mutex);
    // Returns false if the timeout passes first; the count is measured from the last
    // clearRequests.
    return d->arrived.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this, count] { return d->requests.size() >= count; });
}

void TestHttpServer::clearRequests()
{
    const std::lock_guard lock(d->mutex);
    // Connection counters are left as they are; only the request list starts again.
    d->requests.clear();
}

int TestHttpServer::connectionCount() const
{
    const std::lock_guard lock(d->mutex);
    return d->accepted;
}

int TestHttpServer::closedConnectionCount() const
{
    const std::lock_guard lock(d->mutex);
    return d->closed;
}

bool TestHttpServer::waitForClosedConnections(int count, int timeoutMs) const
{
    std::unique_lock lock(d->mutex);
    // Closed connections are never reset, so count includes those of earlier steps in the same
    // test.
    return d->arrived.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this, count] { return d->closed >= count; });
}

} // namespace vq::test
