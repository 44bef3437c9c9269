#include "ModemSim.h"
#include "merchant/bridge/ModemStream.h"
#include "merchant/bridge/SocketBridge.h"
#include "merchant/pipeline/LogBox.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <memory>

using namespace vq;
using vq::modemsim::ModemSim;
using vq::modemsim::ModemSimOptions;

namespace {

const QString kPhone = QStringLiteral("13800000001");

QString okText(SocketMode mode)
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

QString programOf(SocketMode mode)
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

QString droppedText(SocketMode mode)
{
    return QStringLiteral("与") + programOf(mode) + QStringLiteral("的连接已断开,正在重连");
}

QString backText(SocketMode mode)
{
    return QStringLiteral("已重新连接") + programOf(mode);
}

// A bridge on the test's thread whose log lines and SMS are collected.
struct Harness
{
    explicit Harness(quint16 port)
        : bridge(
              log,
              [this](const QString &phone, const QString &content) {
                  sms.append(phone + QLatin1Char('|') + content);
              },
              port)
        , scheduled(&bridge, &SocketBridge::reconnectScheduled)
    {
        log.setLineObserver([this](const LogBox::Line &line) { lines.append(line.text.trimmed()); });
        QObject::connect(&bridge, &SocketBridge::dataRead, [this](qint64 bytes) { read += bytes; });
        bridge.setKnownPairs(
            [](const QString &slot, const QString &phone) { return modemPortKey(slot) == QLatin1String("1") && phone == kPhone; });
    }

    int lastAttempt() const { return scheduled.isEmpty() ? 0 : scheduled.last().at(1).toInt(); }
    qint64 lastDelay() const { return scheduled.isEmpty() ? 0 : scheduled.last().at(2).toLongLong(); }

    LogBox log;
    QStringList lines;
    QStringList sms;
    qint64 read = 0;
    SocketBridge bridge;
    QSignalSpy scheduled;
};

// Runs what the clock made due (and what that queued in turn) on this thread.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestSocketReconnect final : public QObject
{
    Q_OBJECT

    std::unique_ptr<ManualClock> m_clock;

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
    }
    void cleanup()
    {
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    void delays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("1") << 1 << qint64(1000);
        QTest::newRow("2") << 2 << qint64(2000);
        QTest::newRow("3") << 3 << qint64(4000);
        QTest::newRow("4") << 4 << qint64(8000);
        QTest::newRow("5") << 5 << qint64(16000);
        QTest::newRow("6 is capped") << 6 << qint64(30000);
        QTest::newRow("7") << 7 << qint64(30000);
        QTest::newRow("100") << 100 << qint64(30000);
        QTest::newRow("no overflow") << 1000000 << qint64(30000);
    }
    void delays()
    {
        QFETCH(int, attempt);
        QFETCH(qint64, delayMs);
        QCOMPARE(SocketBridge::reconnectDelayMs(attempt), delayMs);
    }

