#pragma once

#include "merchant/bridge/BridgeHost.h"
#include "merchant/bridge/ModemStream.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <functional>

class QTcpSocket;

namespace vq {

class LogBox;
class UploadTableModel;

// The slots of the upload table (port and phone), readable from any thread: the socket bridge
// asks on its own thread whether a header inside an SMS text names a port and phone of this
// pool. Made on the table's thread; follows every change of the table.
class PoolPairs final : public QObject
{
public:
    explicit PoolPairs(UploadTableModel &table, QObject *parent = nullptr);

    // `port` as a header writes it ("COM3", "3").
    bool contains(const QString &port, const QString &phone) const;

private:
    void refresh();

    UploadTableModel &m_table;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_phones; // port key -> phone
};

// The loopback connections to the modem-pool programs: client "新酷卡" (新酷卡 and the
// simulator) and client "酷网通". Lives on a thread of its own (see MerchantPipeline), so
// reading, framing and handing over messages never touch the GUI thread; every SMS goes to
// the sink at once, which must not block.
//
// A connection that was up and then drops (the program closed it or went away) is made again
// on its own after 1 s, 2 s, 4 s ... at most kMaxReconnectDelayMs apart, until an attempt gets
// through or the bridge is closed; the log says once that it dropped and once that it is back.
// A connection that fails at the first try is only reported. All waits run on the process Clock.
class SocketBridge final : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 16908;
    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr qint64 kFirstReconnectDelayMs = 1000;
    static constexpr qint64 kMaxReconnectDelayMs = 30000;
    // A connection that stayed up this long worked: after it drops, the waits start short again.
    static constexpr qint64 kSteadyConnectionMs = 10000;

    // The wait before the n-th reconnection attempt (n from 1) since the last connection that worked.
    static qint64 reconnectDelayMs(int attempt);
    // The log's lines for two SMS that came run together, and for a message too long to be an SMS.
    static QString splitLine(const QString &phoneBefore, const QString &phoneAfter);
    static QString oversizedLine(const QString &phone, qint64 bytes);

    using SmsSink = std::function<void(const QString &phone, const QString &content)>;
    // Whether a port holds that phone in the pool (called on the bridge's thread).
    using KnownPairs = std::function<bool(const QString &port, const QString &phone)>;

    SocketBridge(LogBox &log, SmsSink sink, quint16 port = kDefaultPort, QObject *parent = nullptr);
    ~SocketBridge() override;

    // Before the bridge's thread starts. An SMS text may hold what looks like a further
    // message (two SMS written back to back, or a forged header); it is taken as one only when
    // it names a port and phone of the pool: these, or a pair of the program's own device
    // report on that connection. Without either, never.
    void setKnownPairs(KnownPairs knownPairs) { m_knownPairs = std::move(knownPairs); }

    // Any thread: connects the mode's client on the bridge's thread and logs the outcome.
    // A client that is connected already is dropped and connected again.
    void connectClient(SocketMode mode);

    // Bridge thread: closes both clients and drops any pending reconnection.
    void closeAll();

    // Bridge thread: whether the mode's client waits to reconnect.
    bool reconnectPending(SocketMode mode) const;

    quint16 port() const { return m_port; }

signals:
    // Bridge thread: a read of `bytes` has been framed and its messages handed on.
    void dataRead(qint64 bytes);
    // Bridge thread: reconnection attempt `attempt` will be made in `delayMs`.
    void reconnectScheduled(vq::SocketMode mode, int attempt, qint64 delayMs);
    // Bridge thread: a connection to the program was made, or one that worked dropped.
    void linkChanged(bool connected);

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        ModemStreamFramer framer;
        ModemClient kind = ModemClient::XinKuKa;
        SocketMode mode = SocketMode::XinKuKa;
        quint64 settleGeneration = 0;
        bool established = false;
        bool cutLogged = false; // the log has said that this connection's SMS come in pieces
        QString lastPhone; // of the last SMS handed on: the one a split came out of
        bool reconnecting = false; // dropped: attempts are quiet until one works
        int attempts = 0; // reconnection attempts since the last connection that worked
        qint64 connectedAtMs = 0;
        QPointer<QObject> retryTimer; // context of the pending attempt; gone = cancelled
    };

    void connectNow(SocketMode mode);
    void openSocket(Client &client);
    void scheduleReconnect(Client &client);
    void cancelReconnect(Client &client);
    Client &clientFor(SocketMode mode);
    const Client &clientFor(SocketMode mode) const;
    void onConnected(Client &client);
    void onFailed(Client &client);
    void onReadyRead(Client &client);
    void onDisconnected(Client &client);
    void handleFrames(Client &client, const QList<ModemFrame> &frames);
    void scheduleExpiry(Client &client);
    void dropSocket(Client &client);
    // Hands on what the connection brought (read or still unread), then drops it.
    void closeSocket(Client &client);

    LogBox &m_log;
    SmsSink m_sink;
    KnownPairs m_knownPairs;
    quint16 m_port;
    Client m_xinKuKa;
    Client m_kuWangTong;
};

} // namespace vq
