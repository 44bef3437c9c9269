/*
 * Builds the buyer's main window: a tab widget of thirteen pages, menus whose items switch tabs,
 * open links or emit signals, an eleven-label status bar, and an announcement panel laid over the
 * page area. Construction fills the title, user name and balance from the current SessionState,
 * then fetches the server version in the background. Only a matching version starts the
 * taken-number store, the code poll worker and a first balance refresh; an empty or different
 * reply closes the window without asking. BalanceRefresh results feed the status bar and the agent
 * page, and withdrawals, arrived codes and redeemed cards each start another refresh. Closing
 * hides to the tray through CompactFeature, asks for confirmation, or goes ahead once confirmed,
 * and destruction removes the compact feature and the poll worker before the pages and then quits
 * the application.
 */
#include "buyer/UserConsole.h"

#include "account/BalanceRefresh.h"
#include "account/security/SecurityCentre.h"
#include "account/withdraw/WithdrawPanel.h"
#include "session/ServerAddress.h"
#include "session/ServerTextFile.h"
#include "session/SessionState.h"
#include "buyer/AnnouncementPanel.h"
#include "buyer/CodePollWorker.h"
#include "buyer/ReceivePage.h"
#include "buyer/store/TakenNumberStore.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/compact/CompactFeature.h"
#include "buyer/pages/AgentPage.h"
#include "buyer/pages/DedicatedPage.h"
#include "buyer/pages/ForwardPage.h"
#include "buyer/pages/ProjectApplyPage.h"
#include "buyer/pages/ProjectListPage.h"
#include "buyer/pages/RechargePage.h"
#include "buyer/pages/RecordPage.h"
#include "buyer/pages/SendCodePage.h"
#include "buyer/pages/ShortagePage.h"
#include "buyer/pages/SupplyPage.h"
#include "buyer/pages/UsdtRechargePage.h"
#include "buyer/pages/WithdrawPage.h"
#include "platform/Background.h"
#include "platform/TextCut.h"
#include "platform/WebLink.h"
#include "ui/Prompts.h"
#include "ui/QtPrompts.h"
#include "ui/QuitWatcher.h"
#include "ui/Skin.h"
#include "ui/Version.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace vq {

namespace {

// Controls with a white background and the list text colour, whichever page holds them.
const char *const kFixedColourControls[] = {
    "收码_项目列表",
    "收码_搜索",
    "总项目列表",
    "项目列表搜索",
    "取号_地区",
    "取号_类型",
    "取号_运营商",
    "取码_列表",
    "记录查询搜索手机号码",
    "记录列表",
    "积分充值卡密",
    "充值记录列表",
    "用户专属列表",
    "专属搜索内容",
    "提现列表",
    "编辑框_对接码加入",
    "卡密链接框",
    "缺卡列表",
    "记录查询搜索项目ID",
    "申请项目_国家",
    "项目列表搜索1",
    "总项目列表1",
};

// One status-bar label: its starting text and its width, which createStatusBar applies entry by
// entry in order.
struct StatusPart
{
    int width; // 0 = collapsed, -1 = takes the rest
    const char *text;
};

// Indexed by status part: part 1 gets the user name, part 3 (kBalancePart) the balance and part 10
// (kWithdrawablePart) the withdrawable amount. Parts 5, 6 and 8 have width 0 and start hidden, and
// only the last part stretches over the leftover width.
constexpr StatusPart kStatusLayout[UserConsole::kStatusParts] = {
    {50, "用户名:"},
    {200, ""},
    {50, "余额:"},
    {150, ""},
    {95, "[点击手动刷新]"},
    {0, ""},
    {0, ""},
    {70, ""},
    {0, ""},
    {60, "邀请费用:"},
    {-1, "0"},
};

} // namespace

