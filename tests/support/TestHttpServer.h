#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace vq::test {

// One request exactly as it arrived.
struct RecordedRequest
{
    QByteArray raw; // request line, header lines and body bytes
    QByteArray requestLine; // "POST /api/x?y=1 HTTP/1.1"
    QByteArray method; // "POST"
    QByteArray target; // "/api/x?y=1" (absolute url for a proxy request)
    QByteArray path; // target without its query
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names spelled as sent, values trimmed
    QByteArray body; // Content-Length bytes
    int connection = 0; // which accepted connection carried it: 1, 2, ... in accept order

    QList<QByteArray> headerNames() const;
    // Value of the first header of that name (any case); empty when there is none.
    QByteArray header(const QByteArray &name) const;
    // Number of headers of that name (any case).
    int headerCount(const QByteArray &name) const;
};

// What the server answers for a path.
struct ScriptedReply
{
    enum class Fault {
        None,
        NeverAnswer, // read the request, keep the connection open, say nothing
        CloseWithoutAnswer, // read the request, then drop the connection
    };

    // How the body's end is told: by Content-Length, by chunks, or by closing the connection.
    enum class Framing { Length, Chunked, CloseDelimited };

    int status = 200;
    // Sent in order; Content-Length is added unless given here (or the framing says otherwise).
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Fault fault = Fault::None;
    int delayMs = 0; // wait this long before answering
    Framing framing = Framing::Length;
    // Chunked or close-delimited only: this many filler bytes follow the body, written as the
    // client takes them; -1 streams until the client goes away. The connection serves
    // nothing after such a reply.
    qint64 streamBytes = 0;
    // Close the connection once the reply is out, without announcing it (no
    // "Connection: close"): a kept-alive connection the server drops between two requests.
    bool closeAfterReply = false;

    static ScriptedReply ok(const QByteArray &body);
    static ScriptedReply streamed(Framing framing, qint64 streamBytes);
    static ScriptedReply redirect(int status, const QByteArray &location, const QByteArray &body);
    static ScriptedReply withFault(Fault fault);
};

// A small HTTP/1.1 server for tests on 127.0.0.1 with a free port. It runs on its own thread,
// so a test thread blocked in a synchronous request is still answered. Connections may carry
// several requests. A path without a script (and without a handler) gets 404.
class TestHttpServer final
{
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest &)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    bool isListening() const;
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Answers for a path (the target without its query). Thread-safe.
    void setReply(const QByteArray &path, const ScriptedReply &reply);
    // When set, decides every answer instead of the table; runs on the server thread.
    void setHandler(Handler handler);

    QList<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const; // empty when none arrived
    // Blocks until at least count requests have arrived or timeoutMs passed.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    void clearRequests();

    // Connections accepted so far, and connections that have ended (either side closed).
    int connectionCount() const;
    int closedConnectionCount() const;
    // Blocks until at least count connections have ended or timeoutMs passed.
    bool waitForClosedConnections(int count, int timeoutMs = 5000) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vq::test
