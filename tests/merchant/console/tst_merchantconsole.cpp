// The merchant console against the platform emulator and the modem simulator: version
// check, detection and the simulator link, SMS forwarding, counters, status bar, and the
// offline report on the way out.
#include "ConsoleTestWorld.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "merchant/bridge/BridgeDetection.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/bridge/ModemBridges.h"
#include "merchant/bridge/SocketBridge.h"
#include "merchant/console/LogView.h"
#include "merchant/console/MerchantConsole.h"
#include "merchant/console/UploadPage.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantBalanceLoop.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "platform/SettingsFile.h"
#include "platform/UrlEncoding.h"
#include "platform/os/ProgramLocator.h"
#include "ui/QtPrompts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace vq;
using vq::test::ModemSimProcess;
using vq::test::OwnProcessesLocator;
using vq::test::PlatformWorld;

namespace {

// Programs "running" as the test says.
class StaticLocator final : public ProgramLocator
{
public:
    // Each pair is a program name and its image path; the pair's place in the list decides the
    // process id that processes() and imagePath() agree on.
    explicit StaticLocator(QList<QPair<QString, QString>> running)
        : m_running(std::move(running))
    { }
    // Reports every listed program as a native process whose id is 100 plus its index, so the
    // first pair is process 100 and the third is process 102.
    QList<Process> processes() const override
    {
        QList<Process> list;
        for (qsizetype i = 0; i < m_running.size(); ++i)
            list.append(Process{qint64(100 + i), m_running.at(i).first, Kind::Native});
        return list;
    }
    // Turns the id back into an index by subtracting 100; QList::value gives an empty QString for
    // an index out of range, so an unknown id has no path. A pair whose path is empty, as in the
    // "path not found" row, answers the same way.
    QString imagePath(qint64 pid) const override { return m_running.value(pid - 100).second; }
    // No listed program ever has a main window.
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }

private:
    // Kept in order, because the position is the process id.
    QList<QPair<QString, QString>> m_running;
};

// A device source that holds one reading and hands it out whatever is asked.
class StaticSource final : public DeviceSource
{
public:
    explicit StaticSource(DeviceReading reading)
        : m_reading(std::move(reading))
    { }
    // Ignores the stop token and returns a copy of the same reading on every call, so a number
    // sync reading it again and again always sees the same devices.
    DeviceReading read(std::stop_token) override { return m_reading; }

private:
    DeviceReading m_reading;
};

// Stands in for the database bridge: its start-up prepares the table and starts the number
// sync over a fixed device list, as the real one does with the program's device table.
class DeviceListBridge final : public ModemDatabaseBridge
{
public:
    // The reading supplies both the slot count for the upload table and the slots the number sync
    // reads.
    explicit DeviceListBridge(DeviceReading reading)
        : m_reading(std::move(reading))
    { }
    // Answers "1" without opening anything; in balanceLoopAfterDetection "1" is the answer paired
    // with a started balance loop, while "0" and other text go with a failure line.
    QString openModemDatabases(ModemProgram, std::stop_token) override { return QStringLiteral("1"); }
    // Sizes the table before the sync starts, so the rows the sync fills already exist, and only
    // then writes its log line.
    void start(ModemProgram, BridgeHost &host, std::stop_token) override
    {
        // With openWithDevices the count is 3, so the table gets three rows, the middle one
        // without a number.
        host.prepareUploadTable(m_reading.count);
        host.startNumberSync(std::make_shared<StaticSource>(m_reading));
        host.log().append(QStringLiteral("本地数据库检测方式"));
    }

private:
    DeviceReading m_reading;
};

// A database bridge whose databases open or not, as the test says; its start does nothing.
class AnswerBridge final : public ModemDatabaseBridge
{
public:
    // The answer is returned unchanged by openModemDatabases, so each data row chooses success or
    // failure through this string alone.
    explicit AnswerBridge(QString answer)
        : m_answer(std::move(answer))
    { }
    // Stop token and program are ignored; the answer is the same on every call.
    QString openModemDatabases(ModemProgram, std::stop_token) override { return m_answer; }
    // Starting does nothing, so no rows, sync or log line come from this bridge; only the
    // console's own lines appear.
    void start(ModemProgram, BridgeHost &, std::stop_token) override { }

private:
    QString m_answer;
};

// A port nobody listens on: one a simulator had until it ended.
quint16 deadPort(const QString &folder)
{
    // Starts a second simulator in the same folder, reads the port it got and stops it, so the
    // port was real but nothing listens on it afterwards.
    ModemSimProcess other;
    // Returns 0 when the spare simulator does not start; every caller checks for 0 with QVERIFY
    // before using the port.
    if (!other.start(folder, QStringLiteral("spare")))
        return 0;
    // Read before stop(), while the simulator still owns the port.
    const quint16 port = other.port();
    other.stop();
    return port;
}

// Reads the log box's own text, not the view, so it needs no frame to pass before the lines can be
// seen.
QString logText(MerchantConsole *console)
{
    return console->pipeline().log().text();
}

// Splits on CRLF and counts whole entries, so a line that only contains the text is not counted.
// Example: "模拟链接成功\r\n" splits into "模拟链接成功" and "", giving 1; a multi-line announcement becomes
// several entries.
int logCount(MerchantConsole *console, const QString &line)
{
    return int(logText(console).split(QStringLiteral("\r\n")).count(line));
}

// Shows the console and makes it the active window both through the widget and through
// QApplication, so clicks and focus in the tests land on it.
void activate(MerchantConsole *console)
{
    console->show();
    console->activateWindow();
    QApplication::setActiveWindow(console);
}

// The name the static locators report for the 新酷卡 program.
const QString kXinKuKa = QStringLiteral("新酷卡.exe");

} // namespace

