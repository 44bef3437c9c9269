// The merchant console against the platform emulator and the modem simulator: version
// check, detection and the simulator link, SMS forwarding, counters, status bar, and the
// offline report on the way out.
#include "ConsoleTestWorld.h"
#include "app/SessionState.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/bridge/LogBox.h"
#include "merchant/bridge/LogView.h"
#include "merchant/bridge/MerchantBalanceLoop.h"
#include "merchant/bridge/MerchantConsole.h"
#include "merchant/bridge/MerchantPipeline.h"
#include "merchant/bridge/ModemBridges.h"
#include "merchant/bridge/UploadPage.h"
#include "merchant/bridge/UploadTableModel.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "platform/UrlEncoding.h"
#include "platform/os/ProgramLocator.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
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
using vq::test::OwnProcessesLocator;
using vq::test::ModemSimProcess;
using vq::test::PlatformWorld;

namespace {

// Programs "running" as the test says.
class StaticLocator final : public ProgramLocator
{
public:
    explicit StaticLocator(QList<QPair<QString, QString>> running)
        : m_running(std::move(running))
    { }
    QList<Process> processes() const override
    {
        QList<Process> list;
        for (qsizetype i = 0; i < m_running.size(); ++i)
            list.append(Process{qint64(100 + i), m_running.at(i).first, Kind::Native});
        return list;
    }
    QString imagePath(qint64 pid) const override { return m_running.value(pid - 100).second; }
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }

private:
    QList<QPair<QString, QString>> m_running;
};

class StaticSource final : public DeviceSource
{
public:
    explicit StaticSource(DeviceReading reading)
        : m_reading(std::move(reading))
    { }
    DeviceReading read(std::stop_token) override { return m_reading; }

private:
    DeviceReading m_reading;
};

// Stands in for the database bridge: its start-up prepares the table and starts the number
// sync over a fixed device list, as the real one does with the program's device table.
class DeviceListBridge final : public ModemDatabaseBridge
{
public:
    explicit DeviceListBridge(DeviceReading reading)
        : m_reading(std::move(reading))
    { }
    QString openModemDatabases(ModemProgram, std::stop_token) override { return QStringLiteral("1"); }
    void start(ModemProgram, BridgeHost &host, std::stop_token) override
    {
        host.prepareUploadTable(m_reading.count);
        host.startNumberSync(std::make_shared<StaticSource>(m_reading));
        host.log().append(QStringLiteral("本地数据库检测方式"));
    }

private:
    DeviceReading m_reading;
};

QString logText(MerchantConsole *console)
{
    return console->pipeline().log().text();
}

int logCount(MerchantConsole *console, const QString &line)
{
    return int(logText(console).split(QStringLiteral("\r\n")).count(line));
}

void activate(MerchantConsole *console)
{
    console->show();
    console->activateWindow();
    QApplication::setActiveWindow(console);
}

const QString kXinKuKa = QStringLiteral("新酷卡.exe");

} // namespace

