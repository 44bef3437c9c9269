// SMS through outages, measured from outside: the platform emulator, the modem simulator and
// the merchant client each run as a program of their own. During each fault, SMS are pushed
// through the modem simulator at an even pace; afterwards the platform's own store (its
// sms_log table in the --db file) is counted: what arrived once, what never arrived, and
// the doubles (texts stored more than once: the platform kept an SMS whose reply was lost,
// and the client sent it again).
//
//   transport: every upload connection closed unanswered for the fault's length
//   platform:  the platform process killed (SIGKILL) for the fault's length, then started
//              again on the same --db file and port
//   sigterm:   uploads closed as in "transport"; the client stopped with SIGTERM during the
//              outage and started again after it
//
// Usage: bench_outage_faults [count, default 500] [fault seconds, default 30] [keep-dir]
// Prints "FAULT: pushed N, arrived once A, lost L, doubles D" per fault. Run by hand.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace {

const QByteArray kUploadPath = "/api/sh/API_SMS_upload";

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Waits until the file holds a line satisfying `match`; returns that line.
QString waitForLine(const QString &path, const std::function<bool(const QString &)> &match, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const QString &line : readFile(path).split(QLatin1Char('\n')))
            if (match(line))
                return line;
        QThread::msleep(20);
    }
    return {};
}

// A form POST to the emulator's control interface; false on anything but a reply.
bool control(quint16 port, const QByteArray &path, const QByteArray &form)
{
    CURL *h = curl_easy_init();
    if (!h)
        return false;
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(port) + path;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.constData());
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t count, void *) { return size * count; });
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc == CURLE_OK;
}

struct Counts
{
    int distinct = 0; // texts stored at least once
    int once = 0;
    int doubles = 0; // texts stored more than once
    QSet<QString> texts;
};

// The platform's store, read beside the running emulator (WAL: readers do not block it).
Counts countStored(const QString &dbPath, const QString &prefix)
{
    Counts counts;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        return counts;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *statement = nullptr;
    const QByteArray pattern = prefix.toUtf8() + " %";
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*), content FROM sms_log WHERE content LIKE ? GROUP BY content",
            -1, &statement, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int n = sqlite3_column_int(statement, 0);
            counts.texts.insert(
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                    sqlite3_column_bytes(statement, 1)));
            ++counts.distinct;
            if (n == 1)
                ++counts.once;
            else
                ++counts.doubles;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return counts;
}

class World
{
public:
    World(QString dir, int count, int faultSeconds)
        : m_dir(std::move(dir))
        , m_count(count)
        , m_faultMs(faultSeconds * 1000)
    {
        for (int i = 0; i < 20; ++i)
            m_phones.append(QStringLiteral("139000001%1").arg(i, 2, 10, QLatin1Char('0')));
    }

    ~World()
    {
        for (QProcess *p : {&m_child, &m_modem, &m_platform}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }

    bool start()
    {
        m_platformPort = freePort();
        if (!startPlatform())
            return false;
        if (!control(m_platformPort, "/_sim/numbers",
                "merchant=shop&phones=" + m_phones.join(QLatin1Char(',')).toUtf8())) {
            std::fprintf(stderr, "could not put the phones online\n");
            return false;
        }
        // The modem program as a program folder of its own, started under its usual name.
        const QString folder = path(QStringLiteral("modem"));
        QProcess layout;
        layout.start(QStringLiteral(VQ_MODEM_SIM_EXE),
            {QStringLiteral("--layout"), folder, QStringLiteral("--as"), QStringLiteral("模拟上线.exe")});
        if (!layout.waitForFinished(10000) || layout.exitCode() != 0) {
            std::fprintf(stderr, "modem simulator layout failed\n");
            return false;
        }
        const QString log = path(QStringLiteral("modem.log"));
        m_modem.setStandardOutputFile(log);
        m_modem.setStandardErrorFile(log, QIODevice::Append);
        m_modem.start(QDir(folder).filePath(QStringLiteral("模拟上线.exe")),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--chatter"),
                QStringLiteral("0")});
        const QString listening = waitForLine(
            log, [](const QString &l) { return l.startsWith(QLatin1String("listening 127.0.0.1:")); }, 10000);
        if (listening.isEmpty()) {
            std::fprintf(stderr, "modem simulator did not start\n");
            return false;
        }
        m_modemPort = quint16(listening.section(QLatin1Char(':'), 1).trimmed().toUInt());
        return true;
    }

