#pragma once

#include "SimServer.h"
#include "support/RecordingPrompts.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace vq {
class MerchantConsole;
class UserConsole;
} // namespace vq

namespace vq::test {

class BuyerFixture;
class PlatformWorld;

// Either console against the seeded emulator: the buyer "demo" (withdrawable 12.50) or the
// merchant "shop" (balance 35.80), logged in, the console open with its start-up requests
// answered, the journal and the recorded prompts empty.
class AccountWorld final
{
public:
    enum class Side { Buyer, Merchant };

    AccountWorld();
    ~AccountWorld();

    bool open(Side side);
    void close();

    Side side() const { return m_side; }
    QWidget *console() const;
    UserConsole *buyerConsole() const;
    MerchantConsole *merchantConsole() const;
    sim::SimServer &sim();
    RecordingPrompts &prompts();

    // The status bar part that shows what may be withdrawn (buyer: earnings, merchant: balance).
    QString availableShown() const;

    // The requests to a path as the emulator's journal holds them, oldest first.
    QList<sim::SimRequest> requests(const QByteArray &path);
    QList<QPair<QString, QString>> form(const QByteArray &path, int index = 0);
    QStringList names(const QByteArray &path, int index = 0);
    QString value(const QByteArray &path, const QString &name, int index = 0);

    // With VQ_ACCOUNT_SCREENSHOTS set to a folder: shows the tab and saves the console window
    // (and the whole screen) there as name + ".png" / "-screen.png".
    void screenshot(int tab, const QString &name);

    // Runs SQL against the emulator's store.
    void exec(const char *sql, const QVariantList &params = {});

    template <typename T> T *control(const char *name) const
    {
        auto *widget = console()->findChild<T *>(QString::fromUtf8(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

private:
    Side m_side = Side::Buyer;
    std::unique_ptr<BuyerFixture> m_buyer;
    std::unique_ptr<PlatformWorld> m_merchant;
    QPointer<MerchantConsole> m_merchantConsole;
};

} // namespace vq::test