class TestMerchantConsole final : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlatformWorld> m_world;
    std::unique_ptr<ManualClock> m_clock; // for the tests that drive time themselves
    QPointer<MerchantConsole> m_console;

    MerchantConsole *openConsole(MerchantConsoleOptions options)
    {
        m_console = new MerchantConsole(m_world->context(), std::move(options));
        activate(m_console);
        return m_console;
    }

    // A console whose detection finds 新酷卡 with three slots: a, no number, b.
    MerchantConsole *openWithDevices(const QString &a, const QString &b)
    {
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(
            QList<QPair<QString, QString>>{{kXinKuKa, QStringLiteral("/opt/xk/新酷卡.exe")}});
        options.database = std::make_shared<DeviceListBridge>(DeviceReading{
            3, {{QStringLiteral("1"), a}, {QStringLiteral("2"), QString()}, {QStringLiteral("3"), b}}});
        return openConsole(std::move(options));
    }

    void closeConsole()
    {
        if (!m_console)
            return;
        m_console->close();
        QTRY_VERIFY(m_console.isNull());
    }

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
    void init()
    {
        Shutdown::resetForTesting();
        BridgeState::resetForTesting();
        m_world = std::make_unique<PlatformWorld>();
        QVERIFY(m_world->start());
    }
    void cleanup()
    {
        closeConsole();
        Clock::setInstance(nullptr);
        m_clock.reset();
        m_world.reset();
    }

    void versionCheck_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message"); // empty: the console stays
        QTest::addColumn<bool>("opensDownloadPage");
        QTest::newRow("current") << QByteArray("1.3") << QString() << false;
        QTest::newRow("line end counts as outdated")
            << QByteArray("1.3\r\n") << QStringLiteral("现用版本不是最新版本，软件已经更新，请重新下载")
            << true;
        QTest::newRow("outdated") << QByteArray("1.2")
                                  << QStringLiteral("现用版本不是最新版本，软件已经更新，请重新下载") << true;
        QTest::newRow("empty") << QByteArray() << QStringLiteral("服务器连接失败") << false;
    }
    void versionCheck()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(bool, opensDownloadPage);
        m_world->platform().control().setTextFile(QStringLiteral("/kashangbanben.txt"), file);
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        QCOMPARE(console->windowTitle(), SessionState::current().consoleTitle + QStringLiteral("商户端"));
        QCOMPARE(console->size(), QSize(891, 600));
        if (message.isEmpty()) {
            // The announcement comes first, in blue, its spaces turned into paragraph breaks.
            QString announcement = SessionState::current().announcement;
            announcement.replace(QLatin1Char(' '), QStringLiteral("\r\n\r\n"));
            QTRY_VERIFY(logText(console).startsWith(announcement + QStringLiteral("\r\n")));
            QTRY_VERIFY(!console->pipeline().log().shownLines().isEmpty());
            QCOMPARE(console->pipeline().log().shownLines().first().rgb, LogBox::kBlue);
            QVERIFY(m_world->prompts().texts(QStringLiteral("information")).isEmpty());
            return;
        }
        QTRY_VERIFY(m_console.isNull());
        QCOMPARE(m_world->prompts().texts(QStringLiteral("information")), QStringList{message});
        QCOMPARE(m_world->prompts().count(QStringLiteral("url")), opensDownloadPage ? 1 : 0);
        QCOMPARE(m_world->prompts().count(QStringLiteral("okCancel")), 0); // no question on this way out
        // The way out reports the (empty) number list offline.
        QCOMPARE(m_world->bodies("/api/sh/API_Offline_number").size(), 1);
        QCOMPARE(m_world->bodies("/api/user/balance").size(), 0); // never got as far as the balance loop
    }

    // The simulator copied as "模拟上线.exe" is detected, greeted once, and its SMS reach the
    // platform; a device list carrying an SMS in the same message is ignored.
    void simulatorLink()
    {
        QTemporaryDir folder;
        ModemSimProcess modem;
        QVERIFY(modem.start(folder.path(), QStringLiteral("模拟上线.exe")));
        const QString phone = m_world->takeNumberAsBuyer(QStringLiteral("13800130005"));
        QCOMPARE(phone, QStringLiteral("13800130005"));

        MerchantConsoleOptions options;
        options.socketPort = modem.port();
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{modem.pid()});
        MerchantConsole *console = openConsole(options);
        QTRY_COMPARE(logCount(console, QStringLiteral("模拟链接成功")), 1);
        QVERIFY(modem.waitFor(QStringLiteral("greeting 模拟上线")));
        // The balance loop runs: its first refresh went out.
        QTRY_VERIFY(!m_world->bodies("/api/user/balance").isEmpty());

        const QString content = QStringLiteral("【VQ】验证码 5678 & a=b+c 100%");
        modem.command(QStringLiteral("sms 3 ") + phone + QLatin1Char(' ') + content);
        const QString line = QStringLiteral("[匹配成功]手机号:") + phone + QStringLiteral(",短信:") + content;
        QTRY_COMPARE(logCount(console, line), 1);
        const QList<QByteArray> uploads = m_world->bodies("/api/sh/API_SMS_upload");
        QCOMPARE(uploads.size(), 1);
        const QByteArray expectedStart
            = "iphone=" + phone.toLatin1() + "&content=" + urlEncodeUtf8(content).toLatin1() + "&token=";
        QVERIFY(uploads.first().startsWith(expectedStart));
        QCOMPARE(PlatformWorld::field(uploads.first(), QStringLiteral("content")), content);

        // One message with a device list and an SMS: ignored as a whole.
        modem.command(QStringLiteral("rawtext +DEVICES:1┇COM1:") + phone + QStringLiteral("+NEW_SMS:1┇")
            + phone + QStringLiteral("┇t┇1┇ignore me"));
        QVERIFY(modem.waitFor(QStringLiteral("> ok")));
        QTest::qWait(300);
        modem.command(QStringLiteral("sms 1 13800130006 second"));
        QTRY_COMPARE(logCount(console, QStringLiteral("[匹配失败]手机号:13800130006,短信:second")), 1);
        QCOMPARE(m_world->bodies("/api/sh/API_SMS_upload").size(), 2);
        QVERIFY(!logText(console).contains(QStringLiteral("ignore me")));

        QCOMPARE(modem.count(QStringLiteral("greeting 模拟上线")), 1); // once per connect, nothing else
        QCOMPARE(logCount(console, QStringLiteral("模拟链接成功")), 1);
    }

    void simulatorNotListening()
    {
        QTemporaryDir folder;
        ModemSimProcess modem;
        QVERIFY(modem.start(folder.path(), QStringLiteral("模拟上线.exe")));
        ModemSimProcess other; // only to find a port nobody listens on afterwards
        QVERIFY(other.start(folder.path(), QStringLiteral("spare")));
        const quint16 deadPort = other.port();
        other.stop();

        MerchantConsoleOptions options;
        options.socketPort = deadPort;
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{modem.pid()});
        MerchantConsole *console = openConsole(options);
        QTRY_COMPARE(logCount(console, QStringLiteral("模拟链接失败，请打开模拟后开始操作")), 1);
        QCOMPARE(modem.count(QStringLiteral("greeting 模拟上线")), 0);
        QCOMPARE(modem.count(QStringLiteral("client connected (1)")), 0);
    }

    // When 酷网通 closes the connection, one reconnection is tried; a failed one is the last.
    void kuWangTongReconnectsOnce()
    {
        QTemporaryDir folder;
        ModemSimProcess modem;
        QVERIFY(modem.start(folder.path(), QStringLiteral("kwt-stand-in")));
        MerchantConsoleOptions options;
        options.socketPort = modem.port();
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        const QString ok = QStringLiteral("酷网通监听短信链接成功");
        const QString failed = QStringLiteral("酷网通监听短信链接失败，请打开酷网通后开始操作");

        console->pipeline().connectSocket(SocketMode::KuWangTong);
        QTRY_COMPARE(logCount(console, ok), 1);
        QVERIFY(modem.waitFor(QStringLiteral("client connected (1)")));

        // 酷网通's own form of a new-SMS message.
        modem.command(QStringLiteral("rawtext NEW_SMS┇13800130007┇t┇1┇plain form"));
        QTRY_COMPARE(logCount(console, QStringLiteral("[匹配失败]手机号:13800130007,短信:plain form")), 1);

        modem.command(QStringLiteral("close")); // the program drops the connection but still listens
        QTRY_COMPARE(logCount(console, ok), 2);
        QVERIFY(modem.waitFor(QStringLiteral("client connected (1)"), 2));

        modem.command(QStringLiteral("quit")); // the program ends
        QTRY_COMPARE(logCount(console, failed), 1);
        QTest::qWait(500);
        QCOMPARE(logCount(console, failed), 1);
        QCOMPARE(logCount(console, ok), 2);
    }

    // Rows from the bridge's devices; counters; the offline report when the close is confirmed.
    void countersAndOfflineReport()
    {
        const QString a = QStringLiteral("13800130001");
        const QString b = QStringLiteral("13800130002");
        MerchantConsole *console = openWithDevices(a, b);
        UploadTableModel &table = console->pipeline().uploadTable();
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(table.phones(), (QStringList{a, QString(), b}));
        QTRY_COMPARE(table.row(2).region, QStringLiteral("+86"));
        QVERIFY(!table.row(0).time.isEmpty());
        QCOMPARE(PlatformWorld::field(
                     m_world->bodies("/api/sh/API_Merchant_number").first(), QStringLiteral("iphone")),
            a + QLatin1Char(',') + b + QLatin1Char(','));
        QVERIFY(logText(console).contains(QStringLiteral("开始链接新酷卡\r\n")));

        auto *local = console->findChild<QLineEdit *>(QStringLiteral("本机在线数量"));
        auto *total = console->findChild<QLineEdit *>(QStringLiteral("总共在线数量"));
        auto *apiTotal = console->findChild<QLineEdit *>(QStringLiteral("总共在线数量1"));
        QCOMPARE(local->text(), QStringLiteral("*"));
        QCOMPARE(total->text(), QStringLiteral("*"));
        QTest::mouseClick(local, Qt::LeftButton);
        QCOMPARE(local->text(), QStringLiteral("2"));
        QCOMPARE(m_world->prompts().last(QStringLiteral("balloon")), QStringLiteral("本机在线数量更新成功"));

        QTest::mouseClick(total, Qt::LeftButton);
        QTRY_COMPARE(
            m_world->prompts().last(QStringLiteral("balloon")), QStringLiteral("所有在线数量更新成功"));
        QCOMPARE(total->text(), QStringLiteral("2")); // the upload made these two the online set
        m_world->platform().control().setFault("/api/sh/pc_ka_sl", {sim::FaultKind::Close, 0, 1});
        QTest::mouseClick(total, Qt::LeftButton);
        QTRY_COMPARE(
            m_world->prompts().last(QStringLiteral("balloon")), QStringLiteral("所有在线数量更新失败"));
        QCOMPARE(total->text(), QStringLiteral("2"));
        QTest::mousePress(apiTotal, Qt::LeftButton);
        QTRY_COMPARE(apiTotal->text(), QStringLiteral("2"));

        // What a bridge reads from the program goes through the same forwarding.
        QCOMPARE(m_world->takeNumberAsBuyer(a), a);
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
        QCOMPARE(m_world->bodies("/api/sh/API_Offline_number").size(), 0);
        console->close();
        QTRY_VERIFY(m_console.isNull());
        QCOMPARE(m_world->prompts().texts(QStringLiteral("okCancel")),
            QStringList(2, QStringLiteral("退出卡端？？")));
        const QList<QByteArray> offline = m_world->bodies("/api/sh/API_Offline_number");
        QCOMPARE(offline.size(), 1);
        QCOMPARE(PlatformWorld::field(offline.first(), QStringLiteral("iphone")),
            QLatin1Char(',') + a + QStringLiteral(",,") + b);
        // No number upload came after the offline report.
        const auto journal = m_world->platform().journal().entries();
        QCOMPARE(journal.last().path, QByteArray("/api/sh/API_Offline_number"));
    }

    // The balance loop, the status bar parts and a click on the status bar.
    void statusBar()
    {
        m_clock = std::make_unique<ManualClock>();
        ManualClock &clock = *m_clock;
        Clock::setInstance(&clock);
        m_world->platform().store().transaction([&] {
            m_world->platform().store().exec("UPDATE accounts SET balance = 4321 WHERE username = 'shop'");
        });
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        MerchantConsole *console = openConsole(options);
        QSignalSpy checked(console, &MerchantConsole::versionChecked);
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
        QCOMPARE(console->statusPart(MerchantConsole::Balance)->width(), 80);

        // The balance loop stores and shows the platform's balance...
        QTRY_COMPARE(console->statusPart(MerchantConsole::Balance)->text(), QStringLiteral("43.21"));
        QCOMPARE(SessionState::current().balance, QStringLiteral("43.21"));

        // ...uptime ticks every second...
        QCOMPARE(console->uptimeSeconds(), 0);
        clock.advance(MerchantConsole::kUptimeTickMs);
        QTRY_COMPARE(console->statusPart(MerchantConsole::Uptime)->text(), QStringLiteral("0天0小时0分1秒"));

        // ...and the balance is asked again 20 s later.
        const int refreshes = int(m_world->bodies("/api/user/balance").size());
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
        QCOMPARE(m_world->prompts().last(QStringLiteral("balloon")), QString());
    }

    void uptimeText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << QStringLiteral("0天0小时0分0秒");
        QTest::newRow("3725") << qint64(3725) << QStringLiteral("0天1小时2分5秒");
        QTest::newRow("90061") << qint64(90061) << QStringLiteral("1天1小时1分1秒");
        QTest::newRow("a day less a second") << qint64(86399) << QStringLiteral("0天23小时59分59秒");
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
        auto *pages = console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        QStringList titles;
        for (int i = 0; i < pages->count(); ++i)
            titles.append(pages->tabText(i));
        QCOMPARE(titles,
            (QStringList{QStringLiteral("上传号码"), QStringLiteral("项目列表"), QStringLiteral("专属列表"),
                QStringLiteral("记录查询"), QStringLiteral("提现明细"), QStringLiteral("缺卡需求"),
                QStringLiteral("卡密转换"), QStringLiteral("API链接")}));
        QStringList menus;
        for (QAction *action : console->menuBar()->actions())
            menus.append(action->text());
        QCOMPARE(menus,
            (QStringList{QStringLiteral("  首页  "), QStringLiteral("  项目管理  "),
                QStringLiteral("  缺卡对接  "), QStringLiteral("  记录明细  "),
                QStringLiteral("  对接设置  "), QStringLiteral("  安全设置  ")}));
        console->findChild<QAction *>(QStringLiteral("项目大厅"))->trigger();
        QCOMPARE(pages->currentIndex(), int(MerchantConsole::Projects));
        console->findChild<QAction *>(QStringLiteral("卡密转换"))->trigger();
        QCOMPARE(pages->currentIndex(), int(MerchantConsole::CardSecrets));
        QVERIFY(!console->findChild<QAction *>(QStringLiteral("修改提现姓名"))->isVisible());
        QVERIFY(!console->findChild<QAction *>(QStringLiteral("缺卡需求"))->isVisible());
        QCOMPARE(console->intermediaryMenu()->title(), QStringLiteral("中介"));
        QTest::mouseClick(
            console->findChild<QPushButton *>(QStringLiteral("超级按钮_收短信9")), Qt::LeftButton);
        QCOMPARE(pages->currentIndex(), int(MerchantConsole::ApiLinks));
        console->findChild<QAction *>(QStringLiteral("上传号码"))->trigger();

        // The group under the tables follows the tab.
        auto *tables = console->findChild<QTabWidget *>(QStringLiteral("高级选择夹1"));
        auto *software = console->findChild<QGroupBox *>(QStringLiteral("分组框_软件上卡"));
        auto *api = console->findChild<QGroupBox *>(QStringLiteral("分组框_API上卡"));
        QCOMPARE(software->title(), QStringLiteral("上卡设置"));
        QVERIFY(software->isVisible() && !api->isVisible());
        tables->setCurrentIndex(1);
        QVERIFY(!software->isVisible() && api->isVisible());
        tables->setCurrentIndex(0);
        QVERIFY(software->isVisible() && !api->isVisible());
        auto *view = console->findChild<QTableView *>(QStringLiteral("上传号码总表"));
        QCOMPARE(view->columnWidth(0), 90);
        QCOMPARE(view->columnWidth(1), 150);
        QCOMPARE(view->columnWidth(2), 100);
        QVERIFY(view->isColumnHidden(3));

        // The log shows its lines in "宋体" 9 pt, orange unless told otherwise.
        QTRY_VERIFY(logText(console).contains(QStringLiteral("没有检测到")));
        auto *log = console->findChild<QTextEdit *>(QStringLiteral("日志框"));
        QTRY_VERIFY(log->toPlainText().contains(QStringLiteral("没有检测到新酷卡")));
        const QTextBlock last = log->document()->lastBlock();
        const QTextCharFormat format = last.begin().fragment().charFormat();
        QCOMPARE(format.fontFamilies().toStringList().first(), QStringLiteral("宋体"));
        QCOMPARE(format.fontPointSize(), 9.0);
        QCOMPARE(format.foreground().color(), QColor(255, 128, 0));
        QCOMPARE(log->document()->firstBlock().begin().fragment().charFormat().foreground().color(),
            QColor(0, 0, 255));

        // "开始读卡" runs the detection again.
        QTest::mouseClick(
            console->findChild<QPushButton *>(QStringLiteral("软件上卡_开始读卡")), Qt::LeftButton);
        QTRY_COMPARE(
            logCount(console, QStringLiteral("没有检测到新酷卡、酷网通、酷卡、钉钉摩卡、嘻唰唰等软件")), 2);
    }

    // A program-wide quit (SIGTERM and the like) closes the console without the question
    // and still reports the numbers offline.
    void quitClosesWithoutAsking()
    {
        MerchantConsole *console
            = openWithDevices(QStringLiteral("13800130001"), QStringLiteral("13800130002"));
        QTRY_COMPARE(console->pipeline().uploadTable().numberCount(), 2);
        // What QCoreApplication::quit() sends when the event loop runs.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QTRY_VERIFY(m_console.isNull());
        QCOMPARE(m_world->prompts().count(QStringLiteral("okCancel")), 0);
        const QList<QByteArray> offline = m_world->bodies("/api/sh/API_Offline_number");
        QCOMPARE(offline.size(), 1);
        QCOMPARE(PlatformWorld::field(offline.first(), QStringLiteral("iphone")),
            QStringLiteral(",13800130001,,13800130002"));
    }

    // A platform that never answers the offline report does not hold the exit for long.
    void exitWaitIsBounded()
    {
        MerchantConsoleOptions options;
        options.locator = std::make_shared<StaticLocator>(QList<QPair<QString, QString>>{});
        options.offlineReportWaitMs = 300;
        MerchantConsole *console = openConsole(options);
        QSignalSpy checked(console, &MerchantConsole::versionChecked);
        QTRY_COMPARE(checked.count(), 1);
        m_world->platform().control().setFault("/api/sh/API_Offline_number", {sim::FaultKind::Hang, 0, 0});
        QElapsedTimer timer;
        timer.start();
        console->close();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QTRY_VERIFY(m_console.isNull());
        QTRY_COMPARE(m_world->bodies("/api/sh/API_Offline_number").size(), 1);
    }
};

QTEST_MAIN(TestMerchantConsole)
#include "tst_merchantconsole.moc"