// The order of steps matters: the pages and status labels must exist before the session fills
// them, and CompactFeature needs m_receivePage, so it is built after createLayout.
UserConsole::UserConsole(const AppContext &context, QWidget *parent)
    : QMainWindow(parent)
    , m_context(context)
    , m_balance(new BalanceRefresh(this))
{
    setObjectName(QStringLiteral("UserConsole"));
    setProperty(QtPrompts::kBalloonTipNameProperty, QStringLiteral("气球提示框1"));
    // An accepted close destroys the console, and its destructor then quits the application.
    setAttribute(Qt::WA_DeleteOnClose);
    // A program-wide quit (a termination signal) closes the window without the question.
    QuitWatcher::install(this, [this] { m_closeConfirmed = true; });
    Skin::apply(this, Skin::kConsole);
    createLayout();
    createMenus();
    createStatusBar();
    applyFixedColours();
    m_compact = new CompactFeature(m_context, this, m_receivePage, this);
    // The compact feature's quit goes through close(), so it passes through closeEvent like any
    // other close.
    connect(m_compact, &CompactFeature::quitRequested, this, &QWidget::close);

    const SessionState session = SessionState::current();
    setWindowTitle(session.consoleTitle + QStringLiteral("-用户端"));
    m_statusParts[1]->setText(cutForDisplay(session.userName, kLineTextMax));
    // The fixed project search runs only when a test account is configured and it equals the
    // logged-in user; an empty setting never matches.
    if (!m_context.config.testAccount.isEmpty() && session.userName == m_context.config.testAccount)
        m_receivePage->searchProjects(QStringLiteral("携程"));
    m_statusParts[kBalancePart]->setText(session.balance);
    resize(844, 550);

    m_announcement->setTexts(session.announcement, session.userAnnouncement);
    // The panel covers the pages at start, and its countdown begins right after it is shown.
    showAnnouncement();
    m_announcement->startCountdown();
    m_agentPage->setInviteLink(session.inviteLink);

    connect(m_balance, &BalanceRefresh::refreshed, this,
        [this](const QString &balance, const QString &withdrawable) {
            m_statusParts[kBalancePart]->setText(balance);
            m_statusParts[kWithdrawablePart]->setText(withdrawable);
            m_agentPage->setWithdrawable(withdrawable);
        });
    // A withdrawal moves money: show the platform's new figures.
    connect(m_withdrawPage->panel(), &WithdrawPanel::withdrawalAnswered, this, &UserConsole::refreshBalance);
    connect(m_receivePage, &ReceivePage::codeArrived, this, &UserConsole::refreshBalance);
    connect(m_rechargePage, &RechargePage::redeemAnswered, this, &UserConsole::refreshBalance);

    // Runs last, after every widget and connection exists; the workers start only if the check
    // passes.
    checkVersion();
}

UserConsole::~UserConsole()
{
    // The compact window reads the page's list: it goes before the page does.
    delete m_compact;
    m_compact = nullptr;
    // Join the poll thread before the list it reads goes away.
    delete m_pollWorker;
    m_pollWorker = nullptr;
    // The program ends with its console, whatever other window is still open.
    QCoreApplication::quit();
}

