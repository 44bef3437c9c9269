/*
 * Test harness for the merchant console cases. PlatformWorld starts a simulated platform seeded
 * with demo data, points the global ServerAddress at it and logs in as a merchant. It then hands
 * out an AppContext and reads request bodies back from the platform's journal. startConsoleCase
 * and endConsoleCase wrap each case: they reset the global shutdown and bridge state, build the
 * world and install a ManualClock as the global Clock, then undo this in reverse order.
 * ModemSimProcess runs a copied modem simulator executable and collects its stdout as whole lines
 * for the tests to poll.
 */
#include "ConsoleTestWorld.h"

#include "merchant/bridge/BridgeState.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "platform/ApiClient.h"
#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace vq::test {

PlatformWorld::PlatformWorld() = default;

// Settings are flushed and released before the platform stops.
PlatformWorld::~PlatformWorld()
{
    if (m_settings)
        m_settings->flush();
    m_settings.reset();
    if (m_platform)
        m_platform->stop();
}

// Fails if the simulator does not start or the login is not a merchant login; on success the
// merchant session is made current for all later code.
bool PlatformWorld::start()
{
    sim::SimOptions options;
    options.seedDemo = true;
    m_platform = std::make_unique<sim::SimServer>(options);
    if (!m_platform->start())
        return false;
    m_settings = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("vq.ini")));
    ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(m_platform->port()), false);
    const LoginOutcome login
        = LoginFlow::login(ServerAddress::baseUrl(), QStringLiteral("shop"), QStringLiteral("shop123"));
    if (login.kind != LoginOutcome::Kind::Merchant)
        return false;
    SessionState::setCurrent(login.session);
    return true;
}

// prompts and settings are pointers owned by the world, so it must outlive any console built from
// this context.
AppContext PlatformWorld::context()
{
    AppContext c;
    c.prompts = &m_prompts;
    c.settings = m_settings.get();
    c.config.host = QStringLiteral("127.0.0.1");
    c.config.port = QString::number(m_platform->port());
    c.config.merchantDownloadUrl = m_platform->baseUrl() + QStringLiteral("/sy/kashang.html");
    return c;
}

QString PlatformWorld::takeNumberAsBuyer(const QString &prefix)
{
    const LoginOutcome buyer
        = LoginFlow::login(ServerAddress::baseUrl(), QStringLiteral("demo"), QStringLiteral("demo123"));
    const ApiClient api(ServerAddress::baseUrl(), buyer.session.token);
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    body.add(QStringLiteral("xiangmu"), QStringLiteral("1001"));
    body.add(QStringLiteral("iphone"), prefix);
    JsonDoc doc;
    doc.parse(api.post(QStringLiteral("/api/user/quhao"), body));
    return doc.textAt(QStringLiteral("data.iphone"));
}

// Raw bodies of every journalled request to this path, in journal order.
QList<QByteArray> PlatformWorld::bodies(const QByteArray &path)
{
    QList<QByteArray> list;
    for (const sim::SimRequest &request : m_platform->journal().entriesFor(path))
        list.append(request.content);
    return list;
}

QString PlatformWorld::field(const QByteArray &body, const QString &name)
{
    for (const auto &pair : formDecode(body))
        if (pair.first == name)
            return pair.second;
    return QStringLiteral("<missing>");
}

// Sorting makes the comparison independent of the order in which uploads reached the platform.
QStringList PlatformWorld::uploadedSms()
{
    QStringList contents;
    for (const QByteArray &body : bodies("/api/sh/API_SMS_upload"))
        contents << field(body, QStringLiteral("iphone")) + QLatin1Char(' ') + field(body, QStringLiteral("content"));
    contents.sort();
    return contents;
}

// Waits up to 5 s for versionChecked unless it already fired, then advances the manual clock by
// the announcement delay so the delayed announcement step runs right away.
MerchantConsole *PlatformWorld::openConsole(MerchantConsoleOptions options, ManualClock &clock)
{
    auto *console = new MerchantConsole(context(), std::move(options));
    QSignalSpy checked(console, &MerchantConsole::versionChecked);
    console->show();
    console->activateWindow();
    QApplication::setActiveWindow(console);
    if (checked.isEmpty())
        checked.wait(5000);
    clock.advance(MerchantConsole::kAnnouncementDelayMs);
    return console;
}

// A yes answer is queued before close() so it is ready for the first prompt asked during closing.
// Returns whether the QPointer became null within qWaitFor's timeout.
bool PlatformWorld::closeConsole(QPointer<MerchantConsole> &console)
{
    if (!console)
        return true;
    m_prompts.answerNext(true);
    console->close();
    return QTest::qWaitFor([&] { return console.isNull(); });
}

// Global state is reset before a new world starts so nothing carries over from the previous case.
bool startConsoleCase(std::unique_ptr<PlatformWorld> &world, std::unique_ptr<ManualClock> &clock)
{
    Shutdown::resetForTesting();
    BridgeState::resetForTesting();
    world = std::make_unique<PlatformWorld>();
    if (!world->start())
        return false;
    clock = std::make_unique<ManualClock>();
    Clock::setInstance(clock.get());
    return true;
}

bool endConsoleCase(std::unique_ptr<PlatformWorld> &world, std::unique_ptr<ManualClock> &clock,
    QPointer<MerchantConsole> &console)
{
    if (world && !world->closeConsole(console))
        return false;
    // The global clock is cleared before the ManualClock is destroyed so it never points at a
    // freed object.
    Clock::setInstance(nullptr);
    clock.reset();
    world.reset();
    return true;
}

// Counts log lines, split on CRLF, that equal the given text exactly.
int logCount(MerchantConsole *console, const QString &line)
{
    return int(console->pipeline().log().text().split(QStringLiteral("\r\n")).count(line));
}

ModemSimProcess::~ModemSimProcess()
{
    stop();
}

bool ModemSimProcess::start(const QString &folder, const QString &exeName, quint16 port)
{
    const QString copy = QDir(folder).filePath(exeName);
    QFile::remove(copy);
    if (!QFile::copy(QStringLiteral(VQ_MODEM_SIM_EXE), copy))
        return false;
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner);
    m_process.start(copy,
        {QStringLiteral("--port"), QString::number(port), QStringLiteral("--chatter"), QStringLiteral("0")});
    if (!m_process.waitForStarted())
        return false;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        for (const QString &line : output()) {
            if (line.startsWith(QLatin1String("listening 127.0.0.1:"))) {
                // section(':', 1) keeps the text after the first colon, which is the port.
                m_port = quint16(line.section(QLatin1Char(':'), 1).toUInt());
                return true;
            }
        }
        m_process.waitForReadyRead(100);
    }
    return false;
}

void ModemSimProcess::command(const QString &line)
{
    m_process.write(line.toUtf8() + '\n');
    m_process.waitForBytesWritten(1000);
}

// Bytes after the last newline stay in m_partial until the line is completed. The result holds
// every line seen since start, not only new ones, and a trailing "\r" is not stripped.
QStringList ModemSimProcess::output()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
    return m_lines;
}

int ModemSimProcess::count(const QString &line)
{
    return int(output().count(line));
}

// Polls every 10 ms with qWait so the event loop keeps running while waiting.
bool ModemSimProcess::waitFor(const QString &line, int times, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (count(line) < times) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Asks the process to end first and kills it only if it has not finished within 3 s.
void ModemSimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

} // namespace vq::test