    bool startPlatform()
    {
        const QString log = path(QStringLiteral("platform-%1.log").arg(++m_platformStarts));
        m_platform.setStandardOutputFile(log);
        m_platform.setStandardErrorFile(log, QIODevice::Append);
        m_platform.start(QStringLiteral(VQ_PLATFORM_SIM_EXE),
            {QStringLiteral("--port"), QString::number(m_platformPort), QStringLiteral("--db"), dbPath(),
                QStringLiteral("--seed"), QStringLiteral("demo"), QStringLiteral("--control")});
        if (waitForLine(
                log, [](const QString &l) { return l.startsWith(QLatin1String("http")); }, 10000)
                .isEmpty()) {
            std::fprintf(stderr, "platform emulator did not start: %s\n", qPrintable(readFile(log)));
            return false;
        }
        return true;
    }

    void killPlatform()
    {
        ::kill(pid_t(m_platform.processId()), SIGKILL);
        m_platform.waitForFinished(10000);
    }

    bool startClient()
    {
        m_childLog = path(QStringLiteral("client-%1.log").arg(++m_clientStarts));
        m_child.setStandardOutputFile(m_childLog);
        m_child.setStandardErrorFile(m_childLog, QIODevice::Append);
        m_child.start(QStringLiteral(VQ_MERCHANT_CHILD_EXE),
            {QStringLiteral("--port"), QString::number(m_platformPort), QStringLiteral("--outbox"),
                path(QStringLiteral("outbox.sqlite")), QStringLiteral("--modem-port"),
                QString::number(m_modemPort)});
        if (waitForLine(
                m_childLog, [](const QString &l) { return l == QLatin1String("ready"); }, 15000)
                .isEmpty()) {
            std::fprintf(stderr, "client did not get ready: %s\n", qPrintable(readFile(m_childLog)));
            return false;
        }
        return true;
    }

    void stopClient()
    {
        ::kill(pid_t(m_child.processId()), SIGTERM);
        if (!m_child.waitForFinished(30000)) {
            std::fprintf(stderr, "client did not stop on SIGTERM; killed\n");
            m_child.kill();
            m_child.waitForFinished();
        }
    }

    void setUploadFault(bool on)
    {
        if (on)
            control(m_platformPort, "/_sim/fault", "path=" + kUploadPath + "&kind=close");
        else
            control(m_platformPort, "/_sim/fault/clear", "path=" + kUploadPath);
    }

