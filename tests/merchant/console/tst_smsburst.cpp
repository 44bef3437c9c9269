// A burst of 2,000 SMS from the modem simulator, forwarded to the platform emulator through
// a relay that fails one connection in ten: every SMS arrives exactly once, every line is
// logged once, in arrival order per phone, and the log view keeps up. And SMS sent
// while the platform answers with error pages arrive once it is well again, exactly once.
#include "ConsoleTestWorld.h"
#include "FlakyProxy.h"
#include "ModemSim.h"
#include "SimFaults.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/console/LogView.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace vq;
using vq::test::FlakyProxy;
using vq::test::PlatformWorld;

namespace {

int fileMode(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Rows of the platform's SMS log whose content starts with `prefix`, per content.
QHash<QString, int> arrivals(PlatformWorld &world, const QString &prefix)
{
    QHash<QString, int> counts;
    const QByteArray sql = QByteArray("SELECT content, COUNT(*) AS n FROM sms_log WHERE content LIKE '")
        + prefix.toUtf8() + QByteArray(" %' GROUP BY content");
    const auto rows = world.platform().store().transaction(
        [&] { return world.platform().store().query(sql.constData()); });
    for (const auto &row : rows)
        counts.insert(row.value(QStringLiteral("content")).toString(), row.value(QStringLiteral("n")).toInt());
    return counts;
}

} // namespace

class TestSmsBurst final : public QObject
{
    Q_OBJECT
private slots:
    // Outboxes in their default place go to a test folder, not the user's.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        Shutdown::resetForTesting();
        BridgeState::resetForTesting();
    }
    void cleanup() { Clock::setInstance(nullptr); }