// Creates the pages in the same order as the Page enum, so the tab index passed to showPage
// selects the intended page.
void UserConsole::createLayout()
{
    m_central = new QWidget(this);
    m_tabs = new QTabWidget(m_central);
    m_tabs->setObjectName(QStringLiteral("选择夹1"));
    m_tabs->setAccessibleName(QStringLiteral("选择夹1"));

    m_receivePage = new ReceivePage(m_context, m_tabs);
    m_rechargePage = new RechargePage(m_context, m_tabs);
    m_agentPage = new AgentPage(m_context, m_tabs);
    m_applyPage = new ProjectApplyPage(m_context, m_tabs);
    m_withdrawPage = new WithdrawPage(m_context, m_tabs);
    // Entry n becomes tab n, so this order must match the Page enum: RechargePageIndex 6, for
    // example, is the seventh entry.
    const std::pair<QWidget *, QString> pages[PageCount] = {
        {m_receivePage, QStringLiteral("收码")},
        {new SendCodePage(m_tabs), QStringLiteral("发码")},
        {new ProjectListPage(m_context, m_tabs), QStringLiteral("项目列表")},
        {m_applyPage, QStringLiteral("申请")},
        {new DedicatedPage(m_context, m_tabs), QStringLiteral("专属")},
        {new RecordPage(m_context, m_tabs), QStringLiteral("记录")},
        {m_rechargePage, QStringLiteral("充值")},
        {new ForwardPage(m_context, m_tabs), QStringLiteral("转码")},
        {m_withdrawPage, QStringLiteral("提现")},
        {new ShortagePage(m_context, m_tabs), QStringLiteral("缺卡")},
        {new UsdtRechargePage(m_context, m_tabs), QStringLiteral("USDT充值")},
        {m_agentPage, QStringLiteral("代理")},
        {new SupplyPage(m_context, m_tabs), QStringLiteral("供卡")},
    };
    for (const auto &[page, title] : pages)
        m_tabs->addTab(page, title);

    auto *layout = new QVBoxLayout(m_central);
    layout->setContentsMargins(4, 6, 4, 0);
    layout->addWidget(m_tabs);
    setCentralWidget(m_central);

    // The panel lies over the pages (not in the layout) and follows the size of the area.
    m_announcement = new AnnouncementPanel(m_central);
    // The console filters the central widget's resize events so the overlaid panel keeps its size
    // (see eventFilter).
    m_central->installEventFilter(this);
    connect(m_announcement, &AnnouncementPanel::closeRequested, this, &UserConsole::hideAnnouncement);
    connect(m_announcement, &AnnouncementPanel::telegramClicked, this, [this] {
        // Nothing opens when no group link is configured.
        if (!m_context.config.telegramGroupUrl.isEmpty())
            m_context.prompts->openUrl(m_context.config.telegramGroupUrl);
    });
}

void UserConsole::createMenus()
{
    QMenuBar *bar = menuBar();
    // pageItem captures the page index by value, so each action selects its own tab.
    const auto pageItem = [this](QMenu *menu, const QString &text, int page) {
        connect(menu->addAction(text), &QAction::triggered, this, [this, page] { showPage(page); });
    };

    QMenu *home = bar->addMenu(QStringLiteral("首页取号 "));
    pageItem(home, QStringLiteral("接受数据"), ReceivePageIndex);

    QMenu *projects = bar->addMenu(QStringLiteral("项目管理"));
    pageItem(projects, QStringLiteral("项目列表"), ProjectListPageIndex);
    pageItem(projects, QStringLiteral("申请项目"), ApplyPageIndex);
    pageItem(projects, QStringLiteral("缺卡需求"), ShortagePageIndex);
    pageItem(projects, QStringLiteral("供卡情况"), SupplyPageIndex);

    QMenu *dedicated = bar->addMenu(QStringLiteral("专属管理"));
    pageItem(dedicated, QStringLiteral("公开专属"), DedicatedPageIndex);

    QMenu *records = bar->addMenu(QStringLiteral("记录明细"));
    pageItem(records, QStringLiteral("短信记录"), RecordPageIndex);
    pageItem(records, QStringLiteral("充值记录"), RechargePageIndex);
    pageItem(records, QStringLiteral("提现记录"), WithdrawPageIndex);

    QMenu *recharge = bar->addMenu(QStringLiteral("在线充值"));
    // Unlike the plain page items, this one also asks the recharge page to load its purchase links
    // each time it is chosen.
    connect(recharge->addAction(QStringLiteral("卡密充值")), &QAction::triggered, this, [this] {
        showPage(RechargePageIndex);
        m_rechargePage->loadPurchaseLinks();
    });
    pageItem(recharge, QStringLiteral("推广余额提现"), WithdrawPageIndex);

    QMenu *security = bar->addMenu(QStringLiteral("安全中心"));
    QAction *changePassword = security->addAction(QStringLiteral("修改密码"));
    QAction *changePayoutAddress = security->addAction(QStringLiteral("修改提现地址"));
    connect(changePassword, &QAction::triggered, this, &UserConsole::changePasswordRequested);
    connect(changePayoutAddress, &QAction::triggered, this, &UserConsole::changePayoutAddressRequested);
    (new SecurityCentre(this, m_context.prompts, this))->attach(changePassword, changePayoutAddress);

    QMenu *developer = bar->addMenu(QStringLiteral("开发者API"));
    connect(developer->addAction(QStringLiteral("第三方开发者API")), &QAction::triggered, this, [this] {
        // The URL is read from the session at the moment of the click, and it opens only if
        // isWebLink accepts it.
        const QString url = SessionState::current().developerApiUrl;
        if (isWebLink(url))
            m_context.prompts->openUrl(url);
    });

    QMenu *support = bar->addMenu(QStringLiteral("联系客服"));
    connect(support->addAction(QStringLiteral("联系tg客服")), &QAction::triggered, this, [this] {
        // The handle is trimmed and one leading '@' is dropped, so " @name " becomes "name". It is
        // percent-encoded before being appended, and an empty handle opens nothing.
        QString handle = SessionState::current().supportContact.trimmed();
        if (handle.startsWith(QLatin1Char('@')))
            handle.remove(0, 1);
        if (!handle.isEmpty())
            m_context.prompts->openUrl(
                QStringLiteral("https://t.me/") + QString::fromLatin1(QUrl::toPercentEncoding(handle)));
    });

    QMenu *agent = bar->addMenu(QStringLiteral("  推广和代理  "));
    pageItem(agent, QStringLiteral("[推广代理]"), AgentPageIndex);

    QMenu *notice = bar->addMenu(QStringLiteral("公告"));
    connect(notice->addAction(QStringLiteral("平台公告")), &QAction::triggered, this,
        &UserConsole::showAnnouncement);
}

