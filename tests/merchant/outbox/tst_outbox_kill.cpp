// The merchant client as a process of its own, killed with SIGKILL (or stopped with SIGTERM)
// while SMS wait for their retry: a new process for the same merchant and server sends them
// at start, each exactly once, and leaves no outbox behind. The platform emulator runs in the
// test, the modem simulator and the client as programs.
#include "ConsoleTestWorld.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace vq;
using vq::test::ModemSimProcess;
using vq::test::PlatformWorld;

namespace {

const QByteArray kUploadPath = "/api/sh/API_SMS_upload";

int fileMode(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// sms_log rows (what the platform stored) whose content starts with `prefix`, in arrival order.
QStringList stored(PlatformWorld &world, const QString &prefix)
{
    const QByteArray sql = QByteArray("SELECT content FROM sms_log WHERE content LIKE '") + prefix.toUtf8()
        + QByteArray(" %' ORDER BY id");
    const auto rows = world.platform().store().transaction(
        [&] { return world.platform().store().query(sql.constData()); });
    QStringList contents;
    for (const auto &row : rows)
        contents.append(row.value(QStringLiteral("content")).toString());
    return contents;
}

// vq-merchant-child, its stdout collected line by line.
class Child final
{
public:
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Started and connected to the modem program, or with `expect` its first line after the login.
    bool start(PlatformWorld &world, const QString &outbox, quint16 modemPort,
        const QString &expect = QStringLiteral("ready"))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VQ_MERCHANT_CHILD_EXE),
            {QStringLiteral("--port"), QString::number(world.platform().port()), QStringLiteral("--outbox"),
                outbox, QStringLiteral("--modem-port"), QString::number(modemPort)});
        return m_process.waitForStarted() && waitFor([expect](const QString &l) { return l == expect; });
    }

    // Lines so far that satisfy `match`.
    template <typename Match> int count(Match match)
    {
        collect();
        return int(std::count_if(m_lines.cbegin(), m_lines.cend(), match));
    }

    template <typename Match> bool waitFor(Match match, int times = 1, int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (count(match) < times) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return count(match) >= times;
            m_process.waitForReadyRead(50);
        }
        return true;
    }

    // The last lines, for a failure's message.
    QString tail()
    {
        collect();
        return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - 8)).join(QLatin1Char('\n'));
    }

    // The log lines that contain `text`, in order.
    QStringList lines(const QString &text)
    {
        collect();
        QStringList found;
        for (const QString &line : std::as_const(m_lines))
            if (line.startsWith(QLatin1String("log: ")) && line.contains(text))
                found.append(line);
        return found;
    }

    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }
    bool waitForExit(int timeoutMs = 10000) { return m_process.waitForFinished(timeoutMs); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }

private:
    void collect()
    {
        m_partial += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_partial.left(end)));
            m_partial.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

} // namespace

