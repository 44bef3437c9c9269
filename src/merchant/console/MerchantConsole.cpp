/*
 * The merchant's main window. It owns the pipeline and builds the tab pages, menus, corner buttons
 * and status bar. Startup runs in order. The constructor checks the version in the background; on
 * a match, a delay later the announcement is logged and m_created is set. firstActivate runs once
 * both that and the first window activation have happened. It fills the status bar and runs bridge
 * detection, which then starts the balance loop. finishSession can be reached from a close, from
 * aboutToQuit or from the destructor, but runs once. It stops the balance loop and the workers,
 * then reports the uploaded numbers offline with a bounded wait.
 */
#include "merchant/console/MerchantConsole.h"

#include "account/records/RecordPanel.h"
#include "account/security/SecurityCentre.h"
#include "account/withdraw/WithdrawPanel.h"
#include "session/ServerAddress.h"
#include "session/ServerTextFile.h"
#include "session/SessionState.h"
#include "merchant/bridge/BridgeDetection.h"
#include "merchant/bridge/ModemBridges.h"
#include "merchant/business/BusinessPages.h"
#include "merchant/cardtrade/CardSecretPage.h"
#include "merchant/cardtrade/DemandHallPage.h"
#include "merchant/cardtrade/IntermediaryWindow.h"
#include "merchant/console/UploadPage.h"
#include "merchant/console/stats/StatsTab.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantBalanceLoop.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "platform/TextCut.h"
#include "ui/Prompts.h"
#include "ui/QtPrompts.h"
#include "ui/QuitWatcher.h"
#include "ui/Skin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <future>

namespace vq {

namespace {

// Each item's object name is its text, so other code can find it by name, as the constructor does
// for "缺卡大厅". Hidden items exist all the same and can still be found.
QAction *addItem(QMenu *menu, const QString &text, bool visible = true)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(text);
    action->setVisible(visible);
    return action;
}

// Titles are padded with spaces for display, so the object name is the trimmed title.
QMenu *addMenu(QMenuBar *bar, const QString &title)
{
    QMenu *menu = bar->addMenu(title);
    menu->setObjectName(title.trimmed());
    return menu;
}

} // namespace

MerchantConsole::MerchantConsole(const AppContext &context, QWidget *parent)
    : MerchantConsole(context, MerchantConsoleOptions{}, parent)
{ }

