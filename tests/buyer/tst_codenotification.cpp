// An arriving code announces itself on the desktop: the receive page against the emulator, a
// private session bus and a stand-in notification service on it that records what it gets.
#include "BuyerFixture.h"
#include "session/SettingsStore.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "buyer/compact/BuyerTray.h"
#include "buyer/compact/CompactFeature.h"
#include "platform/SettingsFile.h"
#include "platform/os/DesktopNotifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using namespace vq;
using namespace vq::test;

namespace {

// Well-known bus name and object path of the freedesktop notification interface. The fake service
// registers under both, and the notifier finds the service by them.
const QString kServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString kServicePath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own, with no service files: nothing is started on request, so a
// missing service stays missing.
class PrivateBus final
{
public:
    // Destruction stops the daemon too, so a run that ends before cleanupTestCase still leaves no
    // dbus-daemon process behind.
    ~PrivateBus() { stop(); }

    // Writes a bus config into the temporary directory and launches dbus-daemon on it, then waits
    // up to ten seconds for the address it prints. Returns false if the directory, the config file
    // or the address is missing.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Policy open to all: only this test's processes reach the socket.
        const QStringList lines{
            QStringLiteral("<busconfig>"),
            QStringLiteral("  <type>session</type>"),
            QStringLiteral("  <listen>unix:dir=") + m_dir.path() + QStringLiteral("</listen>"),
            QStringLiteral("  <auth>EXTERNAL</auth>"),
            QStringLiteral("  <policy context='default'>"),
            QStringLiteral("    <allow send_destination='*' eavesdrop='true'/>"),
            QStringLiteral("    <allow eavesdrop='true'/>"),
            QStringLiteral("    <allow own='*'/>"),
            QStringLiteral("  </policy>"),
            QStringLiteral("</busconfig>"),
        };
        file.write(lines.join(QLatin1Char('\n')).toUtf8());
        file.close();
        // --nofork keeps the daemon as this QProcess's own child, so terminate and kill reach it.
        // --print-address=1 makes it write its address as one line on stdout, which is read below.
        m_process.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        // The loop ends once a whole line is readable, after ten seconds, or when the daemon exits
        // early. Each wait is capped at 100 ms so those conditions are checked again.
        const QDeadlineTimer deadline(10000);
        while (
            !m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        // trimmed drops the trailing newline. An empty result means the daemon printed no address,
        // and start reports failure.
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    void stop()
    {
        // Returns at once when the daemon never started or has already stopped, so both
        // cleanupTestCase and the destructor can call stop.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks the daemon to exit and gives it three seconds before killing it. The last wait lets
        // a killed process be reaped.
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    const QString &address() const { return m_address; }

private:
    // Holds the config file and the socket directory. It is destroyed after the destructor body
    // has stopped the daemon.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};

// Arguments of one Notify call, in the order of the interface's signature, kept for the tests to
// inspect.
struct Received
{
    QString appName;
    // 0 asks the service for a new notification rather than a replacement; codeAnnounced expects
    // exactly that.
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    // Milliseconds. The notification spec reserves -1 for the server's default and 0 for never
    // expiring.
    int expireTimeout = 0;
};

} // namespace

// What a desktop's notification service offers, recording every message it is asked to show.
class FakeNotificationService final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Opens a named connection of its own to the given bus. Registration is a separate step, so a
    // case can run with the service absent. If connecting fails, setRegistered(true) returns
    // false.
    explicit FakeNotificationService(const QString &busAddress)
        : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-notifications")))
    { }
    ~FakeNotificationService() override
    {
        // The name is released first, and only then is the connection dropped.
        setRegistered(false);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    // Puts the service on the bus or takes it off. Registering exports this object at the
    // well-known path, with every public slot callable over D-Bus. Unregistering returns the
    // result of releasing the name; cleanup ignores that result, since the case may already have
    // released it.
    bool setRegistered(bool on)
    {
        if (!on) {
            m_bus.unregisterObject(kServicePath);
            return m_bus.unregisterService(kServiceName);
        }
        // Short-circuit order: a disconnected bus registers nothing. If the name is taken but
        // exporting fails, the result is false while the name stays owned.
        return m_bus.isConnected() && m_bus.registerService(kServiceName)
            && m_bus.registerObject(kServicePath, this, QDBusConnection::ExportAllSlots);
    }

    // Connections on the bus, this one included.
    int clients() const
    {
        int count = 0;
        // Unique connection names start with ':' and well-known names do not. Counting them
        // therefore counts connections, including the service's own. value() blocks until the
        // daemon replies.
        for (const QString &name : m_bus.interface()->registeredServiceNames().value())
            count += name.startsWith(QLatin1Char(':')) ? 1 : 0;
        return count;
    }

    // What GetCapabilities reports. init resets it to plain body text, and the markup cases set
    // their own list.
    QStringList capabilities{QStringLiteral("body")};
    QList<Received> received;

public slots:
    // Records the call and emits notified. It returns the new count as the notification id, so the
    // first id is 1 and no id is 0.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        emit notified();
        return uint(received.size());
    }
    QStringList GetCapabilities() { return capabilities; }
    // Non-const reference parameters become extra D-Bus output arguments. Together with the return
    // value, they give the four strings the interface defines.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    // Closing is accepted and ignored.
    void CloseNotification(uint) { }

signals:
    void notified();

private:
    // A peer separate from any connection a notifier opens. That is why clients() sees the service
    // and a notifier as two connections.
    QDBusConnection m_bus;
};

namespace {

// Lines logged by the notifier while a test runs.
QStringList g_notifierLog;
// The handler can be called from whichever thread logs, so the list is guarded. Tests take the
// same lock to clear or read it.
std::mutex g_logMutex;
QtMessageHandler g_previousHandler = nullptr;

// Keeps only messages of the vq.notify category, then always forwards to the previous handler so
// output is still printed.
void recordNotifierLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category) == "vq.notify") {
        std::lock_guard lock(g_logMutex);
        g_notifierLog.append(text);
    }
    g_previousHandler(type, context, text);
}

} // namespace

