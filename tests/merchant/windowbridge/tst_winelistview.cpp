// The reader of Wine programs' lists against stand-ins of its helper (shell scripts, so no Wine
// is needed): a helper that cannot start, ends, hangs or answers garbage gives no list or an
// empty one within the time-outs and is reaped; the window bridge then says it could not start.
#include "merchant/bridge/BridgeHost.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/windowbridge/WindowBridge.h"
#include "merchant/windowbridge/WindowVariant.h"
#include "platform/os/ForeignListViewWine.h"
#include "platform/os/ProgramLocator.h"
#include "session/ClientConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/wait.h>

using namespace vq;
using namespace std::chrono_literals;

namespace {

// The test's own process plays the Windows program (its environment is readable).
class SelfAsWindowsProgram final : public ProgramLocator
{
public:
    QList<Process> processes() const override
    {
        return {{QCoreApplication::applicationPid(), QStringLiteral("CoolCard.exe"), Kind::WindowsCompat}};
    }
    QString imagePath(qint64) const override { return {}; }
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }
};

class LogOnlyHost final : public BridgeHost
{
public:
    LogBox logBox;
    ClientConfig clientConfig;
    SelfAsWindowsProgram locator;
    int syncs = 0;
    LogBox &log() override { return logBox; }
    void prepareUploadTable(int) override { }
    void startNumberSync(std::shared_ptr<DeviceSource>) override { ++syncs; }
    void connectSocket(SocketMode) override { }
    void forwardSms(const QString &, const QString &) override { }
    void startWorker(std::function<void(std::stop_token)>) override { }
    QString readSetting(const QString &, const QString &) override { return {}; }
    const ClientConfig &config() const override { return clientConfig; }
    ProgramLocator &programLocator() override { return locator; }
};

// A helper stand-in: a shell script run in place of "wine vq-listview-reader.exe".
std::shared_ptr<ForeignListView> scripted(const QString &script)
{
    WineListViewOptions options;
    options.command = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
    options.startTimeout = 1500ms;
    options.answerTimeout = 500ms;
    return makeWineListView(options);
}

ListLocation coolCardHere()
{
    ListLocation where = windowVariant(ModemProgram::CoolCard)->list;
    where.pid = QCoreApplication::applicationPid();
    where.windowsCompat = true;
    return where;
}

// No child of this process is left unreaped.
bool noChildren()
{
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

const QString kGreet = QStringLiteral("echo 'vq-listview-reader 1'; ");
const QString kFound = kGreet + QStringLiteral("read request; echo found; ");

} // namespace