// A caller may supply the database and window bridges in options; only missing ones are created
// below.
MerchantConsole::MerchantConsole(const AppContext &context, MerchantConsoleOptions options, QWidget *parent)
    : QMainWindow(parent)
    , m_context(context)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("MerchantConsole"));
    setProperty(QtPrompts::kBalloonTipNameProperty, QStringLiteral("气球提示框shang"));
    setAttribute(Qt::WA_DeleteOnClose);
    Skin::apply(this, Skin::kConsole);
    setWindowTitle(SessionState::current().consoleTitle + QStringLiteral("商户端"));
    resize(891, 600);

    if (!m_options.database)
        m_options.database = makeModemDatabaseBridge(m_context.config.modemDbPassword);
    if (!m_options.windows)
        m_options.windows = makeWindowReadingBridges();
    MerchantPipeline::Options pipelineOptions;
    pipelineOptions.socketPort = m_options.socketPort;
    pipelineOptions.forwarding = m_options.forwarding;
    m_pipeline = std::make_unique<MerchantPipeline>(
        m_context.config, m_context.settings, m_options.locator, pipelineOptions);

    // page() and setPage use a Page value directly as the tab index, so the order tabs are added
    // in here must match the order of that enum.
    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("选择夹1"));
    m_pages->setAccessibleName(QStringLiteral("选择夹1"));
    m_uploadPage = new UploadPage(*m_pipeline, [this](const QString &text) { showMerchantBalloonTip(text); });
    connect(m_uploadPage, &UploadPage::startReadingClicked, this, &MerchantConsole::startBridgeDetection);
    m_uploadPage->attachLinkCard(m_context.prompts);
    m_pages->addTab(m_uploadPage, QStringLiteral("上传号码"));
    for (const QString &title : {QStringLiteral("项目列表"), QStringLiteral("专属列表"),
             QStringLiteral("记录查询"), QStringLiteral("提现明细"), QStringLiteral("缺卡需求"),
             QStringLiteral("卡密转换"), QStringLiteral("API链接")}) {
        // Each placeholder only holds its tab's place and title until setPage swaps in the real
        // page.
        auto *placeholder = new QWidget;
        placeholder->setObjectName(title);
        m_pages->addTab(placeholder, title);
    }
    m_statsTab = new StatsTab(*m_pipeline, [this](const QString &text) { showMerchantBalloonTip(text); });
    m_pages->addTab(m_statsTab, QStringLiteral("统计"));
    setPage(Records, new RecordPanel(RecordSide::Merchant, m_context));
    m_withdrawPanel = new WithdrawPanel(WithdrawSide::Merchant, m_context);
    setPage(Withdrawals, m_withdrawPanel);
    // After a withdrawal the status bar shows the platform's new balance.
    connect(m_withdrawPanel, &WithdrawPanel::withdrawalAnswered, this, &MerchantConsole::refreshBalanceByClick);
    m_pages->setCornerWidget(createCornerButtons(), Qt::TopRightCorner);
    setCentralWidget(m_pages);

    createMenus();
    attachBusinessPages(*this, m_context);
    // Card trade: the "缺卡大厅" menu also loads the hall's first page; "中介系统" and
    // "专属邀请" open the intermediary window.
    auto *demandHall = new DemandHallPage(m_context);
    setPage(Demands, demandHall);
    setPage(CardSecrets, new CardSecretPage(m_context));
    // This lookup depends on createMenus having already run and on addItem naming items by text.
    // If the item is found, one click both shows the tab and loads page 1; if not, no connection
    // is made.
    if (auto *hallItem = menuBar()->findChild<QAction *>(QStringLiteral("缺卡大厅")))
        connect(hallItem, &QAction::triggered, demandHall, &DemandHallPage::search);
    connect(this, &MerchantConsole::intermediaryRequested, this,
        [this] { IntermediaryWindow::open(this, m_context); });
    createStatusBar();

    // Also on the way out that never destroys the window (a termination signal ends the
    // event loop with the console still open).
    connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &MerchantConsole::finishSession);
    // A program-wide quit (a termination signal) closes the window without the question.
    QuitWatcher::install(this, [this] { m_leaving = true; });

    // Each tick schedules the next one in tickUptime, so this single call keeps the uptime counter
    // going for the window's lifetime.
    Clock::instance().callAfter(this, kUptimeTickMs, [this] { tickUptime(); });
    checkVersion();
}

MerchantConsole::~MerchantConsole()
{
    // This is the last of the three routes into finishSession, and it does nothing if a close or
    // quit already finished the session.
    finishSession();
}

QWidget *MerchantConsole::page(Page page) const
{
    return m_pages->widget(page);
}

// The old tab's title is read before removal, and the new widget is inserted at the same index
// under it. QTabWidget::removeTab does not delete the page, so the old widget is deleted
// explicitly. For example, setPage(Records, panel) replaces the "记录查询" placeholder and keeps that
// title.
void MerchantConsole::setPage(Page page, QWidget *widget)
{
    const QString title = m_pages->tabText(page);
    QWidget *old = m_pages->widget(page);
    m_pages->removeTab(page);
    m_pages->insertTab(page, widget, title);
    delete old;
}

