/*
 * One loader serves both the paged search of public channels and the one-shot list of the buyer's
 * own channels, and m_kind records which of the two was asked last. onLoaded picks the row shaping
 * and onRefused picks the way of reporting from that kind, and the loading window follows only
 * public loads. Joining and leaving go through changeMembership, which runs the request guarded on
 * the button or menu action that started it. A success switches the list to the own channels. The
 * row-menu actions work on the code column of the selected row.
 */
#include "buyer/pages/DedicatedPage.h"

#include "buyer/DedicatedChannels.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/LoadingWindow.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"
#include "ui/paged/PagedPageBuilder.h"
#include "ui/paged/SearchTrigger.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>

namespace vq {

namespace {

// The header serves as the column's title and also as the key selectedText uses to read a row's
// code, so both uses must keep the same text.
const QString kCodeHeader = QStringLiteral("对接码");

PagedColumns channelColumns()
{
    const QStringList suffixes = channelRecordSuffixes();
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("专属名称"), 200, suffixes.at(ChannelName), {}},
        {QStringLiteral("价格"), 80, suffixes.at(ChannelPrice), {}},
        {kCodeHeader, 180, suffixes.at(ChannelCode), {}},
        {QStringLiteral("专属数量"), 180, suffixes.at(ChannelTotal), {}},
        // The available count as sent, kept for the count column's text.
        {QStringLiteral("可用"), 0, suffixes.at(ChannelAvailable), {}},
    };
}

} // namespace

DedicatedPage::DedicatedPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("专属"));
    createLayout();
    connectLayout();
}

void DedicatedPage::createLayout()
{
    PagedPageBuilder build(this);
    m_search = build.addSearchBox(QStringLiteral("专属搜索内容"), kSearchPlaceholder);
    m_searchButton = build.addButton(QStringLiteral("专属列表搜索按钮"), QStringLiteral("搜索专属"));
    m_myButton = build.addButton(QStringLiteral("专属列表我的专属"), QStringLiteral("我的专属"));
    build.row()->addSpacing(16);
    m_code = namedEdit(this, QStringLiteral("编辑框_对接码加入"), kCodePlaceholder);
    m_code->setFixedWidth(160);
    build.row()->addWidget(m_code);
    // Joining by code is a post of its own, not a load of the list.
    m_joinButton = build.addButton(QStringLiteral("按钮对接码加入专属"), QStringLiteral("加入专属"), false);

    auto *model = new PagedModel(channelColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // The search text and the session page size are read each time a page is requested, so a page
    // step uses the box's current text, not the text of the first search.
    m_loader->setPageRequest([this](int page) {
        const ApiClient api = sessionApi();
        return PagedRequest{QStringLiteral("/api/user/zhuanshu_gk"),
            publicChannelsBody(api, m_search->text(), page, SessionState::current().pageSize)};
    });
    m_view = build.addList(m_loader,
        {QStringLiteral("用户专属列表"), QStringLiteral("专属列表上一页"), QStringLiteral("专属明细页数"),
            QStringLiteral("专属列表下一页")},
        m_context.prompts);
    m_view->setScrollToLast(false);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("专属右键列表"));
    m_refreshAction = m_menu->addAction(QStringLiteral("刷新专属"));
    m_copyAction = m_menu->addAction(QStringLiteral("对接码复制"));
    m_joinAction = m_menu->addAction(QStringLiteral("加入专属"));
    m_leaveAction = m_menu->addAction(QStringLiteral("退出专属"));
    m_joinInputAction = m_menu->addAction(QStringLiteral("对接码加入专属"));
    m_view->setRowMenu(m_menu);

    m_loading = new LoadingWindow(this);
    build.layOut(6);

    PlaceholderToggle::attach(m_search, kSearchPlaceholder, [this] {
        PlaceholderToggle::toggle(m_search, kSearchPlaceholder);
        balloon(QStringLiteral("只会显示有可用卡的专属。"));
    });
    PlaceholderToggle::attach(m_code, kCodePlaceholder);
}

void DedicatedPage::connectLayout()
{
    connectSearch(m_search, m_searchButton, this, [this] { loadPublicChannels(1); });
    connect(m_myButton, &QPushButton::clicked, this, &DedicatedPage::loadMyChannels);
    connect(m_joinButton, &QPushButton::clicked, this, &DedicatedPage::joinTyped);
    connect(m_refreshAction, &QAction::triggered, this, &DedicatedPage::refresh);
    connect(m_copyAction, &QAction::triggered, this, &DedicatedPage::copySelectedCode);
    connect(m_joinAction, &QAction::triggered, this, &DedicatedPage::joinSelected);
    connect(m_leaveAction, &QAction::triggered, this, &DedicatedPage::leaveSelected);
    connect(m_joinInputAction, &QAction::triggered, this, &DedicatedPage::joinByInput);

    // A search (first page or a page step) with the placeholder in the box asks for nothing.
    m_loader->setPageGuard([this](int) {
        m_loader->cancel(); // an older load still in flight must not fill the emptied list
        m_loader->model()->clear();
        if (m_search->text() == kSearchPlaceholder) {
            message(QStringLiteral("请输入搜索的名称"));
            return false;
        }
        // Setting the kind here, and not in loadPublicChannels, marks every load that passes this
        // guard as public, whatever started it.
        m_kind = LoadKind::Public;
        return true;
    });
    // An own-channel load gets no loading window; only loads marked public drive it.
    m_loading->follow(m_loader, [this] { return m_kind == LoadKind::Public; });
    connect(m_loader, &PagedLoader::loaded, this, &DedicatedPage::onLoaded);
    connect(m_loader, &PagedLoader::refused, this, &DedicatedPage::onRefused);
}

