#include "merchant/bridge/SocketBridge.h"

#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace vq {

namespace {

// The framer hands a complete SMS on after a grace of a couple of milliseconds; the default
// timer slack of a Linux thread (50 us) would add to every one of them. The bridge's thread
// has few timers, so waking it on time costs next to nothing.
void tightenTimerSlack()
{
#ifdef Q_OS_LINUX
    thread_local bool tightened = false;
    if (tightened)
        return;
    tightened = true;
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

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

// The program on the other end, as the log names it.
QString programName(SocketMode mode)
{
    switch (mode) {
    case SocketMode::XinKuKa:
        return QStringLiteral("新酷卡");
    case SocketMode::Simulator:
        return QStringLiteral("模拟上线");
    case SocketMode::KuWangTong:
        return QStringLiteral("酷网通");
    }
    return {};
}

} // namespace

PoolPairs::PoolPairs(UploadTableModel &table, QObject *parent)
    : QObject(parent)
    , m_table(table)
{
    connect(&table, &QAbstractItemModel::modelReset, this, &PoolPairs::refresh);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &PoolPairs::refresh);
    connect(&table, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &from, const QModelIndex &to) {
            if (from.column() <= UploadTableModel::PhoneColumn && to.column() >= UploadTableModel::PortColumn)
                refresh();
        });
    refresh();
}

bool PoolPairs::contains(const QString &port, const QString &phone) const
{
    const QString key = modemPortKey(port);
    QMutexLocker lock(&m_mutex);
    const auto it = m_phones.constFind(key);
    return it != m_phones.cend() && *it == phone;
}

void PoolPairs::refresh()
{
    QHash<QString, QString> phones;
    for (int i = 0; i < m_table.rowCount(); ++i) {
        const UploadTableModel::Row &row = m_table.row(i);
        if (!row.phone.isEmpty() && !row.port.isEmpty())
            phones.insert(modemPortKey(row.port), row.phone);
    }
    QMutexLocker lock(&m_mutex);
    m_phones = std::move(phones);
}