void MerchantConsole::createMenus()
{
    QMenuBar *bar = menuBar();
    // showPage(page) returns a slot that captures the page by value, so each menu item switches to
    // its own tab.
    const auto showPage = [this](Page page) { return [this, page] { m_pages->setCurrentIndex(page); }; };

    QMenu *home = addMenu(bar, QStringLiteral("  首页  "));
    connect(addItem(home, QStringLiteral("上传号码")), &QAction::triggered, this, showPage(UploadNumbers));

    QMenu *projects = addMenu(bar, QStringLiteral("  项目管理  "));
    connect(addItem(projects, QStringLiteral("项目大厅")), &QAction::triggered, this, showPage(Projects));
    connect(addItem(projects, QStringLiteral("专属设置")), &QAction::triggered, this, showPage(Dedicated));

    QMenu *demands = addMenu(bar, QStringLiteral("  缺卡对接  "));
    connect(addItem(demands, QStringLiteral("缺卡大厅")), &QAction::triggered, this, showPage(Demands));

    // Not on the menu bar: "专属相关" pops it up.
    m_intermediaryMenu = new QMenu(QStringLiteral("中介"), this);
    m_intermediaryMenu->setObjectName(QStringLiteral("中介"));
    connect(addItem(m_intermediaryMenu, QStringLiteral("专属列表")), &QAction::triggered, this,
        showPage(Dedicated));
    connect(addItem(m_intermediaryMenu, QStringLiteral("专属邀请")), &QAction::triggered, this,
        &MerchantConsole::intermediaryRequested);
    // This item is hidden but stays connected, so triggering it still shows the demands tab.
    connect(addItem(m_intermediaryMenu, QStringLiteral("缺卡需求"), false), &QAction::triggered, this,
        showPage(Demands));

    QMenu *records = addMenu(bar, QStringLiteral("  记录明细  "));
    connect(addItem(records, QStringLiteral("短信明细")), &QAction::triggered, this, showPage(Records));
    connect(addItem(records, QStringLiteral("余额提现")), &QAction::triggered, this, showPage(Withdrawals));
    connect(addItem(records, QStringLiteral("卡密转换")), &QAction::triggered, this, showPage(CardSecrets));

    // Their features connect to these items by name.
    QMenu *docking = addMenu(bar, QStringLiteral("  对接设置  "));
    addItem(docking, QStringLiteral("我只做专属"));
    addItem(docking, QStringLiteral("取消只做专属"));
    addItem(docking, QStringLiteral("开启/关闭发短信"), false);

    QMenu *security = addMenu(bar, QStringLiteral("  安全设置  "));
    QAction *changePassword = addItem(security, QStringLiteral("修改密码"));
    QAction *changeSecurityCode = addItem(security, QStringLiteral("修改安全码"));
    QAction *changePayoutCard = addItem(security, QStringLiteral("修改提现卡号"));
    (new SecurityCentre(this, m_context.prompts, this))
        ->attach(changePassword, changePayoutCard, changeSecurityCode);
    addItem(security, QStringLiteral("修改提现姓名"), false);
    addItem(security, QStringLiteral("修改联系方式"), false);
}

QWidget *MerchantConsole::createCornerButtons()
{
    auto *corner = new QWidget;
    auto *layout = new QHBoxLayout(corner);
    layout->setContentsMargins(0, 0, 4, 2);
    layout->setSpacing(4);
    const auto button = [&](const QString &text, const QString &objectName) {
        auto *b = new QPushButton(text);
        b->setObjectName(objectName);
        layout->addWidget(b);
        return b;
    };
    // The API button both switches to the API links tab and emits apiLinksRequested for whatever
    // fills that page.
    connect(button(QStringLiteral("API"), QStringLiteral("超级按钮_收短信9")), &QPushButton::clicked, this,
        [this] {
            m_pages->setCurrentIndex(ApiLinks);
            emit apiLinksRequested();
        });
    connect(button(QStringLiteral("中介系统"), QStringLiteral("超级按钮_收短信8")), &QPushButton::clicked,
        this, &MerchantConsole::intermediaryRequested);
    QPushButton *dedicated = button(QStringLiteral("专属相关"), QStringLiteral("超级按钮_收短信2"));
    connect(dedicated, &QPushButton::clicked, this, [this, dedicated] {
        // The point (0, height) mapped to global coordinates is the button's bottom-left corner,
        // so the menu opens just below the button.
        m_intermediaryMenu->popup(dedicated->mapToGlobal(QPoint(0, dedicated->height())));
    });
    return corner;
}

void MerchantConsole::createStatusBar()
{
    auto *status = new QStatusBar;
    status->setObjectName(QStringLiteral("商户状态条"));
    status->setAccessibleName(QStringLiteral("商户状态条"));
    status->setSizeGripEnabled(false);
    // Captions and values alternate across the status bar; value parts start empty and are filled
    // later through statusPart. A width of -1 means no fixed width and a stretch factor of 1, so
    // the last part takes the remaining space.
    constexpr std::array<int, StatusPartCount> widths = {50, 80, 50, 80, 66, 50, 250, 100, -1};
    const std::array<QString, StatusPartCount> texts
        = {QStringLiteral("用户名:"), QString(), QStringLiteral("余额:"), QString(), QString(),
            QStringLiteral("小公告:"), QString(), QStringLiteral("软件运行总时常:"), QString()};
    for (size_t i = 0; i < StatusPartCount; ++i) {
        auto *part = new QLabel(texts[i]);
        part->setObjectName(QStringLiteral("商户状态条_%1").arg(i));
        if (widths[i] > 0)
            part->setFixedWidth(widths[i]);
        status->addWidget(part, widths[i] > 0 ? 0 : 1);
        m_statusParts[i] = part;
    }
    setStatusBar(status);
    m_statusBar = status;
    // The filter lets a left click anywhere on the status bar fetch the balance again.
    status->installEventFilter(this);
}