// Each test gets a fresh platform emulator from init() and loses its console, clock and emulator
// in cleanup(), in that order.
class TestMerchantConsole final : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlatformWorld> m_world;
    std::unique_ptr<ManualClock> m_clock; // for the tests that drive time themselves
    // A QPointer turns null once the console is deleted; closeConsole() and several tests poll for
    // that to know the close went all the way through.
    QPointer<MerchantConsole> m_console;

    // Keeps the console in m_console, so cleanup() closes whatever a test left open, and activates
    // it before returning.
    MerchantConsole *openConsole(MerchantConsoleOptions options)
    {
        m_console = new MerchantConsole(m_world->context(), std::move(options));
        activate(m_console);
        return m_console;
    }

    // A console whose detection finds 新酷卡 with three slots: a, no number, b.
    MerchantConsole *openWithDevices(const QString &a, const QString &b)
    {
        // Detection sees one running program, 新酷卡 at a fixed path, and the database bridge fills
        // three slots: a, an empty one and b.
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(
            QList<QPair<QString, QString>>{{kXinKuKa, QStringLiteral("/opt/xk/新酷卡.exe")}});
        options.database = std::make_shared<DeviceListBridge>(DeviceReading{
            3, {{QStringLiteral("1"), a}, {QStringLiteral("2"), QString()}, {QStringLiteral("3"), b}}});
        // The options are moved in; the console owns the shared locator and bridge from here on.
        return openConsole(std::move(options));
    }

    // Does nothing when the console is already gone; otherwise it asks it to close and waits until
    // it has been deleted, offline report and all.
    void closeConsole()
    {
        if (!m_console)
            return;
        m_console->close();
        QTRY_VERIFY(m_console.isNull());
    }

    // Runs only when VQ_MERCHANT_SCREENSHOTS names a folder; it waits 800 ms for painting, then
    // saves the window and the whole primary screen under the given name.
    void maybeScreenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("VQ_MERCHANT_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(800);
        m_console->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("-window.png"));
        if (QScreen *screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral("-screen.png"));
    }