    // `m_count` SMS at an even pace over `spanMs`, phones in turn; texts "PREFIX i".
    void push(const QString &prefix, qint64 spanMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < m_count; ++i) {
            const qint64 due = spanMs * i / m_count;
            if (const qint64 wait = due - clock.elapsed(); wait > 0)
                QThread::msleep(quint64(wait));
            const QByteArray line = QStringLiteral("sms %1 %2 %3 %4\n")
                                        .arg(i % m_phones.size() + 1)
                                        .arg(m_phones.at(i % m_phones.size()), prefix)
                                        .arg(i)
                                        .toUtf8();
            m_modem.write(line);
            m_modem.waitForBytesWritten(1000);
        }
    }

    void sleepUntil(const QElapsedTimer &clock, qint64 ms)
    {
        if (const qint64 wait = ms - clock.elapsed(); wait > 0)
            QThread::msleep(quint64(wait));
    }

    // Waits for every text to be stored (or the time to be up), then a little more so late
    // doubles are seen too; prints the line.
    void report(const char *fault, const QString &prefix)
    {
        const QDeadlineTimer deadline(qint64(m_faultMs) * 4 + 60000);
        while (!deadline.hasExpired() && countStored(dbPath(), prefix).distinct < m_count)
            QThread::msleep(250);
        QThread::msleep(3000);
        const Counts c = countStored(dbPath(), prefix);
        std::printf("%s: pushed %d, arrived once %d, lost %d, doubles %d\n", fault, m_count, c.once,
            m_count - c.distinct, c.doubles);
        // Where the lost ones went missing: never logged by any client run (the socket
        // bridge did not hand them on), or logged and then not delivered.
        QString logs;
        for (int run = 1; run <= m_clientStarts; ++run)
            logs += readFile(path(QStringLiteral("client-%1.log").arg(run)));
        int neverHandedOn = 0;
        QStringList lost;
        for (int i = 0; i < m_count; ++i) {
            const QString text = prefix + QLatin1Char(' ') + QString::number(i);
            if (c.texts.contains(text))
                continue;
            lost.append(text);
            if (!logs.contains(QStringLiteral("短信:") + text + QLatin1Char('\n')))
                ++neverHandedOn;
        }
        if (!lost.isEmpty())
            std::printf("  (%s: lost %s; never handed on by the socket bridge: %d)\n", fault,
                qPrintable(lost.mid(0, 10).join(QStringLiteral(", "))), neverHandedOn);
        int waiting = 0;
        for (const QString &line : logs.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[等待重传]"))
                && line.contains(QStringLiteral("短信:") + prefix + QLatin1Char(' ')))
                ++waiting;
        std::printf("  (%s: \"等待重传\" lines %d; client logs in %s)\n", fault, waiting, qPrintable(m_dir));
        std::fflush(stdout);
    }

    int faultMs() const { return m_faultMs; }

private:
    QString path(const QString &name) const { return QDir(m_dir).filePath(name); }
    QString dbPath() const { return path(QStringLiteral("platform.db")); }

    QString m_dir;
    int m_count;
    int m_faultMs;
    QStringList m_phones;
    QProcess m_platform;
    QProcess m_modem;
    QProcess m_child;
    QString m_childLog;
    quint16 m_platformPort = 0;
    quint16 m_modemPort = 0;
    int m_platformStarts = 0;
    int m_clientStarts = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int faultSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    QTemporaryDir temporary;
    const QString dir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temporary.path();
    QDir().mkpath(dir);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    World world(dir, count, faultSeconds);
    if (!world.start())
        return 1;
    const qint64 span = world.faultMs() - 1000; // every push inside the fault

    // Transport close.
    if (!world.startClient())
        return 1;
    {
        QElapsedTimer clock;
        clock.start();
        world.setUploadFault(true);
        world.push(QStringLiteral("transport"), span);
        world.sleepUntil(clock, world.faultMs());
        world.setUploadFault(false);
        world.report("transport close", QStringLiteral("transport"));
    }

    // Platform process killed, then started again on the same store and port.
    {
        QElapsedTimer clock;
        clock.start();
        world.killPlatform();
        world.push(QStringLiteral("platform"), span);
        world.sleepUntil(clock, world.faultMs());
        if (!world.startPlatform())
            return 1;
        world.report("platform killed", QStringLiteral("platform"));
    }
    world.stopClient();

    // The client stopped with SIGTERM during an outage, started again after it.
    if (!world.startClient())
        return 1;
    {
        QElapsedTimer clock;
        clock.start();
        world.setUploadFault(true);
        world.push(QStringLiteral("sigterm"), span * 2 / 3);
        world.stopClient();
        world.sleepUntil(clock, world.faultMs());
        world.setUploadFault(false);
        if (!world.startClient())
            return 1;
        world.report("client SIGTERM", QStringLiteral("sigterm"));
    }
    world.stopClient();
    curl_global_cleanup();
    if (argc > 3)
        std::printf("files kept in %s\n", qPrintable(dir));
    return 0;
}
