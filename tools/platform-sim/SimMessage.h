#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace vq::sim {

using HeaderLine = QPair<QByteArray, QByteArray>;

// One request as it arrived: the raw request line parts, the header lines in arrival order
// and the body bytes exactly as read from the socket.
struct SimRequest
{
    QDateTime time;
    QByteArray method;
    QByteArray path; // the target up to "?", as sent
    QByteArray query; // the target after "?", as sent (no "?")
    QList<HeaderLine> headers;
    QByteArray head; // request line and header lines, up to and including the blank line
    QByteArray body; // the body bytes as they came over the wire
    QByteArray content; // the body as a handler reads it (chunked framing removed)

    // The first header line of this name (case-insensitive), value as sent.
    QByteArray header(const QByteArray &name) const;
    // The Host header, or "127.0.0.1" when it is missing.
    QByteArray host() const;
};

// A reply before it is written. hangUp/closeConnection are the two faults that send no
// HTTP answer at all.
struct SimReply
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    QList<HeaderLine> headers;
    bool hangUp = false;
    bool closeConnection = false;

    static SimReply text(const QByteArray &body, int status = 200);
    static SimReply json(const QByteArray &body, int status = 200);
};

// Name/value pairs of a form body or query string; the first occurrence of a name wins.
class SimForm final
{
public:
    SimForm() = default;
    explicit SimForm(QList<QPair<QString, QString>> pairs);

    static SimForm fromBody(const QByteArray &body);

    QString value(const QString &name) const;
    bool has(const QString &name) const;
    const QList<QPair<QString, QString>> &pairs() const { return m_pairs; }

private:
    QList<QPair<QString, QString>> m_pairs;
};

} // namespace vq::sim
