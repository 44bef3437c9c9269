#pragma once

#include "account/MerchantBalanceRefresh.h"
#include "session/AppContext.h"
#include "merchant/pipeline/SmsForwarder.h"

#include <QMainWindow>
#include <array>
#include <memory>

class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;

namespace vq {

class MerchantBalanceLoop;
class MerchantPipeline;
class ModemDatabaseBridge;
class StatsTab;
class ProgramLocator;
class UploadPage;
class WithdrawPanel;
class WindowReadingBridges;

// What a console is built with besides the application's services; the defaults are the
// real ones (tests and demos replace them).
struct MerchantConsoleOptions
{
    quint16 socketPort = 16908;
    std::shared_ptr<ProgramLocator> locator; // null: this system's process list
    std::shared_ptr<ModemDatabaseBridge> database; // null: makeModemDatabaseBridge(config password)
    std::shared_ptr<WindowReadingBridges> windows; // null: makeWindowReadingBridges()
    SmsForwarder::Options forwarding;
    int offlineReportWaitMs = 3000; // the longest the exit waits for the offline report
};

// The merchant's console: version check, pages and menus, the status bar with balance and
// uptime, the bridge detection on first activation (and on "开始读卡"), and the offline
// report on every way out. Closing it ends the program.
class MerchantConsole final : public QMainWindow, public MerchantBalanceDisplay
{
    Q_OBJECT
public:
    enum Page {
        UploadNumbers,
        Projects,
        Dedicated,
        Records,
        Withdrawals,
        Demands,
        CardSecrets,
        ApiLinks,
        Statistics, // "统计": the pool at a glance
        PageCount
    };
    enum StatusPart {
        UserNameLabel,
        UserName,
        BalanceLabel,
        Balance,
        Spacer,
        NoticeLabel,
        Notice,
        UptimeLabel,
        Uptime,
        StatusPartCount
    };

    static constexpr const char *kExpectedVersion = "1.3";
    static constexpr qint64 kAnnouncementDelayMs = 100;
    static constexpr qint64 kUptimeTickMs = 1000; // timer "时钟2"

    explicit MerchantConsole(const AppContext &context, QWidget *parent = nullptr);
    MerchantConsole(const AppContext &context, MerchantConsoleOptions options, QWidget *parent = nullptr);
    ~MerchantConsole() override;

    MerchantPipeline &pipeline() { return *m_pipeline; }
    UploadPage *uploadPage() const { return m_uploadPage; }
    StatsTab *statsTab() const { return m_statsTab; }
    QWidget *page(Page page) const;
    // Puts a feature's page in the place of a tab.
    void setPage(Page page, QWidget *widget);
    QLabel *statusPart(StatusPart part) const { return m_statusParts.at(size_t(part)); }
    // The hidden menu "中介" that "专属相关" pops up.
    QMenu *intermediaryMenu() const { return m_intermediaryMenu; }

    // Bridge detection on a worker, without the status bar and balance steps ("开始读卡").
    void startBridgeDetection();

    // Any thread.
    void showMerchantBalance(const QString &balance) override;
    void showMerchantBalloonTip(const QString &text) override;

    // Seconds since the console was created (timer "时钟2").
    qint64 uptimeSeconds() const { return m_uptimeSeconds; }
    bool balanceLoopRunning() const;

signals:
    void versionChecked(bool current);
    // The detection of the first activation has ended; the balance loop started or not.
    void firstDetectionFinished(bool balanceLoopStarted);
    void intermediaryRequested(); // "中介系统", "专属邀请"
    void apiLinksRequested(); // "API"

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createMenus();
    QWidget *createCornerButtons();
    void createStatusBar();
    void checkVersion();
    void versionArrived(const QString &text);
    void leaveWithoutAsking();
    void firstActivate();
    void runDetection(bool thenStartBalanceLoop);
    void refreshBalanceByClick();
    void tickUptime();
    // Stops every bridge thread and reports the numbers offline, once, waiting a bounded time.
    void finishSession();

    AppContext m_context;
    MerchantConsoleOptions m_options;
    std::unique_ptr<MerchantPipeline> m_pipeline;
    std::unique_ptr<MerchantBalanceLoop> m_balanceLoop;
    QTabWidget *m_pages = nullptr;
    UploadPage *m_uploadPage = nullptr;
    StatsTab *m_statsTab = nullptr;
    WithdrawPanel *m_withdrawPanel = nullptr;
    QMenu *m_intermediaryMenu = nullptr;
    QStatusBar *m_statusBar = nullptr;
    std::array<QLabel *, StatusPartCount> m_statusParts{};
    bool m_created = false; // version confirmed and the announcement written
    bool m_activated = false;
    bool m_shown = false;
    bool m_firstActivationDone = false;
    bool m_leaving = false;
    bool m_finished = false;
    qint64 m_uptimeSeconds = 0;
};

} // namespace vq
