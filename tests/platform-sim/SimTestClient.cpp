#include "SimTestClient.h"

#include "platform/UrlEncoding.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>

// The only test translation unit that includes cpp-httplib.
#include <httplib.h>

namespace vq::sim::test {

// A linear search, case-insensitive because HTTP header names are. The first match wins, and a
// missing header gives an empty array.
QByteArray HttpReply::header(const char *name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Parses the body again on each call. A body that is not a JSON object gives an empty object.
QJsonObject HttpReply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

// Only a JSON number equal to 0 counts. A string "0", a missing code or a non-JSON body is not ok.
bool HttpReply::ok() const
{
    const QJsonValue code = json().value(QStringLiteral("code"));
    return code.isDouble() && code.toDouble() == 0;
}

QString HttpReply::msg() const
{
    // Empty when msg is missing or is not a string.
    return json().value(QStringLiteral("msg")).toString();
}

struct SimTestClient::Impl
{
    httplib::Client client;
    explicit Impl(quint16 port)
        : client("127.0.0.1", port)
    { }
};

namespace {

// A failed result, such as no connection or a time-out, leaves status 0 and an empty body.
HttpReply convert(const httplib::Result &result)
{
    HttpReply reply;
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    for (const auto &[name, value] : result->headers)
        reply.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    return reply;
}

} // namespace

SimTestClient::SimTestClient(quint16 port, int timeoutMs)
    : m_impl(std::make_unique<Impl>(port))
{
    // Splits the milliseconds into the seconds and microseconds that httplib's setters take. For
    // example, 5000 gives 5 s and 0 µs, and 1500 gives 1 s and 500000 µs. The same limit applies
    // to connecting, reading and writing.
    const time_t seconds = timeoutMs / 1000;
    const time_t micros = (timeoutMs % 1000) * 1000;
    m_impl->client.set_connection_timeout(seconds, micros);
    m_impl->client.set_read_timeout(seconds, micros);
    m_impl->client.set_write_timeout(seconds, micros);
}

SimTestClient::~SimTestClient() = default;

HttpReply SimTestClient::post(const QByteArray &path, const QByteArray &body, const char *contentType)
{
    return convert(m_impl->client.Post(path.toStdString(), body.toStdString(), contentType));
}

HttpReply SimTestClient::postForm(const QByteArray &path, const Fields &fields)
{
    return post(path, formBody(fields));
}

HttpReply SimTestClient::get(const QByteArray &pathAndQuery)
{
    return convert(m_impl->client.Get(pathAndQuery.toStdString()));
}

HttpReply SimTestClient::del(const QByteArray &path)
{
    return convert(m_impl->client.Delete(path.toStdString()));
}

QString SimTestClient::login(const QString &username, const QString &password)
{
    const HttpReply reply = postForm("/api/user/API_user_Login",
        {{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    // Any step missing on the way to data.token gives an empty string, which is how a failed login
    // shows.
    return reply.json().value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
}

QString SimTestClient::signOf(const QString &token)
{
    // Lowercase hex MD5 of the token's UTF-8 bytes, always 32 characters.
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray SimTestClient::formBody(const Fields &fields)
{
    // Joins the pairs with & in their given order, each name and value encoded with
    // vq::formEncode. An empty list gives an empty body.
    QString body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += u'&';
        body += vq::formEncode(name) + u'=' + vq::formEncode(value);
    }
    return body.toUtf8();
}

QByteArray SimTestClient::rawExchange(quint16 port, const QByteArray &request, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Returns an empty array when no connection is made within the time-out.
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray answer;
    const QDeadlineTimer deadline(timeoutMs);
    // Keeps reading until the server closes the connection or the deadline passes. The wait is
    // clamped to at least 1 ms because the remaining time can reach 0, and a negative value would
    // mean no limit to waitForReadyRead.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            answer += socket.readAll();
    }
    // A last read picks up any bytes that arrived together with the close.
    answer += socket.readAll();
    return answer;
}

} // namespace vq::sim::test