SocketBridge::SocketBridge(LogBox &log, SmsSink sink, quint16 port, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_sink(std::move(sink))
    , m_port(port)
{
    m_kuWangTong.kind = ModemClient::KuWangTong;
    m_kuWangTong.mode = SocketMode::KuWangTong;
    m_kuWangTong.framer = ModemStreamFramer(ModemClient::KuWangTong);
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

qint64 SocketBridge::reconnectDelayMs(int attempt)
{
    qint64 delay = kFirstReconnectDelayMs;
    for (int i = 1; i < attempt && delay < kMaxReconnectDelayMs; ++i)
        delay *= 2;
    return qMin(delay, kMaxReconnectDelayMs);
}

QString SocketBridge::splitLine(const QString &phoneBefore, const QString &phoneAfter)
{
    return QStringLiteral("两条短信连在一起收到,已分开上传,前一条手机号:%1,后一条手机号:%2")
        .arg(phoneBefore, phoneAfter);
}

QString SocketBridge::oversizedLine(const QString &phone, qint64 bytes)
{
    return QStringLiteral("收到一条过长的短信(%1字节),未上传,手机号:%2").arg(bytes).arg(phone);
}

SocketBridge::Client &SocketBridge::clientFor(SocketMode mode)
{
    return mode == SocketMode::KuWangTong ? m_kuWangTong : m_xinKuKa;
}

const SocketBridge::Client &SocketBridge::clientFor(SocketMode mode) const
{
    return mode == SocketMode::KuWangTong ? m_kuWangTong : m_xinKuKa;
}

bool SocketBridge::reconnectPending(SocketMode mode) const
{
    return !clientFor(mode).retryTimer.isNull();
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

void SocketBridge::closeSocket(Client &client)
{
    // What the program has already sent is handed on, not dropped with the connection: an
    // SMS still inside its quiet period is as whole as it will ever get.
    QList<ModemFrame> rest;
    if (QTcpSocket *socket = client.socket; socket && client.established) {
        // This is a close, not a drop: a program that closed its end meanwhile must not make
        // the reading below report a lost link and schedule a reconnection.
        socket->disconnect(this);
        // Bytes the system holds for us that no read notification has fetched yet.
        while (socket->waitForReadyRead(0)) { }
        rest = client.framer.feed(socket->readAll(), Clock::instance().nowMs());
    }
    rest.append(client.framer.flush());
    dropSocket(client);
    handleFrames(client, rest);
}

void SocketBridge::closeAll()
{
    for (Client *client : {&m_xinKuKa, &m_kuWangTong}) {
        cancelReconnect(*client);
        client->reconnecting = false;
        closeSocket(*client);
    }
}

void SocketBridge::connectNow(SocketMode mode)
{
    tightenTimerSlack();
    Client &client = clientFor(mode);
    // Asked for by hand: a fresh start that reports its outcome, whatever was pending.
    cancelReconnect(client);
    client.reconnecting = false;
    client.attempts = 0;
    // A connection already up goes the way of a close: what it brought is not lost.
    closeSocket(client);
    client.mode = mode;
    openSocket(client);
}

void SocketBridge::openSocket(Client &client)
{
    dropSocket(client);
    // A new connection, maybe to another program: how it writes is learnt afresh.
    client.framer = ModemStreamFramer(client.kind);
    client.cutLogged = false;
    client.lastPhone.clear();
    // The pool as the upload table has it; the framer adds the program's own device report.
    client.framer.setPairCheck([this](const QString &port, const QString &phone) {
        return m_knownPairs && m_knownPairs(port, phone);
    });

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
    client.connectedAtMs = Clock::instance().nowMs();
    emit linkChanged(true);
    if (client.mode == SocketMode::Simulator)
        client.socket->write(toGbk(QStringLiteral("模拟上线")));
    if (client.reconnecting) {
        client.reconnecting = false;
        m_log.append(QStringLiteral("已重新连接") + programName(client.mode));
    } else {
        m_log.append(successText(client.mode));
    }
}

void SocketBridge::onFailed(Client &client)
{
    const SocketMode mode = client.mode;
    dropSocket(client);
    // Only the first connection reports a failure; after a drop the log has said so already.
    if (client.reconnecting)
        scheduleReconnect(client);
    else
        m_log.append(failureText(mode));
}

void SocketBridge::scheduleReconnect(Client &client)
{
    cancelReconnect(client);
    const int attempt = ++client.attempts;
    const qint64 delay = reconnectDelayMs(attempt);
    // Deleting the context drops the wait, on any clock.
    auto *timer = new QObject(this);
    client.retryTimer = timer;
    Clock::instance().callAfter(timer, delay, [this, &client, timer] {
        if (client.retryTimer != timer)
            return;
        cancelReconnect(client);
        openSocket(client);
    });
    emit reconnectScheduled(client.mode, attempt, delay);
}

void SocketBridge::cancelReconnect(Client &client)
{
    if (QObject *timer = client.retryTimer) {
        client.retryTimer = nullptr;
        timer->deleteLater(); // may be the caller of this very continuation
    }
}

void SocketBridge::onReadyRead(Client &client)
{
    const QByteArray bytes = client.socket->readAll();
    handleFrames(client, client.framer.feed(bytes, Clock::instance().nowMs()));
    if (!client.cutLogged && client.framer.cutRecords() > 0) {
        client.cutLogged = true;
        m_log.append(QStringLiteral("一条短信分两次送达，只上传了前一部分；此后每条短信等待%1毫秒再上传")
                         .arg(client.framer.graceMs()));
    }
    scheduleExpiry(client);
    emit dataRead(bytes.size());
}

void SocketBridge::scheduleExpiry(Client &client)
{
    // The rest may still be on its way: take what there is once the stream has been quiet
    // long enough (the framer says how long: a few milliseconds for a complete SMS).
    const quint64 generation = ++client.settleGeneration;
    const std::optional<qint64> due = client.framer.deadline();
    if (!due)
        return;
    Clock &clock = Clock::instance();
    clock.callAfter(this, qMax<qint64>(*due - clock.nowMs(), 0), [this, &client, generation] {
        if (client.settleGeneration != generation)
            return;
        // A timer that fires late (this thread was kept from running) must not end a message
        // whose rest is already here: what the socket holds is read first, and its reading
        // starts the wait again.
        if (QTcpSocket *socket = client.socket; socket && socket->waitForReadyRead(0))
            return;
        if (client.settleGeneration != generation)
            return;
        handleFrames(client, client.framer.expire(Clock::instance().nowMs()));
        scheduleExpiry(client);
    });
}

void SocketBridge::onDisconnected(Client &client)
{
    const QList<ModemFrame> rest = client.framer.flush();
    const qint64 upMs = Clock::instance().nowMs() - client.connectedAtMs;
    dropSocket(client);
    handleFrames(client, rest);
    // A connection that drops at once (a program that accepts and closes) keeps the waits
    // growing, so it cannot make us knock every second.
    if (upMs >= kSteadyConnectionMs)
        client.attempts = 0;
    client.reconnecting = true;
    emit linkChanged(false);
    m_log.append(QStringLiteral("与") + programName(client.mode) + QStringLiteral("的连接已断开,正在重连"));
    scheduleReconnect(client);
}

void SocketBridge::handleFrames(Client &client, const QList<ModemFrame> &frames)
{
    for (const ModemFrame &frame : frames) {
        const ModemMessage message = readModemMessage(client.kind, frame.bytes);
        switch (message.kind) {
        case ModemMessage::Kind::Ignored:
            break;
        case ModemMessage::Kind::NoPhone:
            m_log.append(QStringLiteral("收到一条没有手机号的短信，未上传"));
            break;
        case ModemMessage::Kind::Sms:
            // Two SMS written back to back, or a header inside a text for a slot of the pool:
            // both phones are named, so the merchant can tell which it was.
            if (frame.splitFromText)
                m_log.append(splitLine(client.lastPhone, message.sms.phone));
            client.lastPhone = message.sms.phone;
            if (frame.droppedBytes > 0) {
                // No SMS is this long; it is reported rather than cut short or sent in pieces.
                m_log.append(oversizedLine(message.sms.phone, frame.droppedBytes));
                break;
            }
            m_sink(message.sms.phone, message.sms.content);
            break;
        }
    }
}

} // namespace vq
