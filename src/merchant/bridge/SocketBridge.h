#pragma once

#include "merchant/bridge/BridgeHost.h"
#include "merchant/bridge/ModemStream.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QTcpSocket;

namespace vq {

class LogBox;

// The loopback connections to the modem-pool programs: client "新酷卡" (新酷卡 and the
// simulator) and client "酷网通". Lives on a thread of its own (see MerchantPipeline), so
// reading, framing and handing over messages never touch the GUI thread; every SMS goes to
// the sink at once, which must not block.
class SocketBridge final : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 16908;
    static constexpr int kConnectTimeoutMs = 3000;

    using SmsSink = std::function<void(const QString &phone, const QString &content)>;

    SocketBridge(LogBox &log, SmsSink sink, quint16 port = kDefaultPort, QObject *parent = nullptr);
    ~SocketBridge() override;

    // Any thread: connects the mode's client on the bridge's thread and logs the outcome.
    // A client that is connected already is dropped and connected again.
    void connectClient(SocketMode mode);

    // Bridge thread: closes both clients without any reconnection.
    void closeAll();

    quint16 port() const { return m_port; }

private:
    struct Client
    {
        QPointer<QTcpSocket> socket;
        ModemStreamFramer framer;
        ModemClient kind = ModemClient::XinKuKa;
        SocketMode mode = SocketMode::XinKuKa;
        quint64 settleGeneration = 0;
        bool established = false;
    };

    void connectNow(SocketMode mode);
    Client &clientFor(SocketMode mode);
    void onConnected(Client &client);
    void onFailed(Client &client);
    void onReadyRead(Client &client);
    void onDisconnected(Client &client);
    void handleFrames(Client &client, const QList<QByteArray> &frames);
    void dropSocket(Client &client);

    LogBox &m_log;
    SmsSink m_sink;
    quint16 m_port;
    Client m_xinKuKa;
    Client m_kuWangTong;
};

} // namespace vq
