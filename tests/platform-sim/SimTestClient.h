#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

namespace vq::sim::test {

using Fields = QList<QPair<QString, QString>>;

struct HttpReply
{
    int status = 0; // 0: no HTTP answer (connection closed, time-out)
    QByteArray body;
    QByteArray header(const char *name) const;
    QList<QPair<QByteArray, QByteArray>> headers;

    QJsonObject json() const;
    // "code" only when it is the JSON number 0.
    bool ok() const;
    QString msg() const;
};

// A small HTTP client for the emulator's tests (real HTTP over 127.0.0.1).
class SimTestClient final
{
public:
    explicit SimTestClient(quint16 port, int timeoutMs = 5000);
    ~SimTestClient();

    HttpReply post(const QByteArray &path, const QByteArray &body,
        const char *contentType = "application/x-www-form-urlencoded");
    // Builds a standard form body from the fields, in order.
    HttpReply postForm(const QByteArray &path, const Fields &fields);
    HttpReply get(const QByteArray &pathAndQuery);
    HttpReply del(const QByteArray &path);

    // Logs in and returns data.token (empty on failure).
    QString login(const QString &username, const QString &password);

    static QString signOf(const QString &token);
    static QByteArray formBody(const Fields &fields);

    // Sends the bytes on a fresh connection and returns everything the server sends back
    // until it closes the connection or the time-out passes.
    static QByteArray rawExchange(quint16 port, const QByteArray &request, int timeoutMs = 3000);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace vq::sim::test
