/*
 * Checks start-up behaviour: the splash window's timed close under a manual clock, how
 * ServerAddress builds base and file URLs, how ClientConfig reads command-line options and merges
 * a saved INI file with overrides, how the reply limit is read and bounded from the INI, and how
 * Skin clamps skin numbers and chooses colours and style sheets. The splash test installs a
 * ManualClock as the process-wide Clock instance and must reset it afterwards. Each *_data
 * function feeds the test slot of the same name through QTest's data tables.
 */
#include "session/ClientConfig.h"
#include "session/ServerAddress.h"
#include "app/SplashWindow.h"
#include "platform/Clock.h"
#include "ui/Skin.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vq;

class TestStartup final : public QObject
{
    Q_OBJECT
private slots:
    // Checks the boundary on the manual clock: one millisecond before SplashWindow::kDelayMs
    // nothing has finished, and the last millisecond brings exactly one finished signal and then
    // the window's deletion, which the test never does itself.
    void splashWaitsAboutASecond()
    {
        ManualClock clock;
        Clock::setInstance(&clock);
        auto *splash = new SplashWindow;
        // QPointer turns null when the window is destroyed, so the deletion can be observed
        // without touching a dangling pointer.
        QPointer<SplashWindow> guard(splash);
        QSignalSpy finished(splash, &SplashWindow::finished);
        splash->show();
        QCOMPARE(splash->windowTitle(), QStringLiteral("检测文件···"));
        QCOMPARE(splash->findChild<QLabel *>(QStringLiteral("加载进度"))->text(), QStringLiteral("加载完成，等待载入"));

        clock.advance(SplashWindow::kDelayMs - 1);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        // The window still handles events while it waits.
        QTest::mouseClick(splash, Qt::LeftButton);
        QVERIFY(splash->isVisible());

        clock.advance(1);
        QTRY_COMPARE(finished.count(), 1);
        QTRY_VERIFY(guard.isNull());
        // The global clock must not keep pointing at this stack-local ManualClock after the test
        // returns.
        Clock::setInstance(nullptr);
    }

