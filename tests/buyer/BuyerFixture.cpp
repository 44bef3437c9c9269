/*
 * Sets up and tears down the buyer console against a seeded emulator. start() resets shutdown
 * state, removes kept taken-number databases, starts the emulator, logs in as the demo buyer and
 * installs the manual clock; stop() undoes this. openConsole builds the console from context(),
 * and the query helpers decode form bodies from the emulator's journal. advanceUntil and pollOnce
 * move time by hand through m_clock.
 */
#include "BuyerFixture.h"

#include <QDir>
#include <QStandardPaths>

#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "account/BalanceRefresh.h"
#include "buyer/UserConsole.h"
#include "platform/Background.h"
#include "platform/UrlEncoding.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace vq::test {

BuyerFixture::BuyerFixture() = default;

BuyerFixture::~BuyerFixture()
{
    // stop() tolerates a fixture that never started or already stopped: m_sim is checked, and
    // m_console is a QPointer that is null once the console is gone.
    stop();
}

bool BuyerFixture::start()
{
    Shutdown::resetForTesting();
    // Kept taken numbers live in the test data folder, and each test starts without any.
    QStandardPaths::setTestModeEnabled(true);
    QDir keptFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The trailing "*" also matches files whose names continue after ".sqlite".
    for (const QString &name : keptFolder.entryList({QStringLiteral("taken-*.sqlite*")}, QDir::Files))
        keptFolder.remove(name);
    sim::SimOptions options;
    options.seedDemo = true;
    m_sim = std::make_unique<sim::SimServer>(options);
    if (!m_sim->start())
        return false;
    // ServerAddress is global state, so it is pointed at the emulator before login.
    ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(m_sim->port()), false);
    const LoginOutcome login
        = LoginFlow::login(m_sim->baseUrl(), QStringLiteral("demo"), QStringLiteral("demo123"));
    // Any outcome other than a buyer login, a failed one included, makes start fail.
    if (login.kind != LoginOutcome::Kind::Buyer)
        return false;
    SessionState::setCurrent(login.session);
    // Cleared after login so that tests count only their own requests.
    m_sim->control().clearJournal();
    m_prompts = RecordingPrompts();
    Clock::setInstance(&m_clock);
    return true;
}

void BuyerFixture::stop()
{
    delete m_console;
    if (m_sim)
        m_sim->stop();
    m_sim.reset();
    Clock::setInstance(nullptr);
}

AppContext BuyerFixture::context()
{
    AppContext c;
    c.prompts = &m_prompts;
    c.config.host = QStringLiteral("127.0.0.1");
    c.config.port = QString::number(m_sim->port());
    c.config.buyerDownloadUrl = QStringLiteral("http://127.0.0.1/sy/download.html");
    c.config.telegramGroupUrl = QStringLiteral("https://t.me/vq_group");
    return c;
}

UserConsole *BuyerFixture::openConsole(
    bool waitForVersionCheck, const std::function<void(AppContext &)> &adjust)
{
    AppContext c = context();
    if (adjust)
        adjust(c);
    auto *console = new UserConsole(c);
    // Held in a QPointer member so stop() deletes the console if the test has not.
    m_console = console;
    // The spy exists before show(), so a check that finishes during the first events still counts.
    QSignalSpy checked(console, &UserConsole::versionChecked);
    console->show();
    if (waitForVersionCheck && !checked.wait(5000))
        return nullptr;
    return console;
}

QList<FormFields> BuyerFixture::forms(const QByteArray &path) const
{
    QList<FormFields> list;
    for (const sim::SimRequest &request : m_sim->journal().entriesFor(path))
        list.append(formDecode(request.content));
    return list;
}

QStringList BuyerFixture::values(const QByteArray &path, const QString &name) const
{
    QStringList list;
    for (const FormFields &form : forms(path))
        list.append(field(form, name));
    return list;
}

bool BuyerFixture::settleConsole()
{
    m_console->hideAnnouncement();
    if (!QTest::qWaitFor([this] { return !m_console->balanceRefresh()->busy(); }))
        return false;
    m_sim->control().clearJournal();
    m_prompts.clear();
    return true;
}

int BuyerFixture::requests(const QByteArray &path) const
{
    return int(m_sim->journal().entriesFor(path).size());
}

QString BuyerFixture::field(const FormFields &form, const QString &name)
{
    // The first pair with a matching name wins.
    for (const auto &[key, value] : form) {
        if (key == name)
            return value;
    }
    return {};
}

bool BuyerFixture::advanceUntil(qint64 stepMs, const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // A condition already true returns at once without moving the clock. The time-out is measured
    // in real time, not on the manual clock.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        m_clock.advance(stepMs);
        QTest::qWait(2);
    }
    return true;
}

bool BuyerFixture::pollOnce()
{
    // Advancing only once the worker sleeps on the manual clock ensures that the 1000 ms step
    // wakes it instead of passing unseen.
    if (!QTest::qWaitFor([this] { return m_clock.sleepers() == 1; }, 5000))
        return false;
    const int before = requests("/api/user/quma");
    m_clock.advance(1000);
    return QTest::qWaitFor([&] { return requests("/api/user/quma") > before; }, 5000);
}

} // namespace vq::test
