/*
 * A modeless window that lists invitation channels page by page and lets the user create an
 * invitation for the selected row or join a private invitation by key. The search box, its button
 * and the "刷新" menu item all reload page 1 through the loader. The loader rebuilds its request
 * body on every load from the current search text and the session page size. Both actions prompt
 * for input, post in the background through runGuarded tied to their menu action, show the reply
 * and emit actionAnswered. open() reuses the owner's existing window and builds a new one only
 * when none is found.
 */
#include "merchant/cardtrade/IntermediaryWindow.h"

#include "merchant/cardtrade/CardTradeRequests.h"
#include "platform/PlatformAnswer.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/QtPrompts.h"
#include "ui/Skin.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"
#include "ui/paged/PagedPageBuilder.h"
#include "ui/paged/SearchTrigger.h"

#include <QAction>
#include <QMenu>
#include <QTableView>

namespace vq {

namespace {

// Each column is a header, a width and the key suffix its cells are read by. createInvitation
// looks cells up by the header texts "项目ID", "商户人" and "专属码", so renaming one of those headers
// here also breaks those lookups.
PagedColumns invitationColumns()
{
    return {
        {QStringLiteral("对接项目名称"), 150, QStringLiteral("]['zs_name']"), {}},
        {QStringLiteral("商户人"), 130, QStringLiteral("]['zs_chuangjianren']"), {}},
        {QStringLiteral("邀请价格"), 80, QStringLiteral("]['zs_jiage']"), {}},
        {QStringLiteral("项目ID"), 80, QStringLiteral("]['zs_xiangmuid']"), {}},
        {QStringLiteral("可用数量"), 130, QStringLiteral("]['zs_sshuliang']"), {}},
        {QStringLiteral("备注"), 270, QStringLiteral("]['zs_bz']"), {}},
        {QStringLiteral("专属码"), 100, QStringLiteral("]['zs_duijiema']"), {}},
    };
}

} // namespace

IntermediaryWindow::IntermediaryWindow(const AppContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
{
    setObjectName(QStringLiteral("IntermediaryWindow"));
    setProperty(QtPrompts::kBalloonTipNameProperty, QStringLiteral("气球提示框1"));
    // Closing destroys the window, so a later open() finds no child and builds a fresh one with an
    // empty list.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(
        QStringLiteral("中介系统（中介开启专属邀请,商户可创建邀请专属，如果推广给用户会得到相应的收益）"));
    resize(883, 588);
    PagedPageBuilder build(this);
    m_search = build.addSearchBox(QStringLiteral("专属项目列表搜索"), kSearchPlaceholder);
    PlaceholderToggle::attach(m_search, kSearchPlaceholder);
    m_searchButton = build.addButton(QStringLiteral("专属商户项目列表搜索按钮"), QStringLiteral("搜索"));

    auto *model = new PagedModel(invitationColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // The lambda runs on every load, so a search always sends whatever is in the box at that
    // moment, together with the page size the session holds then.
    m_loader->setPageRequest([this](int page) {
        return PagedRequest{QString::fromLatin1(kInvitationListPath),
            invitationListBody(sessionApi(), searchFilter(m_search->text(), kSearchPlaceholder), page,
                SessionState::current().pageSize)};
    });
    // Only the number 0 in "code" counts.
    m_loader->setCodeRule(ReplyCodeRule::NumberZeroOnly);
    m_view = build.addList(m_loader,
        {QStringLiteral("中介列表"), QStringLiteral("专属列表上一页"), QStringLiteral("专属明细页数"),
            QStringLiteral("专属列表下一页")},
        m_context.prompts);
    m_view->setScrollToLast(false);
    // The search box and the table share one colour pair, set after the builder has made both
    // widgets.
    const QString colours = QStringLiteral("background: white; color: rgb(38, 39, 45);");
    m_search->setStyleSheet(colours);
    m_view->table()->setStyleSheet(colours);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("右键"));
    m_refreshAction = m_menu->addAction(QStringLiteral("刷新"));
    m_createAction = m_menu->addAction(QStringLiteral("创建邀请"));
    m_joinAction = m_menu->addAction(QStringLiteral("加入私密邀请(此功能没用PHP版没更新)"));
    // Naming each action after its text lets other code find it with findChild by that text.
    for (QAction *action : m_menu->actions())
        action->setObjectName(action->text());
    build.layOut();
    Skin::apply(this, Skin::kConsole);

    // The search box and the search button both lead to the same page-1 load as "刷新".
    connectSearch(m_search, m_searchButton, this, [this] { search(); });
    connect(m_refreshAction, &QAction::triggered, this, &IntermediaryWindow::search);
    connect(m_createAction, &QAction::triggered, this, &IntermediaryWindow::createInvitation);
    connect(m_joinAction, &QAction::triggered, this, &IntermediaryWindow::joinPrivate);
    // Opens with or without a row ("刷新" and the private join need none).
    m_view->setListMenu(m_menu);
    // A reply the loader turns down, for instance one whose code is not the number 0, is shown to
    // the user as having no data.
    connect(m_loader, &PagedLoader::refused, this, [this] { message(QStringLiteral("没有数据")); });
}

IntermediaryWindow *IntermediaryWindow::open(QWidget *owner, const AppContext &context)
{
    // Only a direct child of the owner counts, so a window parented elsewhere is not reused. Each
    // call shows, raises and activates the window, whether it is reused or new.
    auto *window = owner->findChild<IntermediaryWindow *>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new IntermediaryWindow(context, owner);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void IntermediaryWindow::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

void IntermediaryWindow::search()
{
    m_loader->loadPage(1);
}

void IntermediaryWindow::createInvitation()
{
    // This needs a selected row and an enabled action; otherwise it returns silently and does not
    // emit actionAnswered.
    if (m_view->selectedRow() < 0 || !m_createAction->isEnabled())
        return;
    InvitationInput input;
    input.projectId = m_view->selectedText(QStringLiteral("项目ID"));
    input.creator = m_view->selectedText(QStringLiteral("商户人"));
    input.dockingCode = m_view->selectedText(QStringLiteral("专属码"));
    input.ownName = SessionState::current().userName;
    const Prompts::Input price
        = m_context.prompts->inputText(this, QStringLiteral("设置价格"), QStringLiteral("输入价格"), false);
    // Cancelling the price prompt ends the action before any request is sent, again without
    // emitting actionAnswered.
    if (!price.accepted)
        return;
    input.price = price.text;
    // The API handle and the request body are built here on the calling thread and captured by
    // value, so the background call reads no widget state.
    const ApiClient api = sessionApi();
    runGuarded(
        m_createAction, this,
        [api, body = createInvitationBody(api, input)](std::stop_token stop) {
            // The whole reply text is shown, unparsed.
            return api.post(QString::fromLatin1(kCreateInvitationPath), body, std::move(stop));
        },
        [this](const QString &reply) {
            message(reply);
            emit actionAnswered();
        });
}

void IntermediaryWindow::joinPrivate()
{
    // Joining needs no selected row, only an enabled action.
    if (!m_joinAction->isEnabled())
        return;
    const QString keyPrompt = QStringLiteral("请输入key秘钥加入");
    const QString pricePrompt = QStringLiteral("请输入价格");
    // Both prompts are always shown, even when the first one was cancelled; the check below covers
    // both.
    const Prompts::Input key = m_context.prompts->inputText(this, keyPrompt, keyPrompt, false);
    const Prompts::Input price = m_context.prompts->inputText(this, pricePrompt, pricePrompt, false);
    // Unlike createInvitation, a cancelled prompt here reports "输入不完整" and still emits
    // actionAnswered.
    if (!key.accepted || !price.accepted) {
        message(QStringLiteral("输入不完整"));
        emit actionAnswered();
        return;
    }
    const ApiClient api = sessionApi();
    runGuarded(
        m_joinAction, this,
        [api, body = joinPrivateBody(api, key.text, price.text)](std::stop_token stop) {
            // postForAnswer turns the reply into a PlatformAnswer, and only its message text is
            // shown.
            return postForAnswer(api, QString::fromLatin1(kJoinPrivatePath), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) {
            message(reply.message);
            emit actionAnswered();
        });
}

} // namespace vq