// The bus and the fake service live for the whole run and are only re-registered per case. The
// fixture, console and notifier are rebuilt for each case in init.
class TestCodeNotification final : public QObject
{
    Q_OBJECT

    PrivateBus m_bus;
    // Members are destroyed in reverse order: notifier, fixture, service, then the bus. So the
    // daemon is the last thing to go.
    std::unique_ptr<FakeNotificationService> m_service;
    BuyerFixture m_fx;
    UserConsole *m_console = nullptr;
    TakenNumberModel *m_model = nullptr;
    // The receive page is handed only a raw pointer to this notifier. cleanup resets it after
    // stopping the fixture.
    std::unique_ptr<DesktopNotifier> m_notifier;

    template <typename T> T *control(const char *name) { return findControl<T>(m_console, name); }

    // Searches the project list for "QQ" and selects the first entry containing "]QQ-价格：". Returns
    // false if the search does not finish within qWaitFor's default timeout, or if no entry
    // matches.
    bool chooseQq()
    {
        auto *combo = control<QComboBox>("收码_项目列表");
        auto *button = control<QPushButton>("项目列表搜索按钮4");
        control<QLineEdit>("项目列表搜索1")->setText(QStringLiteral("QQ"));
        QTest::mouseClick(button, Qt::LeftButton);
        // The search button is disabled while a search runs. Waiting until it is enabled again and
        // the list is filled avoids reading a half-loaded list.
        if (!QTest::qWaitFor([&] { return button->isEnabled() && combo->count() > 0; }))
            return false;
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).contains(QStringLiteral("]QQ-价格："))) {
                combo->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }

    // Sets the quantity and clicks "获取号码", then waits up to ten seconds for the button to come
    // back. True only if the model then holds exactly count rows, so it assumes an empty model
    // beforehand.
    bool take(int count)
    {
        auto *button = control<QPushButton>("获取号码");
        control<QLineEdit>("编辑框_取号_获取数量")->setText(QString::number(count));
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return button->isEnabled(); }, 10000) && m_model->rowCount() == count;
    }

    // The emulator receives an SMS for the row's number and the next poll brings it in.
    bool deliverCode(int row, const QString &code)
    {
        // The SMS goes to the number the platform handed out for that row. matched is false when
        // the emulator knows no such taken number.
        const QString phone = m_model->cell(row, TakenNumberModel::Phone);
        if (!m_fx.sim()
                 .control()
                 .deliverSms(phone, QStringLiteral("【QQ】验证码 ") + code + QStringLiteral("，5分钟内有效"))
                 .matched)
            return false;
        // One explicit poll instead of waiting for the page's timer. The final wait covers the
        // model update arriving after the poll returns.
        if (!m_fx.pollOnce())
            return false;
        return QTest::qWaitFor([&] { return m_model->cell(row, TakenNumberModel::Code) == code; });
    }

    void useNotifier(const QString &address)
    {
        // The address is passed as given: empty, unreachable or the private bus. nowhereToShow
        // depends on that.
        m_notifier = std::make_unique<DesktopNotifier>(address);
        m_console->receivePage()->setNotifier(m_notifier.get());
    }