// Builds one QLabel per kStatusLayout entry, so m_statusParts[i] matches entry i: a positive width
// is fixed, -1 gives stretch 1, and 0 hides the label.
void UserConsole::createStatusBar()
{
    auto *status = m_statusBar = new QStatusBar(this);
    status->setObjectName(QStringLiteral("用户状态条"));
    status->setAccessibleName(QStringLiteral("用户状态条"));
    status->setSizeGripEnabled(false);
    for (int i = 0; i < kStatusParts; ++i) {
        auto *part = new QLabel(QString::fromUtf8(kStatusLayout[i].text), status);
        part->setObjectName(QStringLiteral("用户状态条_") + QString::number(i));
        const int width = kStatusLayout[i].width;
        if (width > 0)
            part->setFixedWidth(width);
        status->addWidget(part, width < 0 ? 1 : 0);
        if (width == 0)
            part->hide();
        m_statusParts.append(part);
    }
    // Left clicks that reach the status bar are caught in eventFilter to refresh the balance.
    status->installEventFilter(this);
    setStatusBar(status);
}

void UserConsole::applyFixedColours()
{
    // Each name is looked up among all descendants. Names that no page created are skipped, and
    // findChild colours only the first match for a name.
    for (const char *name : kFixedColourControls) {
        auto *widget = findChild<QWidget *>(QString::fromUtf8(name));
        if (!widget)
            continue;
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::Text, Skin::listText());
        palette.setColor(QPalette::WindowText, Skin::listText());
        widget->setPalette(palette);
    }
}

QString UserConsole::statusPart(int part) const
{
    // An out-of-range index such as -1 or 11 gives an empty string instead of failing.
    return part >= 0 && part < m_statusParts.size() ? m_statusParts.at(part)->text() : QString();
}

TakenNumberModel *UserConsole::takenNumbers() const
{
    return m_receivePage->model();
}

void UserConsole::showPage(int index)
{
    m_tabs->setCurrentIndex(index);
}

void UserConsole::showAnnouncement()
{
    // The panel is not in a layout, so each showing sizes it to the central area and raises it
    // above the tabs.
    m_announcement->setGeometry(m_central->rect());
    m_announcement->raise();
    m_announcement->show();
}

void UserConsole::hideAnnouncement()
{
    m_announcement->hide();
}

void UserConsole::refreshBalance()
{
    // Results come back through BalanceRefresh::refreshed, which is connected in the constructor.
    m_balance->start();
}