bool MerchantConsole::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button press on the bar itself counts. The event is always passed on, never
    // consumed.
    if (watched == m_statusBar && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        refreshBalanceByClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MerchantConsole::checkVersion()
{
    runInBackground(
        this,
        [](std::stop_token stop) { return fetchServerTextFile(QStringLiteral("/kashangbanben.txt"), std::move(stop)); },
        [this](const QString &text) { versionArrived(text); });
}

void MerchantConsole::versionArrived(const QString &text)
{
    // An empty answer is treated as a failed connection: the check fails, a message is shown, and
    // the window closes without the quit question.
    if (text.isEmpty()) {
        emit versionChecked(false);
        showReplyText(*m_context.prompts, this, QStringLiteral("服务器连接失败"));
        leaveWithoutAsking();
        return;
    }
    // The text must equal kExpectedVersion exactly, with no trimming. On a mismatch the download
    // page is opened before the window closes.
    if (text != QLatin1String(kExpectedVersion)) {
        emit versionChecked(false);
        m_context.prompts->information(
            this, QStringLiteral("现用版本不是最新版本，软件已经更新，请重新下载"));
        m_context.prompts->openUrl(m_context.config.merchantDownloadUrl);
        leaveWithoutAsking();
        return;
    }
    emit versionChecked(true);
    // The announcement's spaces become blank lines, so "a b" is logged as "a", an empty line, then
    // "b". Setting m_created here lets whichever comes second, this or the first activation, call
    // firstActivate.
    pumpingDelay(this, kAnnouncementDelayMs, [this] {
        QString announcement = SessionState::current().announcement;
        announcement.replace(QLatin1Char(' '), QStringLiteral("\r\n\r\n"));
        m_pipeline->log().append(announcement, {}, LogBox::kBlue);
        m_created = true;
        if (m_activated)
            firstActivate();
    });
}

void MerchantConsole::leaveWithoutAsking()
{
    // With m_leaving set, closeEvent skips the quit question.
    m_leaving = true;
    close();
}

bool MerchantConsole::event(QEvent *event)
{
    // Only the first WindowActivate counts. If the version check has not finished yet,
    // firstActivate waits for versionArrived to call it.
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true;
        if (m_created)
            firstActivate();
    }
    return QMainWindow::event(event);
}

void MerchantConsole::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A desktop without a window manager never activates a new window by itself.
    if (!m_shown) {
        m_shown = true;
        activateWindow();
    }
}

void MerchantConsole::firstActivate()
{
    // The guard makes the status fill and detection run once, and never once leaving has started.
    if (m_firstActivationDone || m_leaving)
        return;
    m_firstActivationDone = true;
    const SessionState session = SessionState::current();
    statusPart(UserName)->setText(cutForDisplay(session.userName, kLineTextMax));
    statusPart(Balance)->setText(session.balance);
    statusPart(Notice)->setText(session.merchantAnnouncement);
    statusPart(Uptime)->setText(cutForDisplay(session.supportContact, kLineTextMax));
    // Passing true makes the first detection go on to start the balance loop; detection started
    // from the upload page passes false.
    runDetection(true);
}

void MerchantConsole::startBridgeDetection()
{
    runDetection(false);
}