    // The program drops the connection but still listens: one second later the link is back,
    // greeted again in simulator mode, and SMS flow again.
    void reconnectsAfterADrop_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("新酷卡") << int(SocketMode::XinKuKa);
        QTest::newRow("simulator") << int(SocketMode::Simulator);
        QTest::newRow("酷网通") << int(SocketMode::KuWangTong);
    }
    void reconnectsAfterADrop()
    {
        QFETCH(int, mode);
        const auto socketMode = SocketMode(mode);
        ModemSimOptions options;
        options.port = 0;
        ModemSim program(options);
        QVERIFY(program.start());
        Harness h(program.port());
        const int greeting = socketMode == SocketMode::Simulator ? 1 : 0;

        // The program's device report comes first on every connection.
        const qint64 report = program.deviceReport().size();
        h.bridge.connectClient(socketMode);
        QTRY_COMPARE(h.lines, QStringList{okText(socketMode)});
        QTRY_COMPARE(program.clientCount(), 1);
        QTRY_COMPARE(h.read, report);
        QTRY_COMPARE(program.greetings(), greeting);

        program.dropClients();
        QTRY_COMPARE(h.scheduled.size(), 1);
        QCOMPARE(h.lastAttempt(), 1);
        QCOMPARE(h.lastDelay(), SocketBridge::kFirstReconnectDelayMs);
        QCOMPARE(h.lines, (QStringList{okText(socketMode), droppedText(socketMode)}));
        QVERIFY(h.bridge.reconnectPending(socketMode));

        m_clock->advance(SocketBridge::kFirstReconnectDelayMs - 1);
        settle();
        QVERIFY(h.bridge.reconnectPending(socketMode)); // not yet
        m_clock->advance(1);
        QTRY_COMPARE(h.lines.size(), 3);
        QCOMPARE(h.lines.last(), backText(socketMode));
        QVERIFY(!h.bridge.reconnectPending(socketMode));
        QTRY_COMPARE(program.clientCount(), 1);
        QTRY_COMPARE(program.greetings(), 2 * greeting);
        QTRY_COMPARE(h.read, 2 * report);

        program.pushSms(QStringLiteral("COM1"), kPhone, QStringLiteral("验证码 2468"));
        QTRY_VERIFY(h.read > 2 * report);
        m_clock->advance(ModemStreamFramer::kMaxHoldMs); // whatever the framer waits for
        QTRY_COMPARE(h.sms, QStringList{kPhone + QStringLiteral("|验证码 2468")});
        QCOMPARE(h.lines.size(), 3);
        QCOMPARE(h.scheduled.size(), 1);
    }

    // Closing (the console going, the client told to stop), or connecting again while
    // connected (the detection, a start by hand), hands on what the program already sent: an
    // SMS still inside its quiet period, or still unread in the socket, is not lost.
    void handsOnWhatArrived_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("closing") << false;
        QTest::newRow("connecting again") << true;
    }
    void handsOnWhatArrived()
    {
        QFETCH(bool, reconnect);
        ModemSimOptions options;
        options.port = 0;
        ModemSim program(options);
        QVERIFY(program.start());
        Harness h(program.port());
        h.bridge.connectClient(SocketMode::XinKuKa);
        QTRY_COMPARE(program.clientCount(), 1);
        const qint64 report = program.deviceReport().size();
        QTRY_COMPARE(h.read, report); // the program's device report comes first

        program.pushSms(QStringLiteral("COM1"), kPhone, QStringLiteral("验证码 1357"));
        QTRY_VERIFY(h.read > report); // read, and waiting out its quiet period on the held clock
        QVERIFY(h.sms.isEmpty());
        if (reconnect)
            h.bridge.connectClient(SocketMode::XinKuKa);
        else
            h.bridge.closeAll();
        QTRY_COMPARE(h.sms, QStringList{kPhone + QStringLiteral("|验证码 1357")});
        if (reconnect)
            QTRY_COMPARE(program.clientCount(), 1);
        // Nothing comes twice when the clock moves on.
        m_clock->advance(ModemStreamFramer::kMaxHoldMs);
        settle();
        QCOMPARE(h.sms.size(), 1);
    }

    // Closing while the program has just closed its end (its close not yet seen) is a close,
    // not a drop: no "reconnecting" line, nothing scheduled.
    void closeAfterTheProgramClosedIsNoDrop()
    {
        ModemSimOptions options;
        options.port = 0;
        ModemSim program(options);
        QVERIFY(program.start());
        Harness h(program.port());
        h.bridge.connectClient(SocketMode::XinKuKa);
        QTRY_COMPARE(program.clientCount(), 1);
        QTRY_COMPARE(h.lines, QStringList{okText(SocketMode::XinKuKa)});

        program.dropClients(); // its close is on the wire; this thread has not seen it yet
        QThread::msleep(20);
        h.bridge.closeAll();
        QCOMPARE(h.lines, QStringList{okText(SocketMode::XinKuKa)});
        QVERIFY(!h.bridge.reconnectPending(SocketMode::XinKuKa));
        QVERIFY(h.scheduled.isEmpty());
    }

    // While the program refuses, the waits double up to 30 s; no line per failed attempt.
    // Once it listens again the link comes back with one line.
    void backoffWhileRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("新酷卡") << int(SocketMode::XinKuKa);
        QTest::newRow("酷网通") << int(SocketMode::KuWangTong);
    }
    void backoffWhileRefused()
    {
        QFETCH(int, mode);
        const auto socketMode = SocketMode(mode);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        Harness h(port);

        h.bridge.connectClient(socketMode);
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QTRY_COMPARE(h.lines.size(), 1);
        server.close(); // the program ends: nobody listens any more
        peer->close();
        QTRY_COMPARE(h.scheduled.size(), 1);

        const QList<qint64> delays{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
        for (int i = 0; i < delays.size(); ++i) {
            QCOMPARE(h.lastAttempt(), i + 1);
            QCOMPARE(h.lastDelay(), delays.at(i));
            m_clock->advance(delays.at(i) - 1);
            settle();
            QCOMPARE(h.scheduled.size(), i + 1); // no attempt before its time
            m_clock->advance(1);
            QTRY_COMPARE(h.scheduled.size(), i + 2); // refused, the next one is set
        }
        QCOMPARE(h.lines, (QStringList{okText(socketMode), droppedText(socketMode)}));

        QVERIFY(server.listen(QHostAddress::LocalHost, port)); // the program is back
        m_clock->advance(h.lastDelay());
        QTRY_VERIFY(server.hasPendingConnections());
        QTRY_COMPARE(h.lines, (QStringList{okText(socketMode), droppedText(socketMode), backText(socketMode)}));
        QCOMPARE(h.scheduled.size(), delays.size() + 1);
        delete server.nextPendingConnection();
    }

    // The waits start short again after a connection that stayed up; one that drops at once
    // does not reset them (a program accepting and closing cannot make us knock every second).
    void backoffResetsAfterASteadyConnection_data()
    {
        QTest::addColumn<qint64>("upMs");
        QTest::addColumn<int>("nextAttempt");
        QTest::addColumn<qint64>("nextDelayMs");
        QTest::newRow("dropped at once") << qint64(0) << 4 << qint64(8000);
        QTest::newRow("just short of steady") << SocketBridge::kSteadyConnectionMs - 1 << 4 << qint64(8000);
        QTest::newRow("steady") << SocketBridge::kSteadyConnectionMs << 1 << qint64(1000);
    }
    void backoffResetsAfterASteadyConnection()
    {
        QFETCH(qint64, upMs);
        QFETCH(int, nextAttempt);
        QFETCH(qint64, nextDelayMs);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        Harness h(port);

        h.bridge.connectClient(SocketMode::XinKuKa);
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QTRY_COMPARE(h.lines.size(), 1);
        server.close();
        peer->close();
        QTRY_COMPARE(h.scheduled.size(), 1);
        for (int i = 0; i < 2; ++i) { // two refused attempts: 1 s, 2 s
            m_clock->advance(h.lastDelay());
            QTRY_COMPARE(h.scheduled.size(), i + 2);
        }
        QCOMPARE(h.lastAttempt(), 3);
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        m_clock->advance(h.lastDelay());
        QTRY_VERIFY(server.hasPendingConnections());
        peer.reset(server.nextPendingConnection());
        QTRY_COMPARE(h.lines.size(), 3); // back

        m_clock->advance(upMs);
        settle();
        peer->close();
        QTRY_COMPARE(h.scheduled.size(), 4);
        QCOMPARE(h.lastAttempt(), nextAttempt);
        QCOMPARE(h.lastDelay(), nextDelayMs);
        QCOMPARE(h.lines.size(), 4);
        QCOMPARE(h.lines.last(), droppedText(SocketMode::XinKuKa));
    }

    // Closing the bridge ends any wait: no attempt later, no timer left.
    void noReconnectAfterClose_data()
    {
        QTest::addColumn<bool>("refusedOnce"); // closed after a failed attempt rather than at the drop
        QTest::newRow("closed while waiting") << false;
        QTest::newRow("closed after a refused attempt") << true;
    }
    void noReconnectAfterClose()
    {
        QFETCH(bool, refusedOnce);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Harness h(server.serverPort());
        h.bridge.connectClient(SocketMode::Simulator);
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QTRY_COMPARE(h.lines.size(), 1);
        if (refusedOnce) {
            const quint16 port = server.serverPort();
            server.close();
            peer->close();
            QTRY_COMPARE(h.scheduled.size(), 1);
            m_clock->advance(h.lastDelay());
            QTRY_COMPARE(h.scheduled.size(), 2);
            QVERIFY(server.listen(QHostAddress::LocalHost, port)); // a later attempt would get through
        } else {
            peer->close();
            QTRY_COMPARE(h.scheduled.size(), 1);
        }
        QVERIFY(h.bridge.reconnectPending(SocketMode::Simulator));
        const QStringList before = h.lines;

        h.bridge.closeAll();
        QVERIFY(!h.bridge.reconnectPending(SocketMode::Simulator));
        // The wait's context is gone, so no timer of any clock can fire for it.
        QTRY_VERIFY(h.bridge.findChildren<QObject *>(Qt::FindDirectChildrenOnly).isEmpty());
        m_clock->advance(SocketBridge::kMaxReconnectDelayMs * 4);
        settle();
        QVERIFY(!server.waitForNewConnection(0));
        QVERIFY(!server.hasPendingConnections());
        QCOMPARE(h.lines, before);
        QCOMPARE(h.scheduled.size(), refusedOnce ? 2 : 1);
    }

    // A connection asked for by hand while a reconnection waits replaces it and reports as a
    // first connection does.
    void connectByHandCancelsTheWait()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Harness h(server.serverPort());
        h.bridge.connectClient(SocketMode::KuWangTong);
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QTRY_COMPARE(h.lines.size(), 1);
        peer->close();
        QTRY_COMPARE(h.scheduled.size(), 1);

        h.bridge.connectClient(SocketMode::KuWangTong);
        QTRY_VERIFY(server.hasPendingConnections());
        peer.reset(server.nextPendingConnection());
        QTRY_COMPARE(h.lines.size(), 3);
        QCOMPARE(h.lines.last(), okText(SocketMode::KuWangTong));
        QVERIFY(!h.bridge.reconnectPending(SocketMode::KuWangTong));
        m_clock->advance(SocketBridge::kMaxReconnectDelayMs);
        settle();
        QVERIFY(!server.waitForNewConnection(0));
        QCOMPARE(h.lines.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSocketReconnect)
#include "tst_socketreconnect.moc"