void UserConsole::checkVersion()
{
    // The fetch runs in the background with a stop token. CRLF pairs and the surrounding
    // whitespace are removed before the text reaches onVersion.
    runInBackground(
        this,
        [](std::stop_token stop) {
            QString text = fetchServerTextFile(QStringLiteral("/banben.txt"), std::move(stop));
            text.remove(QStringLiteral("\r\n"));
            return text.trimmed();
        },
        [this](const QString &version) { onVersion(version); });
}

void UserConsole::onVersion(const QString &serverVersion)
{
    // An empty reply counts as a failed connection, and any reply not exactly equal to
    // kClientVersion counts as outdated. Both emit versionChecked(false), tell the user and close
    // without the exit question.
    if (serverVersion.isEmpty()) {
        emit versionChecked(false);
        showReplyText(*m_context.prompts, this, QStringLiteral("服务器连接失败"));
        closeWithoutAsking();
        return;
    }
    if (serverVersion != QLatin1String(kClientVersion)) {
        emit versionChecked(false);
        showReplyText(
            *m_context.prompts, this, QStringLiteral("现用版本不是最新版本，软件已经更新，请重新下载"));
        // The configured download link opens before the window closes.
        m_context.prompts->openUrl(m_context.config.buyerDownloadUrl);
        closeWithoutAsking();
        return;
    }
    startWorkers();
    emit versionChecked(true);
}

void UserConsole::startWorkers()
{
    // Once the worker exists, a second call does nothing.
    if (m_pollWorker)
        return;
    TakenNumberModel *model = m_receivePage->model();
    // Taken numbers are kept per account and server; what was kept comes back now.
    auto *store = new TakenNumberStore(
        TakenNumberStore::pathFor(SessionState::current().userName, m_context.config.host, m_context.config.port),
        this);
    m_receivePage->setStore(store);
    // The worker gets the model's waiting rows, and its results go back to the model's applyPoll
    // through the polled signal.
    m_pollWorker = new CodePollWorker(model->waitingRows(), sessionApi(), this);
    connect(m_pollWorker, &CodePollWorker::polled, model, &TakenNumberModel::applyPoll);
    m_pollWorker->start();
    // The first balance refresh waits for the version check to pass.
    refreshBalance();
}

void UserConsole::closeWithoutAsking()
{
    // Setting the flag first makes closeEvent skip both the tray and the exit question.
    m_closeConfirmed = true;
    close();
}

// There are three outcomes: hidden to the tray (ignored), a declined question (ignored), or
// accepted, which with WA_DeleteOnClose destroys the console.
void UserConsole::closeEvent(QCloseEvent *event)
{
    // Closed to the tray: the window is only hidden and the polls go on.
    if (!m_closeConfirmed && m_compact && m_compact->closeToTray()) {
        event->ignore();
        return;
    }
    if (!m_closeConfirmed && !m_context.prompts->askOkCancel(this, QStringLiteral("退出用户端"))) {
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    // The poll thread ends with the window rather than with the process.
    delete m_pollWorker;
    m_pollWorker = nullptr;
    event->accept();
}

void UserConsole::changeEvent(QEvent *event)
{
    // The application page's country list is asked for once, when the console first comes
    // to the front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activatedOnce) {
        m_activatedOnce = true;
        m_applyPage->loadCountries();
    }
    // The base class still sees every event, including the first activation.
    QMainWindow::changeEvent(event);
}

bool UserConsole::eventFilter(QObject *watched, QEvent *event)
{
    // The panel follows every resize of the central area, whether or not it is visible.
    if (watched == m_central && event->type() == QEvent::Resize)
        m_announcement->setGeometry(m_central->rect());
    if (watched == m_statusBar && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        refreshBalance();
        // The tip appears as soon as the refresh starts, before its result arrives.
        m_context.prompts->balloonTip(this, QStringLiteral("刷新余额成功"));
    }
    // The base result is returned, so no watched event is swallowed here.
    return QMainWindow::eventFilter(watched, event);
}

} // namespace vq