private slots:
    void initTestCase()
    {
        // QSKIP in initTestCase skips every case of the run.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("needs dbus-daemon");
        QVERIFY2(m_bus.start(), "dbus-daemon gave no address");
        m_service = std::make_unique<FakeNotificationService>(m_bus.address());
        g_previousHandler = qInstallMessageHandler(recordNotifierLog);
    }

    void cleanupTestCase()
    {
        if (g_previousHandler)
            qInstallMessageHandler(g_previousHandler);
        // The service goes first, so it drops its connection while the daemon still runs.
        m_service.reset();
        m_bus.stop();
    }

    void init()
    {
        // Each case starts with the service present, nothing recorded and a clean log. Cases that
        // need it absent unregister it themselves.
        QVERIFY(m_service->setRegistered(true));
        m_service->received.clear();
        // Plain text only by default, so bodies arrive unescaped unless a case asks for markup.
        m_service->capabilities = {QStringLiteral("body")};
        {
            std::lock_guard lock(g_logMutex);
            g_notifierLog.clear();
        }
        QVERIFY(m_fx.start());
        m_console = m_fx.openConsole();
        QVERIFY(m_console);
        m_console->hideAnnouncement();
        m_model = m_console->takenNumbers();
    }

    void cleanup()
    {
        m_fx.stop();
        m_console = nullptr;
        m_notifier.reset();
        m_service->setRegistered(false);
    }

    // The code arrives: one notification from "vq" naming the project, the phone and the code,
    // gone by itself after a few seconds.
    void codeAnnounced()
    {
        useNotifier(m_bus.address());
        QSignalSpy notified(m_service.get(), &FakeNotificationService::notified);
        QSignalSpy routed(m_notifier.get(), &DesktopNotifier::routed);
        // Ticked on a fresh console without any setting having been written.
        QVERIFY(control<QCheckBox>("选择框_来码桌面通知")->isChecked());
        QVERIFY(chooseQq());
        QVERIFY(take(1));
        const QString phone = m_model->cell(0, TakenNumberModel::Phone);
        QVERIFY(deliverCode(0, QStringLiteral("482913")));

        // The signal may already have fired during deliverCode's wait, so an existing emission
        // counts before waiting up to five seconds.
        QVERIFY(notified.count() == 1 || notified.wait(5000));
        QCOMPARE(m_service->received.size(), 1);
        const Received &got = m_service->received.first();
        QCOMPARE(got.appName, QStringLiteral("vq"));
        QCOMPARE(got.summary, QStringLiteral("收到验证码"));
        // Project, the number as taken and the code, one per line. With only the body capability,
        // nothing is escaped.
        QCOMPARE(got.body, QStringLiteral("项目：QQ\n号码：") + phone + QStringLiteral("\n验证码：482913"));
        QCOMPARE(got.replacesId, 0u);
        QVERIFY(got.actions.isEmpty());
        // Positive and at most ten seconds, so the notification expires by itself rather than
        // using the server default or staying up.
        QVERIFY(got.expireTimeout > 0 && got.expireTimeout <= 10000);
        // routed can come after the service has recorded the call, hence QTRY.
        QTRY_COMPARE(routed.count(), 1);
        QCOMPARE(routed.first().first().value<DesktopNotifier::Route>(), DesktopNotifier::Route::Desktop);
    }

    // Unticked, a code comes in silently. The next code, with the option ticked again, is the
    // first and only one the service sees: messages of one connection arrive in order, so an
    // earlier one would have come before it.
    void optionOff()
    {
        useNotifier(m_bus.address());
        QSignalSpy notified(m_service.get(), &FakeNotificationService::notified);
        auto *check = control<QCheckBox>("选择框_来码桌面通知");
        QCOMPARE(check->text(), QStringLiteral("来码桌面通知"));
        // A click rather than setChecked, so the page reacts as it does to the user.
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(!check->isChecked());
        QVERIFY(chooseQq());
        // Two numbers: row 0 gets its code while the option is off, row 1 after it is ticked
        // again.
        QVERIFY(take(2));
        QVERIFY(deliverCode(0, QStringLiteral("111111")));

        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(check->isChecked());
        QVERIFY(deliverCode(1, QStringLiteral("222222")));
        QVERIFY(notified.count() == 1 || notified.wait(5000));
        QCOMPARE(m_service->received.size(), 1);
        QVERIFY(m_service->received.first().body.endsWith(QStringLiteral("验证码：222222")));
    }

    // On by default; turning it off is kept in vq.ini and read back by the next page.
    void optionRemembered()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("vq.ini"));
        // A store on a file of its own in a temporary directory, so the read-back below sees only
        // this case's writes.
        SettingsStore store(path);
        AppContext context = m_fx.context();
        context.settings = &store;
        {
            ReceivePage page(context);
            auto *check = findControl<QCheckBox>(&page, "选择框_来码桌面通知");
            store.flush();
            QCoreApplication::processEvents();
            QVERIFY(check->isChecked());
            QTest::mouseClick(check, Qt::LeftButton);
            QVERIFY(!check->isChecked());
            // Flushed inside the scope, before the page is destroyed. The value is then read
            // through a separate SettingsFile, so it must really be on disk.
            store.flush();
        }
        // Section "收码", key "来码桌面通知": "0" when unticked, "1" when ticked.
        QCOMPARE(SettingsFile(path).read(QStringLiteral("收码"), QStringLiteral("来码桌面通知")),
            QStringLiteral("0"));
        {
            ReceivePage page(context);
            auto *check = findControl<QCheckBox>(&page, "选择框_来码桌面通知");
            // QTRY because the second page may apply the stored value after it is constructed.
            QTRY_VERIFY(!check->isChecked());
            QTest::mouseClick(check, Qt::LeftButton);
            store.flush();
        }
        QCOMPARE(SettingsFile(path).read(QStringLiteral("收码"), QStringLiteral("来码桌面通知")),
            QStringLiteral("1"));
    }

    // Three ways to have nowhere to show: an empty address, a socket path that does not exist, and
    // the private bus without the service. "private" is replaced by the bus's real address, which
    // is known only at run time.
    void nowhereToShow_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("serviceRuns");
        QTest::newRow("no session bus") << QString() << true;
        QTest::newRow("bus cannot be reached")
            << QStringLiteral("unix:path=/nonexistent/vq-test-bus") << true;
        QTest::newRow("no notification service") << QStringLiteral("private") << false;
    }
    // With no bus or no service (and no tray offscreen) codes still show in their rows, nothing
    // reaches the service, and the log says so once, not once per code.
    void nowhereToShow()
    {
        QFETCH(QString, address);
        QFETCH(bool, serviceRuns);
        if (!serviceRuns)
            QVERIFY(m_service->setRegistered(false));
        // With no service, the private bus still connects, but nothing owns the notification name.
        useNotifier(address == QStringLiteral("private") ? m_bus.address() : address);
        QSignalSpy routed(m_notifier.get(), &DesktopNotifier::routed);
        QVERIFY(chooseQq());
        QVERIFY(take(3));
        const QStringList codes{QStringLiteral("300001"), QStringLiteral("300002"), QStringLiteral("300003")};
        for (int row = 0; row < codes.size(); ++row)
            QVERIFY(deliverCode(row, codes[row]));

        // Every code is still routed, once each, even though none is shown.
        QTRY_COMPARE(routed.count(), 3);
        for (const QList<QVariant> &route : routed)
            QCOMPARE(route.first().value<DesktopNotifier::Route>(), DesktopNotifier::Route::Nowhere);
        QVERIFY(m_service->received.isEmpty());
        std::lock_guard lock(g_logMutex);
        // One line for three codes: unavailability is logged once per notifier, not once per code.
        QCOMPARE(g_notifierLog.size(), 1);
        QVERIFY(g_notifierLog.first().startsWith(QStringLiteral("desktop notifications unavailable")));
    }

    // No notification service but a tray: the balloon shows on the buyer's tray icon, never
    // on a second icon of the notifier's own. Without the buyer's icon the notifier's own
    // carries it, and gives way again when the buyer's icon comes back.
    void balloonOnTheBuyersTray()
    {
        QVERIFY(m_service->setRegistered(false));
        BuyerTray *tray = m_console->compact()->tray();
        // Both availability checks are replaced so that a tray counts as present on the offscreen
        // platform.
        tray->setAvailabilityCheck([] { return true; });
        QVERIFY(tray->icon());
        // Built by hand rather than with useNotifier, because its tray check has to be set before
        // it is attached to the page.
        m_notifier = std::make_unique<DesktopNotifier>(m_bus.address());
        m_notifier->setTrayAvailabilityCheck([] { return true; });
        m_console->receivePage()->setNotifier(m_notifier.get());
        QSignalSpy routed(m_notifier.get(), &DesktopNotifier::routed);
        // Counts the tray icons parented to the notifier, that is, icons it created itself.
        const auto ownIcons = [this] { return m_notifier->findChildren<QSystemTrayIcon *>().size(); };
        QVERIFY(chooseQq());
        QVERIFY(take(2));

        QVERIFY(deliverCode(0, QStringLiteral("510001")));
        QTRY_COMPARE(routed.count(), 1);
        QCOMPARE(routed.takeFirst().first().value<DesktopNotifier::Route>(), DesktopNotifier::Route::Tray);
        QCOMPARE(m_notifier->trayIcon(), tray->icon());
        QCOMPARE(ownIcons(), 0);

        // With the buyer's icon gone, the next code makes the notifier create one of its own.
        tray->setAvailabilityCheck([] { return false; });
        QVERIFY(!tray->icon());
        QVERIFY(deliverCode(1, QStringLiteral("510002")));
        QTRY_COMPARE(routed.count(), 1);
        QCOMPARE(routed.takeFirst().first().value<DesktopNotifier::Route>(), DesktopNotifier::Route::Tray);
        QCOMPARE(ownIcons(), 1);
        QVERIFY(m_notifier->trayIcon());

        // No code is needed for this: once the buyer's icon returns, the notifier's own icon is
        // gone and it points at the buyer's again.
        tray->setAvailabilityCheck([] { return true; });
        QVERIFY(tray->icon());
        QCOMPARE(ownIcons(), 0);
        QCOMPARE(m_notifier->trayIcon(), tray->icon());
        QVERIFY(m_service->received.isEmpty());
    }

    // A service that starts after the first code shows the next one; its capabilities are asked anew.
    void serviceStartedLater()
    {
        QVERIFY(m_service->setRegistered(false));
        // Not attached to any page; notify is called directly.
        DesktopNotifier notifier(m_bus.address());
        QSignalSpy routed(&notifier, &DesktopNotifier::routed);
        // First call with the name unregistered, so it is routed Nowhere.
        notifier.notify(QStringLiteral("收到验证码"), QStringLiteral("first"));
        QTRY_COMPARE(routed.count(), 1);
        QCOMPARE(routed.takeFirst().first().value<DesktopNotifier::Route>(), DesktopNotifier::Route::Nowhere);

        // Capabilities change only after the first call. A notifier reusing its earlier answer
        // would send the body unescaped.
        m_service->capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
        QVERIFY(m_service->setRegistered(true));
        notifier.notify(QStringLiteral("收到验证码"), QStringLiteral("second & <last>"));
        QTRY_COMPARE(routed.count(), 1);
        QCOMPARE(routed.takeFirst().first().value<DesktopNotifier::Route>(), DesktopNotifier::Route::Desktop);
        QCOMPARE(m_service->received.size(), 1);
        // &, < and > become entities once the service reports body-markup.
        QCOMPARE(m_service->received.first().body, QStringLiteral("second &amp; &lt;last&gt;"));
    }

    void bodyMarkup_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("expected");
        // The plain-text service gets the text unchanged. The markup service gets entities, with
        // the newline kept.
        QTest::newRow("plain text service")
            << QStringList{QStringLiteral("body")} << QStringLiteral("A&B <c>\n2");
        QTest::newRow("markup service") << QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                        << QStringLiteral("A&amp;B &lt;c&gt;\n2");
    }
    // A project name is text wherever the service reads markup.
    void bodyMarkup()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, expected);
        m_service->capabilities = capabilities;
        // A fresh notifier per row, so it asks for this row's capabilities.
        DesktopNotifier notifier(m_bus.address());
        QSignalSpy notified(m_service.get(), &FakeNotificationService::notified);
        notifier.notify(QStringLiteral("收到验证码"), QStringLiteral("A&B <c>\n2"));
        // Nothing was sent before the spy existed, so waiting alone is enough.
        QVERIFY(notified.wait(5000));
        QCOMPARE(m_service->received.first().body, expected);
    }

    // Closed while still joining the bus: its connection is not left behind, and the message it
    // held is not sent by anyone later.
    void closedWhileJoining()
    {
        // Before the test, only the fake service's own connection is on the bus.
        QTRY_COMPARE(m_service->clients(), 1);
        QSignalSpy notified(m_service.get(), &FakeNotificationService::notified);
        {
            // Destroyed right after notify, while its connection may still be forming.
            DesktopNotifier notifier(m_bus.address());
            notifier.notify(QStringLiteral("收到验证码"), QStringLiteral("gone"));
        }
        // Back to one: the destroyed notifier's connection has left the bus.
        QTRY_COMPARE(m_service->clients(), 1);
        DesktopNotifier notifier(m_bus.address());
        notifier.notify(QStringLiteral("收到验证码"), QStringLiteral("kept"));
        QVERIFY(notified.wait(5000));
        // The service and the living notifier. "gone" must be missing from what was received, even
        // after this wait.
        QCOMPARE(m_service->clients(), 2);
        QCOMPARE(m_service->received.size(), 1);
        QCOMPARE(m_service->received.first().body, QStringLiteral("kept"));
    }
};

// Creates the application object and runs each private slot as a test, with init and cleanup
// around every case.
QTEST_MAIN(TestCodeNotification)
#include "tst_codenotification.moc"
