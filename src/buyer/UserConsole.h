#pragma once

#include "session/AppContext.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QStatusBar;
class QTabWidget;

namespace vq {

class AgentPage;
class AnnouncementPanel;
class ProjectApplyPage;
class BalanceRefresh;
class CompactFeature;
class CodePollWorker;
class ReceivePage;
class RechargePage;
class TakenNumberModel;
class WithdrawPage;

// The buyer's console: thirteen pages, the menu bar that leads to them, the status bar with
// the account and its balance, and the announcement panel over the pages at start. The
// version check against "/banben.txt" runs at creation; when it passes, the code poll worker
// and a balance refresh start. Closing the console (after confirmation) ends the program.
class UserConsole final : public QMainWindow
{
    Q_OBJECT
public:
    enum Page {
        ReceivePageIndex = 0,
        SendCodePageIndex = 1,
        ProjectListPageIndex = 2,
        ApplyPageIndex = 3,
        DedicatedPageIndex = 4,
        RecordPageIndex = 5,
        RechargePageIndex = 6,
        ForwardPageIndex = 7,
        WithdrawPageIndex = 8,
        ShortagePageIndex = 9,
        UsdtRechargePageIndex = 10,
        AgentPageIndex = 11,
        SupplyPageIndex = 12,
        PageCount = 13,
    };

    static constexpr int kStatusParts = 11;
    static constexpr int kBalancePart = 3;
    static constexpr int kWithdrawablePart = 10;

    explicit UserConsole(const AppContext &context, QWidget *parent = nullptr);
    ~UserConsole() override;

    void showAnnouncement();
    void hideAnnouncement();
    // Starts a balance refresh on a worker.
    void refreshBalance();

    QString statusPart(int part) const;
    ReceivePage *receivePage() const { return m_receivePage; }
    TakenNumberModel *takenNumbers() const;
    // Null until the version check has passed.
    CodePollWorker *pollWorker() const { return m_pollWorker; }
    BalanceRefresh *balanceRefresh() const { return m_balance; }
    // The compact window and the tray.
    CompactFeature *compact() const { return m_compact; }

signals:
    void versionChecked(bool passed);
    // The security-centre menu items were chosen (the child SecurityCentre "安全中心" acts on them).
    void changePasswordRequested();
    void changePayoutAddressRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void createLayout();
    void createMenus();
    void createStatusBar();
    void applyFixedColours();
    void checkVersion();
    void onVersion(const QString &serverVersion);
    void startWorkers();
    void closeWithoutAsking();
    void showPage(int index);

    AppContext m_context;
    QWidget *m_central = nullptr;
    QTabWidget *m_tabs = nullptr;
    ReceivePage *m_receivePage = nullptr;
    RechargePage *m_rechargePage = nullptr;
    AgentPage *m_agentPage = nullptr;
    ProjectApplyPage *m_applyPage = nullptr;
    WithdrawPage *m_withdrawPage = nullptr;
    AnnouncementPanel *m_announcement = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QList<QLabel *> m_statusParts;
    BalanceRefresh *m_balance = nullptr;
    CodePollWorker *m_pollWorker = nullptr;
    CompactFeature *m_compact = nullptr;
    bool m_closeConfirmed = false;
    bool m_activatedOnce = false;
};

} // namespace vq