private slots:
    // Shutdown and BridgeState hold process-wide state; resetting them before each test keeps one
    // test's close or bridge claim from reaching the next.
    void init()
    {
        Shutdown::resetForTesting();
        BridgeState::resetForTesting();
        m_world = std::make_unique<PlatformWorld>();
        // Every test needs a running emulator; a failed start stops the test here.
        QVERIFY(m_world->start());
    }
    // The console closes first, while the emulator still runs, so its way out can reach the
    // platform. Clock::setInstance(nullptr) comes before the manual clock is destroyed, so the
    // clock never points at freed memory.
    void cleanup()
    {
        closeConsole();
        Clock::setInstance(nullptr);
        m_clock.reset();
        m_world.reset();
    }

    // file is the content of /kashangbanben.txt on the emulated server; message is the single
    // information prompt expected before the console closes itself.
    void versionCheck_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message"); // empty: the console stays
        QTest::addColumn<bool>("opensDownloadPage");
        // Only exactly "1.3" counts as current; "1.3\r\n" differs by its line end and is treated
        // as outdated.
        QTest::newRow("current") << QByteArray("1.3") << QString() << false;
        QTest::newRow("line end counts as outdated")
            << QByteArray("1.3\r\n") << QStringLiteral("现用版本不是最新版本，软件已经更新，请重新下载")
            << true;
        QTest::newRow("outdated") << QByteArray("1.2")
                                  << QStringLiteral("现用版本不是最新版本，软件已经更新，请重新下载") << true;
        // An empty file is taken as a failed connection: a different message and no download page.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("服务器连接失败") << false;
    }
    // With the current version the console stays and logs the announcement; otherwise it shows one
    // message, opens the download page only when outdated, and closes itself.
    void versionCheck()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(bool, opensDownloadPage);
        // Written before the console opens, so the check made at start-up already reads it.
        m_world->platform().control().setTextFile(QStringLiteral("/kashangbanben.txt"), file);
        MerchantConsoleOptions options;
        // An empty process list: detection finds nothing, and no bridge is involved.
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        // The title is the session's console title followed by "商户端", and the window opens at 891
        // × 600.
        QCOMPARE(console->windowTitle(), SessionState::current().consoleTitle + QStringLiteral("商户端"));
        QCOMPARE(console->size(), QSize(891, 600));
        if (message.isEmpty()) {
            // The announcement comes first, in blue, its spaces turned into paragraph breaks.
            QString announcement = SessionState::current().announcement;
            // Example: an announcement "a b" is expected in the log as "a\r\n\r\nb".
            announcement.replace(QLatin1Char(' '), QStringLiteral("\r\n\r\n"));
            // startsWith, because detection lines follow the announcement.
            QTRY_VERIFY(logText(console).startsWith(announcement + QStringLiteral("\r\n")));
            QTRY_VERIFY(!console->pipeline().log().shownLines().isEmpty());
            // The first shown line carries the blue colour, not the default orange.
            QCOMPARE(console->pipeline().log().shownLines().first().rgb, LogBox::kBlue);
            QVERIFY(m_world->prompts().texts(QStringLiteral("information")).isEmpty());
            return;
        }
        // In the failure rows the console deletes itself without any close by the test.
        QTRY_VERIFY(m_console.isNull());
        QCOMPARE(m_world->prompts().texts(QStringLiteral("information")), QStringList{message});
        QCOMPARE(m_world->prompts().count(QStringLiteral("url")), opensDownloadPage ? 1 : 0);
        QCOMPARE(m_world->prompts().count(QStringLiteral("okCancel")), 0); // no question on this way out
        // The way out reports the (empty) number list offline.
        QCOMPARE(m_world->bodies("/api/sh/API_Offline_number").size(), 1);
        // Zero balance requests, since the close came before detection.
        QCOMPARE(m_world->bodies("/api/user/balance").size(), 0); // never got as far as the balance loop
    }

    // The simulator copied as "模拟上线.exe" is detected, greeted once, and its SMS reach the
    // platform; a device list carrying an SMS in the same message is ignored.
    void simulatorLink()
    {
        // The folder holds the simulator's files for this test only and is removed when the test
        // ends.
        QTemporaryDir folder;
        ModemSimProcess modem;
        QVERIFY(modem.start(folder.path(), QStringLiteral("模拟上线.exe")));
        // The buyer takes the number on the emulated platform, so an SMS to it is logged as
        // "[匹配成功]"; the number used later is never taken and logs "[匹配失败]".
        const QString phone = m_world->takeNumberAsBuyer(QStringLiteral("13800130005"));
        QCOMPARE(phone, QStringLiteral("13800130005"));

        MerchantConsoleOptions options;
        // Detection finds the simulator by its process id and connects on the port it actually
        // listens on.
        options.socketPort = modem.port();
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{modem.pid()});
        MerchantConsole *console = openConsole(options);
        // QTRY because detection and the link run off the GUI thread; the count of 1 is checked
        // again at the end to show no second greeting or link.
        QTRY_COMPARE(logCount(console, QStringLiteral("模拟链接成功")), 1);
        QVERIFY(modem.waitFor(QStringLiteral("greeting 模拟上线")));
        // The balance loop runs: its first refresh went out.
        QTRY_VERIFY(!m_world->bodies("/api/user/balance").isEmpty());

        // The text holds &, =, + and %, so the upload body has to URL-encode it; a raw copy would
        // break the form fields.
        const QString content = QStringLiteral("【VQ】验证码 5678 & a=b+c 100%");
        modem.command(QStringLiteral("sms 3 ") + phone + QLatin1Char(' ') + content);
        const QString line = QStringLiteral("[匹配成功]手机号:") + phone + QStringLiteral(",短信:") + content;
        QTRY_COMPARE(logCount(console, line), 1);
        const QList<QByteArray> uploads = m_world->bodies("/api/sh/API_SMS_upload");
        QCOMPARE(uploads.size(), 1);
        // The body begins with iphone, then the UTF-8 URL-encoded content, then the token, whose
        // value is not compared.
        const QByteArray expectedStart
            = "iphone=" + phone.toLatin1() + "&content=" + urlEncodeUtf8(content).toLatin1() + "&token=";
        QVERIFY(uploads.first().startsWith(expectedStart));
        // field() decodes the value back, so the round trip gives the original text.
        QCOMPARE(PlatformWorld::field(uploads.first(), QStringLiteral("content")), content);

        // One message with a device list and an SMS: ignored as a whole. Its line end lets the
        // next message begin at a line start, so the two are told apart by their text alone.
        modem.command(QStringLiteral("rawtext +DEVICES:1┇COM1:") + phone + QStringLiteral("+NEW_SMS:1┇")
            + phone + QStringLiteral("┇t┇1┇ignore me\\r\\n"));
        // Waits for the simulator's acknowledgement, so the mixed message is written before the
        // next SMS.
        QVERIFY(modem.waitFor(QStringLiteral("> ok")));
        // 13800130006 was never taken by a buyer, hence "[匹配失败]" below.
        modem.command(QStringLiteral("sms 1 13800130006 second"));
        QTRY_COMPARE(logCount(console, QStringLiteral("[匹配失败]手机号:13800130006,短信:second")), 1);
        // The stream is handed over in order: had the mixed message been forwarded, it would
        // have been taken before the SMS written after it.
        QTRY_COMPARE(console->pipeline().forwarder().outstanding(), 0);
        // Two finished forwards: the first SMS and "second"; the mixed message added none.
        QCOMPARE(console->pipeline().forwarder().finished(), 2);
        QCOMPARE(m_world->bodies("/api/sh/API_SMS_upload").size(), 2);
        QVERIFY(!logText(console).contains(QStringLiteral("ignore me")));

        // One greeting means one connection over the whole test.
        QCOMPARE(modem.count(QStringLiteral("greeting 模拟上线")), 1); // once per connect, nothing else
        QCOMPARE(logCount(console, QStringLiteral("模拟链接成功")), 1);
    }

    // A second copy of the client for the same merchant and server says so, in the log and in
    // a message box, and leaves the modem program to the first: one connection, each SMS once.
    // Its pages still work. Once the first copy is gone, a new one forwards again.
    void secondCopyLeavesTheModemAlone()
    {
        // The first console links to the simulator; the second starts with the same options while
        // the first still runs.
        QTemporaryDir folder;
        ModemSimProcess modem;
        QVERIFY(modem.start(folder.path(), QStringLiteral("模拟上线.exe")));
        MerchantConsoleOptions options;
        options.socketPort = modem.port();
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{modem.pid()});
        MerchantConsole *first = openConsole(options);
        QTRY_COMPARE(logCount(first, QStringLiteral("模拟链接成功")), 1);

        // Not kept in m_console, so cleanup() would not close it; the test closes it itself
        // further down.
        QPointer<MerchantConsole> second = new MerchantConsole(m_world->context(), options);
        activate(second);
        // The second copy logs the other-copy text and shows it once as an information prompt.
        QTRY_COMPARE(logCount(second, BridgeDetection::anotherCopyText()), 1);
        QTRY_COMPARE(m_world->prompts().texts(QStringLiteral("information")),
            QStringList{BridgeDetection::anotherCopyText()});
        // No "发件箱" line appears in the second console's log.
        QVERIFY(!logText(second).contains(QStringLiteral("发件箱"))); // the first copy's file is not touched
        // It goes on as a console all the same: its balance loop runs.
        QTRY_VERIFY(second->balanceLoopRunning());

        // Sent while both consoles run; only the first logs it, and the platform gets exactly one
        // upload.
        modem.command(QStringLiteral("sms 3 13800130007 once"));
        QTRY_COMPARE(logCount(first, QStringLiteral("[匹配失败]手机号:13800130007,短信:once")), 1);
        QTRY_COMPARE(first->pipeline().forwarder().outstanding(), 0);
        QCOMPARE(m_world->bodies("/api/sh/API_SMS_upload").size(), 1);
        // The simulator numbers its clients, so a missing "(2)" shows the second console never
        // connected.
        QCOMPARE(modem.count(QStringLiteral("client connected (1)")), 1);
        QCOMPARE(modem.count(QStringLiteral("client connected (2)")), 0);
        QCOMPARE(second->pipeline().forwarder().finished(), 0);

        // Both copies are closed before the third opens, so nothing is left holding the modem
        // program.
        second->close();
        QTRY_VERIFY(second.isNull());
        closeConsole();
        MerchantConsole *third = openConsole(options);
        QTRY_COMPARE(logCount(third, QStringLiteral("模拟链接成功")), 1);
        // The third console links as the first did and logs no other-copy line.
        QCOMPARE(logCount(third, BridgeDetection::anotherCopyText()), 0);
    }

    // The simulator runs and is found by its process id, but the console is given a port on which
    // nobody listens.
    void simulatorNotListening()
    {
        QTemporaryDir folder;
        ModemSimProcess modem;
        QVERIFY(modem.start(folder.path(), QStringLiteral("模拟上线.exe")));
        // Taken in the same folder, so the spare simulator does not touch the running one's files.
        const quint16 unused = deadPort(folder.path());
        QVERIFY(unused != 0);

        MerchantConsoleOptions options;
        options.socketPort = unused;
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{modem.pid()});
        MerchantConsole *console = openConsole(options);
        QTRY_COMPARE(logCount(console, QStringLiteral("模拟链接失败，请打开模拟后开始操作")), 1);
        // No greeting and no client: the failed link never reached the running simulator.
        QCOMPARE(modem.count(QStringLiteral("greeting 模拟上线")), 0);
        QCOMPARE(modem.count(QStringLiteral("client connected (1)")), 0);
    }

    // When 酷网通 drops the connection it is made again on its own, after 1 s, and again after
    // the program ended and came back; the log says once that it dropped and once that it is
    // back, with no line per failed attempt.
    void kuWangTongComesBack()
    {
        // Time is driven by a manual clock, so each reconnect attempt happens only when the test
        // moves the clock.
        QTemporaryDir folder;
        ModemSimProcess modem;
        // The locator lists nothing; the link comes from connectSocket below rather than from
        // detection.
        QVERIFY(modem.start(folder.path(), QStringLiteral("kwt-stand-in")));
        MerchantConsoleOptions options;
        options.socketPort = modem.port();
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
        MerchantConsole *console = openConsole(options);
        // The four log lines this test counts; failed must never appear, since a reconnect attempt
        // that fails writes no line.
        const QString ok = QStringLiteral("酷网通监听短信链接成功");
        const QString failed = QStringLiteral("酷网通监听短信链接失败，请打开酷网通后开始操作");
        const QString dropped = QStringLiteral("与酷网通的连接已断开,正在重连");
        const QString back = QStringLiteral("已重新连接酷网通");
        // The bridge's thread says when the next attempt is due; the test's clock brings it on.
        QObject receiver;
        // Updated only on the test thread: the signal comes from the bridge's thread and, with
        // receiver living here, reaches the lambda queued while QTRY runs the event loop, so no
        // locking is needed.
        int scheduled = 0;
        qint64 nextDelay = 0;
        connect(&console->pipeline().socketBridge(), &SocketBridge::reconnectScheduled, &receiver,
            [&](SocketMode, int, qint64 delayMs) {
                ++scheduled;
                nextDelay = delayMs;
            });
        // Each poll moves the manual clock on 10 ms, then looks for the line; QTRY repeats the
        // expression until it is true, so the clock moves only as far as delivery needs.
        const auto smsArrives = [&](const QString &text) {
            return (m_clock->advance(10),
                logCount(console, QStringLiteral("[匹配失败]手机号:13800130007,短信:") + text) == 1);
        };

        console->pipeline().connectSocket(SocketMode::KuWangTong);
        QTRY_COMPARE(logCount(console, ok), 1);
        QVERIFY(modem.waitFor(QStringLiteral("client connected (1)")));
        // 酷网通's own form of a new-SMS message.
        modem.command(QStringLiteral("rawtext NEW_SMS┇13800130007┇t┇1┇plain form"));
        QTRY_VERIFY(smsArrives(QStringLiteral("plain form")));

        modem.command(QStringLiteral("close")); // the program drops the connection but still listens
        // One dropped line, and one attempt scheduled 1000 ms later.
        QTRY_COMPARE(logCount(console, dropped), 1);
        QTRY_COMPARE(scheduled, 1);
        QCOMPARE(nextDelay, 1000);
        // Moving the clock by exactly the scheduled delay is enough for the attempt, which finds
        // the simulator still listening.
        m_clock->advance(nextDelay);
        QTRY_COMPARE(logCount(console, back), 1);
        // The second "client connected (1)" line in the simulator's output belongs to the
        // reconnect.
        QVERIFY(modem.waitFor(QStringLiteral("client connected (1)"), 2));
        modem.command(QStringLiteral("rawtext NEW_SMS┇13800130007┇t┇2┇after a drop"));
        QTRY_VERIFY(smsArrives(QStringLiteral("after a drop")));

        // Saved before quitting, because the new simulator has to listen on the same port.
        const quint16 port = modem.port();
        modem.command(QStringLiteral("quit")); // the program ends
        // The program ending counts as a second drop and schedules attempt number two.
        QTRY_COMPARE(logCount(console, dropped), 2);
        QTRY_COMPARE(scheduled, 2);
        // Nothing listens now: each clock step makes an attempt that is refused and schedules
        // another, so the count goes to 3 and then 4 with no log line.
        for (int refused = 1; refused <= 2; ++refused) {
            m_clock->advance(nextDelay);
            QTRY_COMPARE(scheduled, 2 + refused);
        }

        ModemSimProcess again; // the program starts again on its port
        QVERIFY(again.start(folder.path(), QStringLiteral("kwt-again"), port));
        // The next attempt finds the restarted program and writes the second "back" line.
        m_clock->advance(nextDelay);
        QTRY_COMPARE(logCount(console, back), 2);
        QVERIFY(again.waitFor(QStringLiteral("client connected (1)")));
        again.command(QStringLiteral("rawtext NEW_SMS┇13800130007┇t┇3┇after a restart"));
        QTRY_VERIFY(smsArrives(QStringLiteral("after a restart")));
        // One first link, no failure line, two drops, and four schedules: one after close, one
        // after quit, two after refusals.
        QCOMPARE(logCount(console, ok), 1);
        QCOMPARE(logCount(console, failed), 0);
        QCOMPARE(logCount(console, dropped), 2);
        QCOMPARE(scheduled, 4);
    }

    // The 新酷卡 program with the socket intake ("短信上传方式" 0): the database bridge finds
    // its numbers and says how the SMS link went.
    void xinKuKaSocketTexts_data()
    {
        // listening picks the simulator's port or a dead one; line must appear once and notLine
        // never.
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("notLine");
        QTest::newRow("listening") << true << QStringLiteral("新酷卡链接成功")
                                   << QStringLiteral("新酷卡链接失败，请打开新酷卡后开始操作");
        QTest::newRow("nothing listening")
            << false << QStringLiteral("新酷卡链接失败，请打开新酷卡后开始操作")
            << QStringLiteral("新酷卡链接成功");
    }
    void xinKuKaSocketTexts()
    {
        QFETCH(bool, listening);
        QFETCH(QString, line);
        QFETCH(QString, notLine);
        QTemporaryDir folder;
        // The simulator's --layout run prepares the folder and must exit with 0 before the
        // simulator is started in it.
        QCOMPARE(
            QProcess::execute(QStringLiteral(VQ_MODEM_SIM_EXE), {QStringLiteral("--layout"), folder.path()}),
            0);
        ModemSimProcess modem;
        QVERIFY(modem.start(folder.path(), QStringLiteral("新酷卡.exe")));
        AppContext context = m_world->context();
        // Setting the upload mode to "0" in the login section selects the socket intake, written
        // before the console reads its settings.
        context.settings->write(
            settings::loginConfigSection, settings::smsUploadModeKey, QStringLiteral("0"));

        MerchantConsoleOptions options;
        // The simulator runs either way; only the port decides whether the link succeeds.
        options.socketPort = listening ? modem.port() : deadPort(folder.path());
        QVERIFY(options.socketPort != 0);
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{modem.pid()});
        // The bridge's start-up pauses run on the test's clock.
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
        MerchantConsole *console = openConsole(options);
        // Each poll moves the clock 100 ms until the socket detection line appears.
        QTRY_VERIFY((m_clock->advance(100), logCount(console, QStringLiteral("SOCKET检测方式")) == 1));
        QTRY_COMPARE(logCount(console, line), 1);
        QCOMPARE(logCount(console, notLine), 0);
        if (listening)
            QVERIFY(modem.waitFor(QStringLiteral("client connected (1)")));
        // The database detection line never shows with the socket intake set.
        QCOMPARE(logCount(console, QStringLiteral("本地数据库检测方式")), 0);
    }

    // The balance loop starts after the first detection, except when a modem database did not
    // open; the status bar then keeps the login balance.
    void balanceLoopAfterDetection_data()
    {
        // exe and path are what the locator reports, databaseAnswer is the bridge's answer, line
        // the log line expected once and loopStarted whether the balance loop follows.
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("databaseAnswer");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("loopStarted");
        QTest::newRow("新酷卡 database fails")
            << kXinKuKa << QStringLiteral("/opt/xk/新酷卡.exe") << QStringLiteral("0")
            << QStringLiteral("新酷卡数据库获取失败") << false;
        // For 酷网通 a failure answer "连接失败1 /opt/k" leads to the database failure line.
        QTest::newRow("酷网通 database fails")
            << QStringLiteral("酷网通.exe") << QStringLiteral("/opt/k/酷网通.exe")
            << QStringLiteral("连接失败1 /opt/k") << QStringLiteral("酷网通数据库获取失败") << false;
        QTest::newRow("新酷卡 bridged") << kXinKuKa << QStringLiteral("/opt/xk/新酷卡.exe")
                                        << QStringLiteral("1") << QStringLiteral("开始链接新酷卡") << true;
        QTest::newRow("新酷卡 path not found")
            << kXinKuKa << QString() << QStringLiteral("1") << QStringLiteral("新酷卡路径获取失败") << true;
        // The expected line starts with a space; logCount matches whole lines, so the space has to
        // be there.
        QTest::newRow("酷卡 without its inbox")
            << QStringLiteral("CoolCard.exe") << QStringLiteral("/opt/cc/CoolCard.exe") << QStringLiteral("1")
            << QStringLiteral(" 酷卡链接数据库失败1") << true;
        QTest::newRow("nothing runs")
            << QStringLiteral("bash") << QStringLiteral("/bin/bash") << QStringLiteral("1")
            << QStringLiteral("没有检测到新酷卡、酷网通、酷卡、钉钉摩卡、嘻唰唰等软件") << true;
    }
    // The clock stays still until the test moves it, so versionChecked and firstDetectionFinished
    // come in a known order.
    void balanceLoopAfterDetection()
    {
        QFETCH(QString, exe);
        QFETCH(QString, path);
        QFETCH(QString, databaseAnswer);
        QFETCH(QString, line);
        QFETCH(bool, loopStarted);
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{{exe, path}});
        options.database = std::make_shared<AnswerBridge>(databaseAnswer);
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
        // Made directly rather than through openConsole, so the spies are attached before the
        // console is shown and no early signal is missed.
        m_console = new MerchantConsole(m_world->context(), std::move(options));
        QSignalSpy checked(m_console.data(), &MerchantConsole::versionChecked);
        QSignalSpy finished(m_console.data(), &MerchantConsole::firstDetectionFinished);
        activate(m_console);
        QVERIFY(checked.wait(5000));
        // Detection comes only after the clock passes the announcement delay; until then
        // firstDetectionFinished cannot fire.
        m_clock->advance(MerchantConsole::kAnnouncementDelayMs);
        QVERIFY(finished.wait(5000));
        // The signal's first argument says whether the balance loop was started, and it must match
        // balanceLoopRunning().
        QCOMPARE(finished.first().first().toBool(), loopStarted);
        QCOMPARE(m_console->balanceLoopRunning(), loopStarted);
        QCOMPARE(logCount(m_console, line), 1);
        if (loopStarted)
            QTRY_VERIFY(!m_world->bodies("/api/user/balance").isEmpty());
        else // no loop exists that could ask
            QVERIFY(m_world->bodies("/api/user/balance").isEmpty());
        // With no loop the status bar still shows the balance that came with the login.
        if (!loopStarted)
            QCOMPARE(
                m_console->statusPart(MerchantConsole::Balance)->text(), SessionState::current().balance);
    }

    // The console's balloon tips appear in its own control "气球提示框shang".
    void balloonTipControl()
    {
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        // The balloon label does not exist before the first tip; it is created on demand under
        // this object name.
        QVERIFY(!console->findChild<QLabel *>(QStringLiteral("气球提示框shang")));
        QtPrompts prompts;
        // A QtPrompts of the test's own, pointed at the upload page, still places the balloon
        // inside the console.
        prompts.balloonTip(console->uploadPage(), QStringLiteral("本机在线数量更新成功"));
        auto *balloon = console->findChild<QLabel *>(QStringLiteral("气球提示框shang"));
        QVERIFY(balloon);
        QCOMPARE(balloon->text(), QStringLiteral("本机在线数量更新成功"));
        QVERIFY(balloon->isVisible());
    }

    // Rows from the bridge's devices; counters; the offline report when the close is confirmed.
    void countersAndOfflineReport()
    {
        const QString a = QStringLiteral("13800130001");
        const QString b = QStringLiteral("13800130002");
        MerchantConsole *console = openWithDevices(a, b);
        UploadTableModel &table = console->pipeline().uploadTable();
        // Checks the model's row and data signals while the bridge fills it, and reports any
        // breach as a QtTest failure.
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The three slots become three rows in slot order, the middle one with an empty phone.
        QTRY_COMPARE(table.phones(), (QStringList{a, QString(), b}));
        QTRY_COMPARE(table.row(2).region, QStringLiteral("+86"));
        QVERIFY(!table.row(0).time.isEmpty());
        // The number upload ends every number with a comma and leaves the empty slot out: "a,b,".
        QCOMPARE(PlatformWorld::field(
                     m_world->bodies("/api/sh/API_Merchant_number").first(), QStringLiteral("iphone")),
            a + QLatin1Char(',') + b + QLatin1Char(','));
        QVERIFY(logText(console).contains(QStringLiteral("开始链接新酷卡\r\n")));

        auto *local = console->findChild<QLineEdit *>(QStringLiteral("本机在线数量"));
        auto *total = console->findChild<QLineEdit *>(QStringLiteral("总共在线数量"));
        auto *apiTotal = console->findChild<QLineEdit *>(QStringLiteral("总共在线数量1"));
        // Both counters show "*" until clicked.
        QCOMPARE(local->text(), QStringLiteral("*"));
        QCOMPARE(total->text(), QStringLiteral("*"));
        QTest::mouseClick(local, Qt::LeftButton);
        // The local count is the rows with a number: 2 of 3.
        QCOMPARE(local->text(), QStringLiteral("2"));
        QCOMPARE(m_world->prompts().last(QStringLiteral("balloon")), QStringLiteral("本机在线数量更新成功"));

        QTest::mouseClick(total, Qt::LeftButton);
        QTRY_COMPARE(
            m_world->prompts().last(QStringLiteral("balloon")), QStringLiteral("所有在线数量更新成功"));
        QCOMPARE(total->text(), QStringLiteral("2")); // the upload made these two the online set
        // With the fault on the endpoint the total counter asks, the next ask fails; the field
        // keeps its previous 2 and the balloon says it failed.
        m_world->platform().control().setFault("/api/sh/pc_ka_sl", {sim::FaultKind::Close, 0, 1});
        QTest::mouseClick(total, Qt::LeftButton);
        QTRY_COMPARE(
            m_world->prompts().last(QStringLiteral("balloon")), QStringLiteral("所有在线数量更新失败"));
        QCOMPARE(total->text(), QStringLiteral("2"));
        // The API total updates on a mouse press, not just a full click.
        QTest::mousePress(apiTotal, Qt::LeftButton);
        QTRY_COMPARE(apiTotal->text(), QStringLiteral("2"));

        // What a bridge reads from the program goes through the same forwarding.
        QCOMPARE(m_world->takeNumberAsBuyer(a), a);
        // a was taken by a buyer and logs "[匹配成功]"; b was not and logs "[匹配失败]".
        console->pipeline().forwardSms(a, QStringLiteral("【VQ】您的验证码是 482916，5分钟内有效。"));
        console->pipeline().forwardSms(b, QStringLiteral("Telegram code 55123 请勿泄露 & a=b+c"));
        QTRY_COMPARE(logCount(console,
                         QStringLiteral("[匹配成功]手机号:") + a
                             + QStringLiteral(",短信:【VQ】您的验证码是 482916，5分钟内有效。")),
            1);
        QTRY_COMPARE(logCount(console,
                         QStringLiteral("[匹配失败]手机号:") + b
                             + QStringLiteral(",短信:Telegram code 55123 请勿泄露 & a=b+c")),
            1);
        maybeScreenshot(QStringLiteral("merchant-console"));

        // Cancel keeps everything running; OK reports every row's number offline.
        m_world->prompts().answerNext(false);
        console->close();
        QVERIFY(!m_console.isNull());
        QVERIFY(console->isVisible());
        // A turned-down close sends no offline report.
        QCOMPARE(m_world->bodies("/api/sh/API_Offline_number").size(), 0);
        // The second close finds no queued answer and goes through.
        console->close();
        QTRY_VERIFY(m_console.isNull());
        QCOMPARE(m_world->prompts().texts(QStringLiteral("okCancel")),
            QStringList(2, QStringLiteral("退出卡端？？")));
        const QList<QByteArray> offline = m_world->bodies("/api/sh/API_Offline_number");
        QCOMPARE(offline.size(), 1);
        // The offline report puts a comma before every row's number, the empty slot included:
        // ",a,,b", unlike the upload's "a,b,".
        QCOMPARE(PlatformWorld::field(offline.first(), QStringLiteral("iphone")),
            QLatin1Char(',') + a + QStringLiteral(",,") + b);
        // No number upload came after the offline report.
        const auto journal = m_world->platform().journal().entries();
        // The journal's last entry is the offline report, so nothing was sent to the platform
        // after it.
        QCOMPARE(journal.last().path, QByteArray("/api/sh/API_Offline_number"));
    }

    // The balance loop, the status bar parts and a click on the status bar.
    void statusBar()
    {
        m_clock = std::make_unique<ManualClock>();
        ManualClock &clock = *m_clock;
        Clock::setInstance(&clock);
        // The store holds 4321 for the shop account; the status bar is expected to show it as
        // 43.21, so 4321 divided by 100.
        m_world->platform().store().transaction([&] {
            m_world->platform().store().exec("UPDATE accounts SET balance = 4321 WHERE username = 'shop'");
        });
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        QSignalSpy checked(console, &MerchantConsole::versionChecked);
        // The announcement delay is counted from the version check, so the clock moves only after
        // it.
        QTRY_COMPARE(checked.count(), 1);
        clock.advance(MerchantConsole::kAnnouncementDelayMs);
        QTRY_VERIFY(logText(console).contains(
            QStringLiteral("没有检测到新酷卡、酷网通、酷卡、钉钉摩卡、嘻唰唰等软件")));
        const SessionState session = SessionState::current();
        QCOMPARE(console->statusPart(MerchantConsole::UserNameLabel)->text(), QStringLiteral("用户名:"));
        QCOMPARE(console->statusPart(MerchantConsole::UserName)->text(), session.userName);
        QCOMPARE(console->statusPart(MerchantConsole::NoticeLabel)->text(), QStringLiteral("小公告:"));
        QCOMPARE(console->statusPart(MerchantConsole::Notice)->text(), session.merchantAnnouncement);
        QCOMPARE(
            console->statusPart(MerchantConsole::UptimeLabel)->text(), QStringLiteral("软件运行总时常:"));
        QCOMPARE(console->statusPart(MerchantConsole::Uptime)->text(), session.supportContact);
        // The balance part has a fixed width of 80.
        QCOMPARE(console->statusPart(MerchantConsole::Balance)->width(), 80);

        // The balance loop stores and shows the platform's balance...
        QTRY_COMPARE(console->statusPart(MerchantConsole::Balance)->text(), QStringLiteral("43.21"));
        QCOMPARE(SessionState::current().balance, QStringLiteral("43.21"));

        // ...uptime ticks every second...
        QCOMPARE(console->uptimeSeconds(), 0);
        // One tick of the uptime period gives "0天0小时0分1秒".
        clock.advance(MerchantConsole::kUptimeTickMs);
        QTRY_COMPARE(console->statusPart(MerchantConsole::Uptime)->text(), QStringLiteral("0天0小时0分1秒"));

        // ...and the balance is asked again 20 s later.
        const int refreshes = int(m_world->bodies("/api/user/balance").size());
        // Waits until something is sleeping on the manual clock, so the advance below lands on the
        // balance loop's wait and not before it.
        QTRY_VERIFY(clock.sleepers() >= 1);
        clock.advance(MerchantBalanceLoop::kPeriodMs);
        QTRY_COMPARE(int(m_world->bodies("/api/user/balance").size()), refreshes + 1);

        // A click refreshes at once and says so; without a reply the tip is empty.
        QTest::mouseClick(console->statusBar(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(m_world->prompts().last(QStringLiteral("balloon")), QStringLiteral("刷新余额成功"));
        m_world->platform().control().setFault("/api/user/balance", {sim::FaultKind::Close, 0, 1});
        m_world->prompts().clear();
        QTest::mouseClick(console->statusBar(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(m_world->prompts().count(QStringLiteral("balloon")), 1);
        // With the connection dropped there is no reply, and the balloon still comes, with empty
        // text.
        QCOMPARE(m_world->prompts().last(QStringLiteral("balloon")), QString());
    }

    // Worked examples: 3725 = 3600 + 120 + 5 gives 1 hour 2 minutes 5 seconds; 90061 = 86400 +
    // 3600 + 60 + 1 gives one of each unit.
    void uptimeText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << QStringLiteral("0天0小时0分0秒");
        QTest::newRow("3725") << qint64(3725) << QStringLiteral("0天1小时2分5秒");
        QTest::newRow("90061") << qint64(90061) << QStringLiteral("1天1小时1分1秒");
        QTest::newRow("a day less a second") << qint64(86399) << QStringLiteral("0天23小时59分59秒");
        // Days are not wrapped: 864000 seconds is ten days.
        QTest::newRow("ten days") << qint64(864000) << QStringLiteral("10天0小时0分0秒");
    }
    void uptimeText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(vq::uptimeText(seconds), text);
    }

    void pagesAndMenus()
    {
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        // Controls are found by their object names, which are the names the tests below rely on.
        auto *pages = console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        QStringList titles;
        for (int i = 0; i < pages->count(); ++i)
            titles.append(pages->tabText(i));
        QCOMPARE(titles,
            (QStringList{QStringLiteral("上传号码"), QStringLiteral("项目列表"), QStringLiteral("专属列表"),
                QStringLiteral("记录查询"), QStringLiteral("提现明细"), QStringLiteral("缺卡需求"),
                QStringLiteral("卡密转换"), QStringLiteral("API链接"), QStringLiteral("统计")}));
        QStringList menus;
        for (QAction *action : console->menuBar()->actions())
            menus.append(action->text());
        QCOMPARE(menus,
            (QStringList{QStringLiteral("  首页  "), QStringLiteral("  项目管理  "),
                QStringLiteral("  缺卡对接  "), QStringLiteral("  记录明细  "),
                QStringLiteral("  对接设置  "), QStringLiteral("  安全设置  ")}));
        // Both actions exist but stay hidden.
        QVERIFY(!console->findChild<QAction *>(QStringLiteral("修改提现姓名"))->isVisible());
        QVERIFY(!console->findChild<QAction *>(QStringLiteral("缺卡需求"))->isVisible());
        QCOMPARE(console->intermediaryMenu()->title(), QStringLiteral("中介"));

        // The group under the tables follows the tab.
        auto *tables = console->findChild<QTabWidget *>(QStringLiteral("高级选择夹1"));
        auto *software = console->findChild<QGroupBox *>(QStringLiteral("分组框_软件上卡"));
        auto *api = console->findChild<QGroupBox *>(QStringLiteral("分组框_API上卡"));
        QCOMPARE(software->title(), QStringLiteral("上卡设置"));
        QVERIFY(software->isVisible() && !api->isVisible());
        // Only the group belonging to the current table tab is visible.
        tables->setCurrentIndex(1);
        QVERIFY(!software->isVisible() && api->isVisible());
        tables->setCurrentIndex(0);
        QVERIFY(software->isVisible() && !api->isVisible());
        auto *view = console->findChild<QTableView *>(QStringLiteral("上传号码总表"));
        QCOMPARE(view->columnWidth(0), 90);
        QCOMPARE(view->columnWidth(1), 150);
        QCOMPARE(view->columnWidth(2), 100);
        // Column 3 stays in the model but is hidden from the table.
        QVERIFY(view->isColumnHidden(3));

        // The log shows its lines in "宋体" 9 pt, orange unless told otherwise.
        QTRY_VERIFY(logText(console).contains(QStringLiteral("没有检测到")));
        // QTRY on the view as well, because the view receives lines only once a frame delivers
        // them.
        auto *log = console->findChild<LogView *>(QStringLiteral("日志框"));
        QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("没有检测到新酷卡")));
        const QTextBlock last = log->document()->lastBlock();
        const QTextCharFormat format = last.begin().fragment().charFormat();
        QCOMPARE(format.fontFamilies().toStringList().first(), QStringLiteral("宋体"));
        QCOMPARE(format.fontPointSize(), 9.0);
        // The last line has no colour given and shows orange; the first block, the announcement,
        // is blue.
        QCOMPARE(format.foreground().color(), QColor(255, 128, 0));
        QCOMPARE(log->document()->firstBlock().begin().fragment().charFormat().foreground().color(),
            QColor(0, 0, 255));

        // "开始读卡" runs the detection again.
        QTest::mouseClick(
            console->findChild<QPushButton *>(QStringLiteral("软件上卡_开始读卡")), Qt::LeftButton);
        // Clicking the button logs the nothing-found line a second time.
        QTRY_COMPARE(
            logCount(console, QStringLiteral("没有检测到新酷卡、酷网通、酷卡、钉钉摩卡、嘻唰唰等软件")), 2);
    }

    // Every menu item and header button that leads somewhere: the page it shows (-1: the page
    // stays) and whether it asks for the intermediary window.
    void pageMappings_data()
    {
        // page is the tab expected afterwards, -1 meaning the current tab stays; intermediary says
        // whether intermediaryRequested must fire once.
        QTest::addColumn<QString>("menu"); // the menu holding the item; empty: a header button
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("intermediary");
        using C = MerchantConsole;
        QTest::newRow("首页/上传号码")
            << QStringLiteral("首页") << QStringLiteral("上传号码") << int(C::UploadNumbers) << false;
        QTest::newRow("项目管理/项目大厅")
            << QStringLiteral("项目管理") << QStringLiteral("项目大厅") << int(C::Projects) << false;
        QTest::newRow("项目管理/专属设置")
            << QStringLiteral("项目管理") << QStringLiteral("专属设置") << int(C::Dedicated) << false;
        QTest::newRow("缺卡对接/缺卡大厅")
            << QStringLiteral("缺卡对接") << QStringLiteral("缺卡大厅") << int(C::Demands) << false;
        QTest::newRow("中介/专属列表")
            << QStringLiteral("中介") << QStringLiteral("专属列表") << int(C::Dedicated) << false;
        QTest::newRow("中介/专属邀请") << QStringLiteral("中介") << QStringLiteral("专属邀请") << -1 << true;
        // The hidden item still triggers and switches to the demands page.
        QTest::newRow("中介/缺卡需求 (hidden)")
            << QStringLiteral("中介") << QStringLiteral("缺卡需求") << int(C::Demands) << false;
        QTest::newRow("记录明细/短信明细")
            << QStringLiteral("记录明细") << QStringLiteral("短信明细") << int(C::Records) << false;
        QTest::newRow("记录明细/余额提现")
            << QStringLiteral("记录明细") << QStringLiteral("余额提现") << int(C::Withdrawals) << false;
        QTest::newRow("记录明细/卡密转换")
            << QStringLiteral("记录明细") << QStringLiteral("卡密转换") << int(C::CardSecrets) << false;
        QTest::newRow("API") << QString() << QStringLiteral("超级按钮_收短信9") << int(C::ApiLinks) << false;
        QTest::newRow("中介系统") << QString() << QStringLiteral("超级按钮_收短信8") << -1 << true;
    }
    void pageMappings()
    {
        QFETCH(QString, menu);
        QFETCH(QString, control);
        QFETCH(int, page);
        QFETCH(bool, intermediary);
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        auto *pages = console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        QSignalSpy intermediaryAsked(console, &MerchantConsole::intermediaryRequested);
        QSignalSpy apiAsked(console, &MerchantConsole::apiLinksRequested);
        // Start away from the target so that an item doing nothing is seen.
        const int before = page == 0 ? 1 : 0;
        pages->setCurrentIndex(before);
        if (menu.isEmpty()) {
            QTest::mouseClick(console->findChild<QPushButton *>(control), Qt::LeftButton);
        } else {
            // The menus are found by object name; an item is found by its action's object name.
            QMenu *owner = console->findChild<QMenu *>(menu);
            QVERIFY(owner);
            QAction *item = nullptr;
            for (QAction *action : owner->actions())
                if (action->objectName() == control)
                    item = action;
            QVERIFY(item);
            // trigger() works even on hidden actions.
            item->trigger();
        }
        QCOMPARE(pages->currentIndex(), page < 0 ? before : page);
        QCOMPARE(intermediaryAsked.count(), intermediary ? 1 : 0);
        // apiLinksRequested fires only for the ApiLinks page, and exactly once.
        QCOMPARE(apiAsked.count(), page == int(MerchantConsole::ApiLinks) ? 1 : 0);
    }

    // A program-wide quit (SIGTERM and the like) closes the console without the question
    // and still reports the numbers offline.
    void quitClosesWithoutAsking()
    {
        MerchantConsole *console
            = openWithDevices(QStringLiteral("13800130001"), QStringLiteral("13800130002"));
        // Waits for both numbers, so the offline report can carry them.
        QTRY_COMPARE(console->pipeline().uploadTable().numberCount(), 2);
        // What QCoreApplication::quit() sends when the event loop runs.
        QEvent quit(QEvent::Quit);
        // Sent synchronously to the application object; the console closes without the OK/Cancel
        // question.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QTRY_VERIFY(m_console.isNull());
        QCOMPARE(m_world->prompts().count(QStringLiteral("okCancel")), 0);
        const QList<QByteArray> offline = m_world->bodies("/api/sh/API_Offline_number");
        QCOMPARE(offline.size(), 1);
        // The same ",a,,b" form as the confirmed close, the empty slot included.
        QCOMPARE(PlatformWorld::field(offline.first(), QStringLiteral("iphone")),
            QStringLiteral(",13800130001,,13800130002"));
    }

    // A platform that never answers the offline report does not hold the exit for long.
    void exitWaitIsBounded()
    {
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        // The console waits at most 300 ms for the offline report before it finishes closing.
        options.offlineReportWaitMs = 300;
        MerchantConsole *console = openConsole(options);
        QSignalSpy checked(console, &MerchantConsole::versionChecked);
        QTRY_COMPARE(checked.count(), 1);
        // The emulator holds the offline request without answering.
        m_world->platform().control().setFault("/api/sh/API_Offline_number", {sim::FaultKind::Hang, 0, 0});
        // How long it takes is measured in bench_merchant_console; here: the close completes.
        console->close();
        QTRY_VERIFY(m_console.isNull());
        // The request still reached the emulator once, even though no reply came.
        QTRY_COMPARE(m_world->bodies("/api/sh/API_Offline_number").size(), 1);
    }
};

// QTEST_MAIN makes a QApplication here, since the console is a widget.
QTEST_MAIN(TestMerchantConsole)
#include "tst_merchantconsole.moc"