void DedicatedPage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

void DedicatedPage::balloon(const QString &text)
{
    m_context.prompts->balloonTip(this, text);
}

void DedicatedPage::loadPublicChannels(int page)
{
    m_loader->loadPage(page);
}

void DedicatedPage::loadMyChannels()
{
    m_kind = LoadKind::Own;
    m_loader->loadOnce({QStringLiteral("/api/user/zhuanshu_lb"), ownChannelsBody(sessionApi())});
}

// Shaping depends on the kind of the load that was just asked for. When shaped.unreadable is 2,
// for example, the balloon reports 2 channels left out.
void DedicatedPage::onLoaded(const PagedResult &result)
{
    // The loader put the records in as read; the list shows them shaped.
    const ShapedRows shaped
        = m_kind == LoadKind::Public ? publicChannelRows(result.rows) : ownChannelRows(result.rows);
    m_loader->model()->setRows(shaped.rows);
    if (shaped.unreadable > 0)
        balloon(QStringLiteral("有%1个专属的数量无法识别，未显示").arg(shaped.unreadable));
}

// A refused public search is reported in a balloon; an empty or refused own list opens a message
// box.
void DedicatedPage::onRefused(const PagedResult &)
{
    if (m_kind == LoadKind::Public)
        balloon(QStringLiteral("获取数据失败"));
    else
        message(QStringLiteral("没有数据"));
}

void DedicatedPage::refresh()
{
    m_search->setText(kSearchPlaceholder);
    loadPublicChannels(1);
}

void DedicatedPage::copySelectedCode()
{
    // Nothing is copied and no balloon appears when no row is selected.
    if (m_view->selectedRow() < 0)
        return;
    m_context.prompts->setClipboardText(m_view->selectedText(kCodeHeader));
    balloon(QStringLiteral("复制成功"));
}

// The template accepts both QPushButton and QAction triggers for runGuarded. The work captures a
// copy of the session API and the code and calls joinChannel with the stop token. The reply
// handler replaces the server text with a fixed success text when the request succeeds, otherwise
// it shows the server's text or a network hint. It reports in the chosen way, and only after a
// success it reloads the own channels.
template <typename Trigger>
void DedicatedPage::changeMembership(Trigger *trigger, const QString &code, bool join, bool byMessageBox)
{
    runGuarded(
        trigger, this,
        [api = sessionApi(), code, join](
            std::stop_token stop) { return joinChannel(api, code, join, std::move(stop)); },
        [this, join, byMessageBox](const PlatformAnswer &reply) {
            QString text = replyTextOrNetworkHint(reply.message);
            if (reply.succeeded)
                text = join ? QStringLiteral("加入成功") : QStringLiteral("删除成功");
            if (byMessageBox)
                message(text);
            else
                balloon(text);
            if (reply.succeeded)
                loadMyChannels();
        });
}

void DedicatedPage::joinTyped()
{
    // The placeholder is no docking code: it reads as an empty box.
    const QString code = PlaceholderToggle::typedText(m_code, kCodePlaceholder);
    if (code.isEmpty()) {
        message(QStringLiteral("对接码不可为空"));
        return;
    }
    changeMembership(m_joinButton, code, true, false);
}

void DedicatedPage::joinSelected()
{
    if (m_view->selectedRow() < 0)
        return;
    changeMembership(m_joinAction, m_view->selectedText(kCodeHeader), true, false);
}

void DedicatedPage::leaveSelected()
{
    if (m_view->selectedRow() < 0)
        return;
    changeMembership(m_leaveAction, m_view->selectedText(kCodeHeader), false, false);
}

void DedicatedPage::joinByInput()
{
    // Returns early while the action is disabled, so a direct call during a guarded run does
    // nothing.
    if (!m_joinInputAction->isEnabled())
        return;
    const Prompts::Input input = m_context.prompts->inputText(
        this, QStringLiteral("加入对接码"), QStringLiteral("请输入对接码"), false);
    // Cancel ends the action: nothing is sent.
    if (!input.accepted)
        return;
    if (input.text.isEmpty()) {
        message(QStringLiteral("对接码不可为空"));
        return;
    }
    // This is the only join that reports its outcome in a message box instead of a balloon.
    changeMembership(m_joinInputAction, input.text, true, true);
}

} // namespace vq