class TestWineListView final : public QObject
{
    Q_OBJECT

private slots:
    // Helpers that never lead to a list.
    void noList_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("cannot start") << QStringLiteral("exec /nonexistent/vq-listview-reader");
        QTest::newRow("ends at once") << QStringLiteral("exit 0");
        QTest::newRow("killed") << QStringLiteral("kill -9 $$");
        QTest::newRow("hangs before greeting") << QStringLiteral("exec sleep 30");
        QTest::newRow("hangs after greeting") << kGreet + QStringLiteral("exec sleep 30");
        QTest::newRow("wrong greeting") << QStringLiteral("echo hello; exec sleep 30");
        QTest::newRow("endless line") << QStringLiteral("exec tr '\\0' x < /dev/zero");
        QTest::newRow("window not found")
            << kGreet + QStringLiteral("read request; echo none; exec sleep 30");
        QTest::newRow("garbage for find")
            << kGreet + QStringLiteral("read request; echo 'found it!'; exec sleep 30");
    }
    void noList()
    {
        QFETCH(QString, script);
        QVERIFY(!scripted(script)->locate(coolCardHere(), {}));
        QVERIFY(noChildren());
    }

    // A list whose helper goes wrong after it was found: no rows, empty cells, helper reaped.
    void listGoesWrong_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("ends") << kFound + QStringLiteral("exit 0");
        QTest::newRow("hangs") << kFound + QStringLiteral("exec sleep 30");
        QTest::newRow("garbage") << kFound
                + QStringLiteral("read r; echo 'count lots'; read r; echo 'cell x'; exec sleep 30");
        QTest::newRow("endless answer") << kFound + QStringLiteral("read r; exec tr '\\0' x < /dev/zero");
    }
    void listGoesWrong()
    {
        QFETCH(QString, script);
        std::shared_ptr<ForeignList> list = scripted(script)->locate(coolCardHere(), {});
        QVERIFY(list);
        QCOMPARE(list->rowCount(), -1);
        QCOMPARE(list->cell(0, 0), QString());
        list.reset();
        QVERIFY(noChildren());
    }

    // What the reader asks and how it reads the answers.
    void speaksTheHelpersLines()
    {
        QTemporaryDir dir;
        const QString requests = dir.filePath(QStringLiteral("requests"));
        const QString script = kGreet
            + QStringLiteral(
                "while read -r line; do printf '%s\\n' \"$line\" >> '%1'; case \"$line\" in "
                "find*) echo found;; count) echo 'count 2';; 'cell 1 3') printf 'cell a\\\\\\\\b\\\\nc\\n';; "
                "*) echo 'cell 13900000000';; esac; done")
                  .arg(requests);
        std::shared_ptr<ForeignList> list = scripted(script)->locate(coolCardHere(), {});
        QVERIFY(list);
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->cell(0, 3), QStringLiteral("13900000000"));
        QCOMPARE(list->cell(1, 3), QStringLiteral("a\\b\nc"));
        QCOMPARE(list->cell(-1, 3), QString()); // not asked
        list.reset();
        QVERIFY(noChildren());
        QFile file(requests);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')),
            QStringList({QStringLiteral(
                             "find 4,1\t酷卡\t\t酷卡\tThunderRT6FormDC\t酷卡 99\tThunderRT6FormDC"),
                QStringLiteral("count"), QStringLiteral("cell 0 3"), QStringLiteral("cell 1 3"), QString()}));
    }

    // Without the program's process there is no prefix to read in: no helper is started.
    void needsTheProgramsProcess()
    {
        ListLocation where = coolCardHere();
        where.pid = 0;
        QVERIFY(!scripted(kFound + QStringLiteral("exec sleep 30"))->locate(where, {}));
        QVERIFY(noChildren());
    }

    // The prefix of a program: its WINEPREFIX, else the .wine folder of its HOME.
    void prefixOfAProgram_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("own prefix") << QByteArray("HOME=/home/m\0WINEPREFIX=/home/m/pool\0", 38)
                                    << QStringLiteral("/home/m/pool");
        QTest::newRow("default prefix")
            << QByteArray("LANG=zh_CN.UTF-8\0HOME=/home/m\0", 30) << QStringLiteral("/home/m/.wine");
        QTest::newRow("unreadable") << QByteArray() << QString();
    }
    void prefixOfAProgram()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QString, prefix);
        QTemporaryDir proc;
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("42")));
        if (!environment.isEmpty()) {
            QFile file(proc.filePath(QStringLiteral("42/environ")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(environment);
        }
        QCOMPARE(winePrefixOf(proc.path(), 42), prefix);
    }

    // The helper is found as the Access reader is: beside the program, else in ../libexec/vq/.
    void helperFound_data()
    {
        QTest::addColumn<QString>("placed"); // relative to the program's folder "bin"
        QTest::newRow("beside") << QStringLiteral("bin/vq-listview-reader.exe");
        QTest::newRow("installed") << QStringLiteral("libexec/vq/vq-listview-reader.exe");
    }
    void helperFound()
    {
        QFETCH(QString, placed);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(placed).path()));
        QFile helper(root.filePath(placed));
        QVERIFY(helper.open(QIODevice::WriteOnly));
        helper.close();
        QCOMPARE(locateListViewReader(root.filePath(QStringLiteral("bin"))), root.filePath(placed));
    }

    // The bridge whose helper fails: the failure line, and nothing started.
    void bridgeSaysItCannotStart_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("killed") << QStringLiteral("kill -9 $$");
        QTest::newRow("hangs") << kGreet + QStringLiteral("exec sleep 30");
        QTest::newRow("garbage") << QStringLiteral("head -c 100000 /dev/urandom");
    }
    void bridgeSaysItCannotStart()
    {
        QFETCH(QString, script);
        BridgeState::resetForTesting();
        LogOnlyHost host;
        WindowBridge bridge(scripted(script));
        bridge.start(ModemProgram::CoolCard, host, {});
        QCOMPARE(host.logBox.text(),
            WindowBridge::failureLine(*windowVariant(ModemProgram::CoolCard)) + QStringLiteral("\r\n"));
        QCOMPARE(host.syncs, 0);
        QVERIFY(noChildren());
    }
};

QTEST_GUILESS_MAIN(TestWineListView)
#include "tst_winelistview.moc"
