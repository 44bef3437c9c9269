/*
 * Test fixture that opens either the buyer or the merchant console against the emulator and
 * exposes what tests inspect. open() first tears down any previous world. For the buyer, it starts
 * a BuyerFixture and waits for the start-up balance refresh. For the merchant, it starts a
 * PlatformWorld and a MerchantConsole that detects no modem-pool program, then waits for
 * versionChecked. After opening, the emulator journal and the recorded prompts are cleared, so
 * tests see only their own traffic. sim(), prompts() and console() dispatch on the chosen side,
 * and the form helpers decode the request bodies recorded in the journal.
 */
#include "AccountWorld.h"

#include "../buyer/BuyerFixture.h"
#include "../merchant/console/ConsoleTestWorld.h"
#include "account/BalanceRefresh.h"
#include "buyer/UserConsole.h"
#include "merchant/console/MerchantConsole.h"
#include "platform/Background.h"
#include "platform/UrlEncoding.h"
#include "platform/os/ProgramLocator.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace vq::test {

namespace {

// No modem-pool program runs: the detection finds nothing and starts no bridge.
class NothingRunning final : public ProgramLocator
{
public:
    QList<Process> processes() const override { return {}; }
    QString imagePath(qint64) const override { return {}; }
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }
};

} // namespace

AccountWorld::AccountWorld() = default;

AccountWorld::~AccountWorld()
{
    close();
}

bool AccountWorld::open(Side side)
{
    // Reopening is allowed because any world from an earlier open is torn down first.
    close();
    m_side = side;
    if (side == Side::Buyer) {
        m_buyer = std::make_unique<BuyerFixture>();
        if (!m_buyer->start())
            return false;
        UserConsole *console = m_buyer->openConsole(true);
        if (!console)
            return false;
        console->hideAnnouncement();
        // The start-up balance refresh tells the page what may be withdrawn.
        if (!QTest::qWaitFor([console] {
                // Both conditions are required: a refresh must have started and none may be
                // running, so the start-up answer has arrived; idle alone could mean the refresh
                // never began.
                return !console->balanceRefresh()->busy() && console->balanceRefresh()->requestsStarted() > 0;
            }))
            return false;
    } else {
        Shutdown::resetForTesting();
        m_merchant = std::make_unique<PlatformWorld>();
        if (!m_merchant->start())
            return false;
        MerchantConsoleOptions options;
        options.locator = std::make_shared<NothingRunning>();
        options.offlineReportWaitMs = 500;
        m_merchantConsole = new MerchantConsole(m_merchant->context(), std::move(options));
        // The spy is created before show(), so the signal is caught even if it arrives while the
        // window is being shown.
        QSignalSpy checked(m_merchantConsole.data(), &MerchantConsole::versionChecked);
        m_merchantConsole->show();
        // Fails the open if the check does not report within 5 seconds.
        if (!checked.wait(5000))
            return false;
    }
    sim().control().clearJournal();
    prompts().clear();
    return true;
}

void AccountWorld::close()
{
    if (m_merchantConsole) {
        // The console is deleted before the PlatformWorld it was built on; the QPointer is already
        // null if the console was destroyed elsewhere.
        delete m_merchantConsole;
    }
    m_merchant.reset();
    m_buyer.reset();
}

QWidget *AccountWorld::console() const
{
    if (m_side == Side::Buyer)
        return m_buyer ? m_buyer->console() : nullptr;
    return m_merchantConsole;
}

UserConsole *AccountWorld::buyerConsole() const
{
    return m_buyer ? m_buyer->console() : nullptr;
}

MerchantConsole *AccountWorld::merchantConsole() const
{
    return m_merchantConsole;
}

sim::SimServer &AccountWorld::sim()
{
    // Dereferences the current side's fixture without a check, so call it only after a successful
    // open.
    return m_side == Side::Buyer ? m_buyer->sim() : m_merchant->platform();
}

RecordingPrompts &AccountWorld::prompts()
{
    return m_side == Side::Buyer ? m_buyer->prompts() : m_merchant->prompts();
}

QString AccountWorld::availableShown() const
{
    if (m_side == Side::Buyer)
        return buyerConsole()->statusPart(UserConsole::kWithdrawablePart);
    return m_merchantConsole->statusPart(MerchantConsole::Balance)->text();
}

QList<sim::SimRequest> AccountWorld::requests(const QByteArray &path)
{
    return sim().journal().entriesFor(path);
}

QList<QPair<QString, QString>> AccountWorld::form(const QByteArray &path, int index)
{
    const QList<sim::SimRequest> list = requests(path);
    // An index past the last recorded request yields an empty form, so names() returns an empty
    // list and value() returns the missing marker.
    return index < list.size() ? formDecode(list.at(index).content) : QList<QPair<QString, QString>>{};
}

QStringList AccountWorld::names(const QByteArray &path, int index)
{
    QStringList list;
    for (const auto &pair : form(path, index))
        list.append(pair.first);
    return list;
}

QString AccountWorld::value(const QByteArray &path, const QString &name, int index)
{
    for (const auto &pair : form(path, index)) {
        if (pair.first == name)
            return pair.second;
    }
    // This marker differs from an empty value, so tests can tell an absent field from an empty
    // one.
    return QStringLiteral("<missing>");
}

void AccountWorld::screenshot(int tab, const QString &name)
{
    const QString folder = qEnvironmentVariable("VQ_ACCOUNT_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    if (auto *tabs = console()->findChild<QTabWidget *>(QStringLiteral("选择夹1")))
        tabs->setCurrentIndex(tab);
    console()->raise();
    console()->activateWindow();
    QTest::qWait(600); // let the window system paint it
    console()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    // Also saves the whole primary screen when one exists.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral("-screen.png"));
}

void AccountWorld::exec(const char *sql, const QVariantList &params)
{
    sim().store().transaction([&] { sim().store().exec(sql, params); });
}

} // namespace vq::test