void MerchantConsole::runDetection(bool thenStartBalanceLoop)
{
    // The worker gets its own copies of the bridge handles and a raw pointer to the pipeline, and
    // ends when its stop token is requested.
    m_pipeline->startWorker([this, pipeline = m_pipeline.get(), database = m_options.database,
                                windows = m_options.windows, thenStartBalanceLoop](std::stop_token stop) {
        BridgeDetection detection(*pipeline, pipeline->programLocator(), database, windows);
        const BridgeDetection::Outcome outcome = detection.run(stop);
        // The pipeline joins this thread before the console goes, so `this` is still there;
        // the queued call is dropped if the console is gone by the time it runs.
        QMetaObject::invokeMethod(
            this,
            [this, outcome, thenStartBalanceLoop] {
                // The pages still work; only the modem program is left to the other copy.
                if (outcome == BridgeDetection::Outcome::AnotherCopy && !m_finished)
                    m_context.prompts->information(this, BridgeDetection::anotherCopyText());
                // Detection started from the upload page ends here, after the possible message
                // about another copy.
                if (!thenStartBalanceLoop)
                    return;
                // A modem database that did not open leaves the balance loop unstarted.
                if (outcome != BridgeDetection::Outcome::DatabaseFailed && !m_finished) {
                    // The loop calls sessionApi each time it needs a client. Its balance callback
                    // goes through showMerchantBalance, which moves the update to the GUI thread.
                    m_balanceLoop = std::make_unique<MerchantBalanceLoop>([] { return sessionApi(); },
                        [this](const QString &balance) { showMerchantBalance(balance); });
                    m_balanceLoop->start();
                }
                // This is emitted whether or not the loop started, and carries whether it is
                // actually running.
                emit firstDetectionFinished(balanceLoopRunning());
            },
            Qt::QueuedConnection);
    });
}

bool MerchantConsole::balanceLoopRunning() const
{
    return m_balanceLoop && m_balanceLoop->isRunning();
}

void MerchantConsole::refreshBalanceByClick()
{
    runInBackground(
        this, [](std::stop_token stop) { return fetchMerchantBalance(sessionApi(), stop); },
        [this](const MerchantBalanceOutcome &outcome) { showMerchantBalanceOutcome(outcome, *this); });
}

void MerchantConsole::showMerchantBalance(const QString &balance)
{
    // Balance updates can come from the loop's own thread; those are re-posted to this window's
    // thread before a label is touched.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, balance] { showMerchantBalance(balance); }, Qt::QueuedConnection);
        return;
    }
    statusPart(Balance)->setText(balance);
}

void MerchantConsole::showMerchantBalloonTip(const QString &text)
{
    // Same thread hop as for the balance, because the pages' callbacks may be invoked from worker
    // threads.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text] { showMerchantBalloonTip(text); }, Qt::QueuedConnection);
        return;
    }
    m_context.prompts->balloonTip(this, text);
}

void MerchantConsole::tickUptime()
{
    // Each tick adds one to the counter, and uptimeText formats the total for the last status
    // part.
    ++m_uptimeSeconds;
    statusPart(Uptime)->setText(uptimeText(m_uptimeSeconds));
    Clock::instance().callAfter(this, kUptimeTickMs, [this] { tickUptime(); });
}

void MerchantConsole::closeEvent(QCloseEvent *event)
{
    // The question is skipped once leaving is already decided. Answering Cancel ignores the event
    // and keeps the window open.
    if (!m_leaving && !m_context.prompts->askOkCancel(this, QStringLiteral("退出卡端？？"))) {
        event->ignore();
        return;
    }
    m_leaving = true;
    finishSession();
    event->accept();
}

void MerchantConsole::finishSession()
{
    // finishSession can be called up to three times (close, aboutToQuit, destructor); the flag
    // makes every call after the first return at once.
    if (m_finished)
        return;
    m_finished = true;
    // Resetting the loop first stops balance polling before the workers are stopped.
    m_balanceLoop.reset();
    // Number syncs stop first: one still running could put the numbers online again after
    // they were reported offline.
    m_pipeline->stopWorkers();
    // Delivering the upload table's queued calls now lets updates that workers posted before
    // stopping reach phones() before the offline list is built.
    QCoreApplication::sendPostedEvents(&m_pipeline->uploadTable(), QEvent::MetaCall);
    const QString list = offlineList(m_pipeline->uploadTable().phones());

    // The promise is shared so the sender thread can still set it safely if the wait below has
    // already timed out.
    auto sent = std::make_shared<std::promise<void>>();
    std::future<void> done = sent->get_future();
    std::jthread sender([api = sessionApi(), list, sent](std::stop_token stop) {
        reportOffline(api, list, stop);
        sent->set_value();
    });
    // Leaving must not hang on an unreachable platform: wait a bounded time, then abort.
    if (done.wait_for(std::chrono::milliseconds(m_options.offlineReportWaitMs)) != std::future_status::ready)
        sender.request_stop();
}

} // namespace vq