    // An empty port leaves the ":port" part out of the URL, and https only switches the scheme.
    void serverAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("baseUrl");
        QTest::newRow("defaults") << QStringLiteral("example.com") << QString() << false
                                  << QStringLiteral("http://example.com");
        QTest::newRow("port") << QStringLiteral("127.0.0.1") << QStringLiteral("8080") << false
                              << QStringLiteral("http://127.0.0.1:8080");
        QTest::newRow("https") << QStringLiteral("example.com") << QStringLiteral("8443") << true
                               << QStringLiteral("https://example.com:8443");
    }
    void serverAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, https);
        QFETCH(QString, baseUrl);
        ServerAddress::set(host, port, https);
        QCOMPARE(ServerAddress::baseUrl(), baseUrl);
        QCOMPARE(ServerAddress::textFileUrl(QStringLiteral("/banben.txt")), baseUrl + QStringLiteral("/banben.txt"));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("https");
        QTest::newRow("defaults") << QStringList{} << true << QStringLiteral("127.0.0.1") << QStringLiteral("8080")
                                  << false;
        QTest::newRow("host and port") << QStringList{QStringLiteral("--server"), QStringLiteral("10.0.0.5:9000")}
                                       << true << QStringLiteral("10.0.0.5") << QStringLiteral("9000") << false;
        QTest::newRow("host only, https") << QStringList{QStringLiteral("--server=vq.example"), QStringLiteral("--https")}
                                          << true << QStringLiteral("vq.example") << QString() << true;
        QTest::newRow("bad port") << QStringList{QStringLiteral("--server"), QStringLiteral("h:99999")} << false
                                  << QString() << QString() << false;
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--frob")} << false << QString() << QString()
                                        << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, https);
        ClientConfig config;
        QString error;
        QString help;
        bool helpRequested = false;
        // "vq" is put first, in argv[0]'s place, ahead of the options under test.
        QCOMPARE(ClientConfig::fromArguments(QStringList{QStringLiteral("vq")} + args, config, error, helpRequested, help),
                 ok);
        // The help text is filled on failure as well, so it is checked before the early return.
        QVERIFY(help.contains(QStringLiteral("--server")));
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(config.host, host);
        QCOMPARE(config.port, port);
        QCOMPARE(config.useHttps, https);
    }

    // A file written by save() is read through --config, and --https on the same command line
    // applies on top. The cleared port comes back empty instead of 8080, so an empty value in the
    // file counts as set.
    void configFileThenOverride()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("client.ini"));
        ClientConfig saved;
        saved.host = QStringLiteral("platform.example");
        saved.port.clear();
        saved.modemDbPassword = QStringLiteral("other");
        saved.save(path);
        ClientConfig config;
        QString error, help;
        bool helpRequested = false;
        QVERIFY(ClientConfig::fromArguments({QStringLiteral("vq"), QStringLiteral("--config"), path,
                                             QStringLiteral("--https")},
                                            config, error, helpRequested, help));
        QCOMPARE(config.host, QStringLiteral("platform.example"));
        QCOMPARE(config.port, QString());
        QCOMPARE(config.modemDbPassword, QStringLiteral("other"));
        QVERIFY(config.useHttps);
        // Keys the file lacks keep their defaults.
        QCOMPARE(ClientConfig::load(dir.filePath(QStringLiteral("missing.ini"))).modemDbPassword,
                 QStringLiteral("qv5827"));
    }

    // Missing, zero and non-numeric values all give 16 MiB, while 1 and 64 are kept as written.
    // Anything above ClientConfig::kMaxReplyMiB is cut down to that ceiling.
    void replyLimitSetting_data()
    {
        QTest::addColumn<QString>("written"); // empty: the key is missing
        QTest::addColumn<int>("mib");
        QTest::newRow("missing") << QString() << 16;
        QTest::newRow("raised") << QStringLiteral("64") << 64;
        QTest::newRow("lowered") << QStringLiteral("1") << 1;
        QTest::newRow("zero") << QStringLiteral("0") << 16;
        QTest::newRow("not a number") << QStringLiteral("lots") << 16;
        QTest::newRow("beyond the ceiling") << QStringLiteral("999999") << ClientConfig::kMaxReplyMiB;
    }
    void replyLimitSetting()
    {
        QFETCH(QString, written);
        QFETCH(int, mib);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("client.ini"));
        {
            QSettings ini(path, QSettings::IniFormat);
            // A host is written in every row, so the file is never empty even when the limit key
            // is left out.
            ini.setValue(QStringLiteral("server/host"), QStringLiteral("h"));
            if (!written.isEmpty())
                ini.setValue(QStringLiteral("limits/platformReplyMiB"), written);
        }
        const ClientConfig config = ClientConfig::load(path);
        QCOMPARE(config.platformReplyMiB, mib);
        // The expected value is computed as qint64 so the ceiling times 1024 * 1024 cannot
        // overflow int; 64 MiB gives 67108864 bytes.
        QCOMPARE(config.platformReplyBytes(), qint64(mib) * 1024 * 1024);
        // What is saved loads back.
        config.save(path);
        QCOMPARE(ClientConfig::load(path).platformReplyMiB, mib);
    }

    // Numbers below the range collapse to -1, meaning no skin, and numbers above it to 9. Among
    // these rows only skin 8 gives the dark edit background.
    void skins_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("clamped");
        QTest::addColumn<QColor>("editBackground");
        QTest::newRow("none") << -1 << -1 << QColor(Qt::white);
        QTest::newRow("below range") << -7 << -1 << QColor(Qt::white);
        QTest::newRow("login") << 7 << 7 << QColor(Qt::white);
        QTest::newRow("dark") << 8 << 8 << QColor(21, 21, 23);
        QTest::newRow("above range") << 42 << 9 << QColor(Qt::white);
    }
    void skins()
    {
        QFETCH(int, number);
        QFETCH(int, clamped);
        QFETCH(QColor, editBackground);
        QCOMPARE(Skin::clamp(number), clamped);
        QCOMPARE(Skin::loginEditBackground(number), editBackground);
        // An empty style sheet goes exactly with the clamped value -1.
        QCOMPARE(Skin::styleSheet(number).isEmpty(), clamped == -1);
        // The second argument must change skin 8's style sheet, so the two flags give different
        // text.
        QVERIFY(Skin::styleSheet(8, true) != Skin::styleSheet(8, false));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