    // While the platform's upload path is unwell, every SMS is turned away and waits for its
    // next attempt (the clock is the test's); once it is well, each arrives exactly once.
    // Replies the platform did give (a byte-order mark, "code" as text) are final at once.
    void unwellPlatformLosesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("turnedAway");
        QTest::newRow("HTTP 500") << QStringLiteral("http500") << true;
        QTest::newRow("not JSON") << QStringLiteral("notjson") << true;
        QTest::newRow("redirect") << QStringLiteral("redirect") << true;
        QTest::newRow("connection closed") << QStringLiteral("close") << true;
        QTest::newRow("byte-order mark") << QStringLiteral("bom") << false;
        QTest::newRow("code as text") << QStringLiteral("codestring") << false;
    }
    void unwellPlatformLosesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(bool, turnedAway);
        constexpr int kMessages = 20;
        const QByteArray path = "/api/sh/API_SMS_upload";
        ManualClock clock;
        Clock::setInstance(&clock);
        PlatformWorld world;
        QVERIFY(world.start());
        const QStringList phones{QStringLiteral("13900000001"), QStringLiteral("13900000002")};
        QCOMPARE(world.platform().control().putOnline(QStringLiteral("shop"), phones), 2);
        const auto kind = sim::SimFaults::kindFromName(fault);
        QVERIFY(kind);
        world.platform().control().setFault(path, sim::SimFault{*kind, 0, 0});

        LogBox log;
        SmsForwarder forwarder(log);
        for (int i = 0; i < kMessages; ++i)
            forwarder.forward(phones.at(i % 2), QStringLiteral("unwell %1").arg(i));
        if (turnedAway) {
            // Every SMS tried once and turned away; the second round fares no better.
            QTRY_COMPARE(forwarder.retries(), qint64(kMessages));
            QTRY_COMPARE(clock.sleepers(), 1);
            clock.advance(SmsForwarder::Options{}.firstRetryMs);
            QTRY_COMPARE(forwarder.retries(), qint64(2 * kMessages));
            QCOMPARE(forwarder.finished(), qint64(0));
            world.platform().control().clearFaults(path);
            QTRY_COMPARE(clock.sleepers(), 1);
            clock.advance(SmsForwarder::Options{}.maxRetryMs);
        }
        QTRY_COMPARE(forwarder.finished(), qint64(kMessages));
        QCOMPARE(forwarder.retries(), turnedAway ? qint64(2 * kMessages) : qint64(0));

        const auto counts = world.platform().store().transaction([&] {
            return world.platform().store().query(
                "SELECT content, COUNT(*) AS n FROM sms_log WHERE content LIKE 'unwell %' GROUP BY content");
        });
        QCOMPARE(counts.size(), kMessages);
        for (const auto &row : counts)
            QCOMPARE(row.value(QStringLiteral("n")).toInt(), 1);
        // One line each with the platform's own verdict (no order waits for these numbers),
        // after one that says it waits where it had to.
        QStringList lines = log.text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        const qsizetype waiting = lines.removeIf(
            [](const QString &line) { return line.startsWith(QStringLiteral("[等待重传]")); });
        QCOMPARE(waiting, turnedAway ? kMessages : 0);
        QCOMPARE(lines.size(), kMessages);
        for (const QString &line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("[匹配失败]手机号:139")), qPrintable(line));
    }

    void burstArrivesExactlyOnce()
    {
        constexpr int kMessages = 2000;
        constexpr int kPhones = 20;
        PlatformWorld world;
        QVERIFY(world.start());
        QStringList phones;
        for (int i = 0; i < kPhones; ++i)
            phones.append(QStringLiteral("139000000%1").arg(i, 2, 10, QLatin1Char('0')));
        QCOMPARE(world.platform().control().putOnline(QStringLiteral("shop"), phones), kPhones);

        FlakyProxy proxy(world.platform().port(), 10);
        QVERIFY(proxy.start());
        ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(proxy.port()), false);

        // The modem simulator pushes from a thread of its own, as a separate program would.
        QThread modemThread;
        auto *modem = new modemsim::ModemSim(modemsim::ModemSimOptions{0});
        modem->moveToThread(&modemThread);
        modemThread.start();
        bool listening = false;
        QMetaObject::invokeMethod(
            modem, [&] { listening = modem->start(); }, Qt::BlockingQueuedConnection);
        QVERIFY(listening);

        // Declared before the pipeline, so they outlive the socket thread that may still log
        // (the modem dropping the link) while the pipeline goes.
        std::mutex linesMutex;
        QStringList lines;
        QTemporaryDir outboxDir;
        MerchantPipeline::Options options;
        options.socketPort = modem->port();
        options.outboxPath = outboxDir.filePath(QStringLiteral("outbox.sqlite"));
        MerchantPipeline pipeline(world.context().config, nullptr, nullptr, options);
        pipeline.log().setLineObserver([&](const LogBox::Line &line) {
            std::lock_guard lock(linesMutex);
            lines.append(line.text);
        });
        LogView view(pipeline.log());
        view.resize(500, 400);
        view.show();

        pipeline.connectSocket(SocketMode::Simulator);
        QTRY_VERIFY(pipeline.log().text().contains(QStringLiteral("模拟链接成功")));
        QTRY_COMPARE(modem->greetings(), 1);

        // The GUI thread's longest pause while the burst goes through (logged; the figure to
        // judge is bench_merchant_forwarding's).
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        connect(&probe, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
        clock.start();
        probe.start(1);

        QMetaObject::invokeMethod(
            modem, [&] { modem->pushBurst(kMessages, phones, QStringLiteral("burst")); });
        QTRY_VERIFY_WITH_TIMEOUT(pipeline.forwarder().finished() == kMessages, 180000);
        probe.stop();
        qInfo("burst: %lld ms, %d connections, %d failed by the relay, %lld retries, GUI thread's longest "
              "pause %lld ms",
            clock.elapsed(), proxy.connections(), proxy.failed(), pipeline.forwarder().retries(), longest);

        // Each SMS reached the platform exactly once.
        const auto counts = world.platform().store().transaction([&] {
            return world.platform().store().query(
                "SELECT content, COUNT(*) AS n FROM sms_log WHERE content LIKE 'burst %' GROUP BY content");
        });
        QCOMPARE(counts.size(), kMessages);
        for (const auto &row : counts)
            QCOMPARE(row.value(QStringLiteral("n")).toInt(), 1);
        QCOMPARE(world.platform().journal().entriesFor("/api/sh/API_SMS_upload").size(), kMessages);
        // The relay did fail connections, and every failure was tried again. Uploads share
        // kept-alive connections (at most 100 requests each), so one in ten connections is a
        // few uploads, not one in ten.
        QVERIFY(proxy.failed() >= kMessages / 100 / 10);
        QCOMPARE(pipeline.forwarder().retries(), qint64(proxy.failed()));

        // One line per SMS, with its final status (no order waits: the platform refuses to
        // match), in arrival order for each phone.
        static const QRegularExpression form(
            QStringLiteral("^\\[匹配失败\\]手机号:(\\d+),短信:burst (\\d+)\\r\\n$"));
        QHash<QString, int> lastOfPhone;
        QSet<int> seen;
        std::lock_guard lock(linesMutex);
        for (const QString &line : std::as_const(lines)) {
            // An SMS whose upload failed also says once that it waits for another attempt.
            if (!line.contains(QStringLiteral("burst")) || line.startsWith(QStringLiteral("[等待重传]")))
                continue;
            const auto match = form.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const int serial = match.captured(2).toInt();
            QCOMPARE(match.captured(1), phones.at(serial % kPhones));
            QVERIFY2(serial > lastOfPhone.value(match.captured(1), -1), qPrintable(line));
            lastOfPhone[match.captured(1)] = serial;
            QVERIFY(!seen.contains(serial));
            seen.insert(serial);
        }
        QCOMPARE(seen.size(), kMessages);
        // The log stayed short.
        QVERIFY(pipeline.log().lineCount() <= LogBox::kMaxLines + 1);
        QTRY_COMPARE(view.document()->blockCount(), pipeline.log().lineCount() - 1);

        QMetaObject::invokeMethod(
            modem, [modem] { delete modem; }, Qt::BlockingQueuedConnection);
        modemThread.quit();
        modemThread.wait();
    }

    // 120 s of the platform closing every upload's connection, 200 SMS pushed meanwhile:
    // kept in the outbox and tried again (never giving up), each arrives exactly once when
    // the platform is back, and the outbox (owner-only) ends empty.
    void transportOutageLosesNothing()
    {
        constexpr int kMessages = 200;
        const QByteArray path = "/api/sh/API_SMS_upload";
        ManualClock clock;
        Clock::setInstance(&clock);
        PlatformWorld world;
        QVERIFY(world.start());
        const QStringList phones{QStringLiteral("13900000011"), QStringLiteral("13900000012")};
        QCOMPARE(world.platform().control().putOnline(QStringLiteral("shop"), phones), 2);
        world.platform().control().setFault(path, sim::SimFault{sim::FaultKind::Close, 0, 0});

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("outbox.sqlite"));
        auto outbox = std::make_shared<SmsOutbox>(file);
        QVERIFY(outbox->isOpen());
        LogBox log;
        SmsForwarder forwarder(log, SmsForwarder::Upload{}, SmsForwarder::Options{}, outbox);
        for (int i = 0; i < kMessages; ++i)
            forwarder.forward(phones.at(i % 2), QStringLiteral("outage %1").arg(i));
        // Every SMS kept and each phone's line waiting; how many were tried before their phone's
        // first failure came back depends on the machine's speed.
        QTRY_COMPARE(outbox->count(), qint64(kMessages));
        QTRY_VERIFY(forwarder.retries() >= qint64(phones.size()));
        for (int s = 0; s < 120; s += 5) {
            clock.advance(5000);
            QTest::qWait(2);
        }
        QCOMPARE(forwarder.finished(), qint64(0));
        QCOMPARE(outbox->count(), qint64(kMessages));
        QVERIFY(arrivals(world, QStringLiteral("outage")).isEmpty());

        world.platform().control().clearFaults(path);
        // Attempts under way when it came back fail once more and wait another round.
        for (int i = 0; i < 500 && forwarder.finished() < kMessages; ++i) {
            clock.advance(SmsForwarder::kDurableMaxRetryMs);
            QTest::qWait(10);
        }
        QTRY_COMPARE(forwarder.finished(), qint64(kMessages));
        const QHash<QString, int> counts = arrivals(world, QStringLiteral("outage"));
        QCOMPARE(counts.size(), kMessages);
        for (int n : counts)
            QCOMPARE(n, 1);
        QCOMPARE(outbox->count(), qint64(0));
        QCOMPARE(fileMode(file), 0600);
    }

    // The outbox file is never opened or written on the GUI thread: while another program
    // holds it locked, the pipeline is made and an SMS forwarded from the GUI thread without
    // waiting; once the lock goes, the outbox opens on the forwarder's thread and the SMS
    // goes out, kept on disk first.
    void outboxOffTheGuiThread()
    {
        PlatformWorld world;
        QVERIFY(world.start());
        const QString phone = QStringLiteral("13900000031");
        QCOMPARE(world.platform().control().putOnline(QStringLiteral("shop"), {phone}), 1);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("outbox.sqlite"));
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "CREATE TABLE other (x); BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);

        MerchantPipeline::Options options;
        options.outboxPath = file;
        {
            MerchantPipeline pipeline(world.context().config, nullptr, nullptr, options);
            pipeline.forwardSms(phone, QStringLiteral("locked 0"));
            // Both returned with the file still locked: the SMS waits for the outbox, unsent.
            QCOMPARE(pipeline.forwarder().outstanding(), qint64(1));
            QVERIFY(arrivals(world, QStringLiteral("locked")).isEmpty());
            QCOMPARE(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);

            QTRY_COMPARE(pipeline.forwarder().finished(), qint64(1));
            QCOMPARE(arrivals(world, QStringLiteral("locked")).value(QStringLiteral("locked 0")), 1);
            QVERIFY(!pipeline.log().text().contains(QStringLiteral("发件箱无法打开")));
            QCOMPARE(pipeline.forwarder().retries(), qint64(0));
        }
        QVERIFY(!QFile::exists(file)); // everything answered: nothing left behind
    }

    // The console's pipeline closed while 50 SMS wait for their next attempt; opened again
    // for the same merchant on the same server, they go out first, each exactly once.
    void reopenedPipelineSendsWhatWasLeft()
    {
        constexpr int kMessages = 50;
        const QByteArray path = "/api/sh/API_SMS_upload";
        ManualClock clock;
        Clock::setInstance(&clock);
        PlatformWorld world;
        QVERIFY(world.start());
        const QStringList phones{QStringLiteral("13900000021"), QStringLiteral("13900000022")};
        QCOMPARE(world.platform().control().putOnline(QStringLiteral("shop"), phones), 2);
        world.platform().control().setFault(path, sim::SimFault{sim::FaultKind::Close, 0, 0});
        const QString file = SmsOutbox::pathFor(SessionState::current().userName, ServerAddress::baseUrl());
        QFile::remove(file);

        {
            MerchantPipeline pipeline(world.context().config, nullptr, nullptr, MerchantPipeline::Options{});
            for (int i = 0; i < kMessages; ++i)
                pipeline.forwardSms(phones.at(i % 2), QStringLiteral("reopen %1").arg(i));
            QTRY_COMPARE(pipeline.forwarder().retries(), qint64(kMessages));
            QCOMPARE(pipeline.forwarder().finished(), qint64(0));
        }
        QCOMPARE(fileMode(file), 0600);
        QCOMPARE(SmsOutbox(file).count(), qint64(kMessages));
        QVERIFY(arrivals(world, QStringLiteral("reopen")).isEmpty());

        world.platform().control().clearFaults(path);
        {
            MerchantPipeline pipeline(world.context().config, nullptr, nullptr, MerchantPipeline::Options{});
            QTRY_COMPARE(pipeline.forwarder().finished(), qint64(kMessages));
            QVERIFY(pipeline.log().text().contains(QStringLiteral("发件箱中有50条短信未转发")));
            const QHash<QString, int> counts = arrivals(world, QStringLiteral("reopen"));
            QCOMPARE(counts.size(), kMessages);
            for (int n : counts)
                QCOMPARE(n, 1);
        }
        // Everything answered: nothing is left behind.
        QVERIFY(!QFile::exists(file));
    }
};

QTEST_MAIN(TestSmsBurst)
#include "tst_smsburst.moc"
