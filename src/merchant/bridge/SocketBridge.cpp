#include "merchant/bridge/SocketBridge.h"

#include "merchant/bridge/LogBox.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>

namespace vq {

namespace {

QString successText(SocketMode mode)
{
    switch (mode) {
    case SocketMode::XinKuKa:
        return QStringLiteral("新酷卡链接成功");
    case SocketMode::Simulator:
        return QStringLiteral("模拟链接成功");
    case SocketMode::KuWangTong:
        return QStringLiteral("酷网通监听短信链接成功");
    }
    return {};
}

QString failureText(SocketMode mode)
{
    switch (mode) {
    case SocketMode::XinKuKa:
        return QStringLiteral("新酷卡链接失败，请打开新酷卡后开始操作");
    case SocketMode::Simulator:
        return QStringLiteral("模拟链接失败，请打开模拟后开始操作");
    case SocketMode::KuWangTong:
        return QStringLiteral("酷网通监听短信链接失败，请打开酷网通后开始操作");
    }
    return {};
}

} // namespace

SocketBridge::SocketBridge(LogBox &log, SmsSink sink, quint16 port, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_sink(std::move(sink))
    , m_port(port)
{
    m_kuWangTong.kind = ModemClient::KuWangTong;
    m_kuWangTong.mode = SocketMode::KuWangTong;
}

SocketBridge::~SocketBridge()
{
    closeAll();
}

void SocketBridge::connectClient(SocketMode mode)
{
    QMetaObject::invokeMethod(
        this, [this, mode] { connectNow(mode); }, Qt::QueuedConnection);
}

SocketBridge::Client &SocketBridge::clientFor(SocketMode mode)
{
    return mode == SocketMode::KuWangTong ? m_kuWangTong : m_xinKuKa;
}

void SocketBridge::dropSocket(Client &client)
{
    if (QTcpSocket *socket = client.socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    client.socket = nullptr;
    client.established = false;
    client.framer.flush();
    ++client.settleGeneration;
}

void SocketBridge::closeAll()
{
    dropSocket(m_xinKuKa);
    dropSocket(m_kuWangTong);
}

void SocketBridge::connectNow(SocketMode mode)
{
    Client &client = clientFor(mode);
    dropSocket(client);
    client.mode = mode;

    auto *socket = new QTcpSocket(this);
    client.socket = socket;
    connect(socket, &QTcpSocket::connected, this, [this, &client, socket] {
        if (client.socket == socket)
            onConnected(client);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, &client, socket] {
        if (client.socket == socket && !client.established)
            onFailed(client);
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, &client, socket] {
        if (client.socket == socket)
            onReadyRead(client);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, &client, socket] {
        if (client.socket == socket && client.established)
            onDisconnected(client);
    });
    // A program that accepts but never completes the handshake must not leave us waiting.
    Clock::instance().callAfter(socket, kConnectTimeoutMs, [this, &client, socket] {
        if (client.socket == socket && !client.established)
            onFailed(client);
    });
    socket->connectToHost(QHostAddress::LocalHost, m_port);
}

void SocketBridge::onConnected(Client &client)
{
    client.established = true;
    if (client.mode == SocketMode::Simulator)
        client.socket->write(toGbk(QStringLiteral("模拟上线")));
    m_log.append(successText(client.mode));
}

void SocketBridge::onFailed(Client &client)
{
    const SocketMode mode = client.mode;
    dropSocket(client);
    m_log.append(failureText(mode));
}

void SocketBridge::onReadyRead(Client &client)
{
    handleFrames(client, client.framer.feed(client.socket->readAll()));
    if (!client.framer.hasPending())
        return;
    // The rest may still be on its way: take it as a message once the stream has been quiet.
    const quint64 generation = ++client.settleGeneration;
    Clock::instance().callAfter(this, ModemStreamFramer::kSettleMs, [this, &client, generation] {
        if (client.settleGeneration == generation)
            handleFrames(client, client.framer.flush());
    });
}

void SocketBridge::onDisconnected(Client &client)
{
    const QList<QByteArray> rest = client.framer.flush();
    const SocketMode mode = client.mode;
    dropSocket(client);
    handleFrames(client, rest);
    // 酷网通 gets one reconnection attempt when the program closes the connection; a failed
    // attempt has no connection to lose, so it is the last.
    if (mode == SocketMode::KuWangTong)
        connectNow(SocketMode::KuWangTong);
}

void SocketBridge::handleFrames(Client &client, const QList<QByteArray> &frames)
{
    for (const QByteArray &frame : frames) {
        if (const std::optional<NewSms> sms = newSmsIn(client.kind, frame))
            m_sink(sms->phone, sms->content);
    }
}

} // namespace vq