class TestOutboxKill final : public QObject
{
    Q_OBJECT
private slots:
    // Killed outright, or stopped the ordinary way while the platform is out of reach.
    void stoppedWhileWaitingSendsAllOnceAfterRestart_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QProcess::ExitStatus>("exit");
        QTest::newRow("SIGKILL") << int(SIGKILL) << QProcess::CrashExit;
        QTest::newRow("SIGTERM") << int(SIGTERM) << QProcess::NormalExit;
    }
    void stoppedWhileWaitingSendsAllOnceAfterRestart()
    {
        QFETCH(int, signal);
        QFETCH(QProcess::ExitStatus, exit);
        constexpr int kMessages = 50;
        PlatformWorld world;
        QVERIFY(world.start());
        const QStringList phones{QStringLiteral("13900000031"), QStringLiteral("13900000032")};
        QCOMPARE(world.platform().control().putOnline(QStringLiteral("shop"), phones), 2);
        ModemSimProcess modem;
        QVERIFY(modem.start(world.path(QString()), QStringLiteral("模拟上线.exe")));
        const QString outbox = world.path(QStringLiteral("outbox.sqlite"));

        // Every upload connection is closed unanswered: each SMS waits for its retry.
        world.platform().control().setFault(kUploadPath, sim::SimFault{sim::FaultKind::Close, 0, 0});
        Child first;
        QVERIFY(first.start(world, outbox, modem.port()));
        modem.command(QStringLiteral("burst %1 %2 killed").arg(kMessages).arg(phones.join(QLatin1Char(','))));
        const auto waiting = [](const QString &l) { return l.startsWith(QStringLiteral("log: [等待重传]")); };
        QVERIFY2(first.waitFor(waiting, kMessages), qPrintable(first.tail()));
        first.signal(signal);
        QVERIFY(first.waitForExit());
        QCOMPARE(first.exitStatus(), exit);
        QCOMPARE(first.count(waiting), kMessages); // once per SMS
        QVERIFY(stored(world, QStringLiteral("killed")).isEmpty());
        QCOMPARE(fileMode(outbox), 0600);

        // The platform is well again; only the new process uploads from here on.
        world.platform().control().clearFaults(kUploadPath);
        world.platform().journal().clear();
        Child second;
        QVERIFY(second.start(world, outbox, modem.port()));
        // A new SMS of a phone goes after that phone's leftovers.
        modem.command(QStringLiteral("sms 1 %1 killed late").arg(phones.at(0)));
        QTRY_COMPARE_WITH_TIMEOUT(stored(world, QStringLiteral("killed")).size(), kMessages + 1, 15000);

        const QStringList contents = stored(world, QStringLiteral("killed"));
        QCOMPARE(QSet<QString>(contents.cbegin(), contents.cend()).size(), kMessages + 1); // each once
        QCOMPARE(world.platform().journal().entriesFor(kUploadPath).size(), kMessages + 1);
        QCOMPARE(second.count(
                     [](const QString &l) { return l.contains(QStringLiteral("发件箱中有50条短信未转发")); }),
            1);
        // One final line per SMS; those of one phone in arrival order, the new one last.
        const QString phoneZero = QStringLiteral("手机号:") + phones.at(0) + QStringLiteral(",短信:");
        QTRY_COMPARE(second.lines(phoneZero).size(), kMessages / 2 + 1);
        // The platform has stored an SMS before its answer is back here: the other phone's
        // final lines too, or a stop now still finds an SMS waiting for its answer.
        const QString phoneOne = QStringLiteral("手机号:") + phones.at(1) + QStringLiteral(",短信:");
        QTRY_COMPARE(second.lines(phoneOne).size(), kMessages / 2);
        QStringList expected;
        for (int i = 0; i < kMessages; i += 2)
            expected.append(QStringLiteral("killed %1").arg(i));
        expected.append(QStringLiteral("killed late"));
        QStringList got;
        for (const QString &line : second.lines(phoneZero)) {
            QVERIFY2(!line.startsWith(QStringLiteral("log: [等待重传]")), qPrintable(line));
            got.append(line.section(phoneZero, 1));
        }
        QCOMPARE(got, expected);

        second.signal(SIGTERM);
        QVERIFY(second.waitForExit());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Everything answered: the outbox took its files with it.
        QVERIFY(!QFile::exists(outbox));
        QVERIFY(!QFile::exists(outbox + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(outbox + QStringLiteral("-shm")));
    }

    // Two processes of one merchant on one machine: the second neither connects to the modem
    // program nor opens the outbox, so every SMS reaches the platform once. The lock goes with
    // the first process, however it ends.
    void secondProcessOfOneMerchantForwardsNothing()
    {
        constexpr int kMessages = 20;
        PlatformWorld world;
        QVERIFY(world.start());
        const QStringList phones{QStringLiteral("13900000041"), QStringLiteral("13900000042")};
        QCOMPARE(world.platform().control().putOnline(QStringLiteral("shop"), phones), 2);
        ModemSimProcess modem;
        QVERIFY(modem.start(world.path(QString()), QStringLiteral("模拟上线.exe")));
        const QString outbox = world.path(QStringLiteral("outbox.sqlite"));

        Child first;
        QVERIFY(first.start(world, outbox, modem.port()));
        Child second;
        QVERIFY2(second.start(world, outbox, modem.port(), QStringLiteral("another copy")),
            qPrintable(second.tail()));
        modem.command(QStringLiteral("burst %1 %2 twice").arg(kMessages).arg(phones.join(QLatin1Char(','))));
        QTRY_COMPARE_WITH_TIMEOUT(stored(world, QStringLiteral("twice")).size(), kMessages, 15000);
        const auto finalLine = [](const QString &l) { return l.startsWith(QStringLiteral("log: [匹配")); };
        QVERIFY(first.waitFor(finalLine, kMessages));
        QCOMPARE(modem.count(QStringLiteral("client connected (2)")), 0);
        QCOMPARE(second.count(finalLine), 0);
        QVERIFY(second.lines(QStringLiteral("发件箱")).isEmpty());

        // Killed: the next process forwards.
        first.signal(SIGKILL);
        QVERIFY(first.waitForExit());
        Child third;
        QVERIFY2(third.start(world, outbox, modem.port()), qPrintable(third.tail()));
        modem.command(QStringLiteral("sms 1 %1 twice after").arg(phones.at(0)));
        QTRY_COMPARE_WITH_TIMEOUT(stored(world, QStringLiteral("twice")).size(), kMessages + 1, 15000);
        const QStringList contents = stored(world, QStringLiteral("twice"));
        QCOMPARE(QSet<QString>(contents.cbegin(), contents.cend()).size(), kMessages + 1);
    }
};

QTEST_MAIN(TestOutboxKill)
#include "tst_outbox_kill.moc"
