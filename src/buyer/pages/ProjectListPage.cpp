/*
 * Builds the project catalogue page and routes its search, paging, favourites and row-menu actions
 * through one paged loader. Catalogue pages are posted to /api/user/itemlist with the search text,
 * a sign, the page number and the session page size. Favourites are fetched from
 * /api/user/favorite as a single load with no page number. m_lastLoad records which of the two was
 * started last, and onLoaded and onRefused read it to pick their message, so it must be set before
 * each load begins. Adding or removing a favourite posts to /api/user/favorite_sc and, on success,
 * reloads the favourites.
 */
#include "buyer/pages/ProjectListPage.h"

#include "platform/JsonDoc.h"
#include "platform/PlatformAnswer.h"
#include "platform/UrlEncoding.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/LoadingWindow.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"
#include "ui/paged/PagedPageBuilder.h"
#include "ui/paged/SearchTrigger.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

namespace vq {

namespace {

// Shared by the column table and changeFavourite, which reads the selected row's id under this
// same header, so both change together.
const QString kIdHeader = QStringLiteral("项目ID");

// Each entry gives a header, a width and the suffix used to read that field from a reply row; the
// first column has no suffix.
PagedColumns projectColumns()
{
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {kIdHeader, 80, QStringLiteral("]['id']"), {}},
        {QStringLiteral("项目名称"), 400, QStringLiteral("]['entry_name']"), {}},
        {QStringLiteral("价格"), 100, QStringLiteral("]['Project_price']"), {}},
        {QStringLiteral("类型"), 80, QStringLiteral("].leixing"), {}},
    };
}

} // namespace

ProjectListPage::ProjectListPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("项目列表"));
    createLayout();
    connectLayout();
}

void ProjectListPage::createLayout()
{
    PagedPageBuilder build(this);
    m_search = build.addSearchBox(QStringLiteral("项目列表搜索"), kSearchPlaceholder);
    m_searchButton = build.addButton(QStringLiteral("项目列表搜索按钮"), QStringLiteral("搜索项目"));
    m_favouritesButton = build.addButton(QStringLiteral("项目列表我的收藏"), QStringLiteral("我的收藏"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("项目列表进度条"));
    m_progress->setAccessibleName(QStringLiteral("项目列表进度条"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(200);
    m_progress->hide();
    build.row()->addWidget(m_progress);

    auto *model = new PagedModel(projectColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // Runs for every page the loader fetches, so the search text and page size are read when the
    // request is made, not when the page was built.
    m_loader->setPageRequest([this](int page) {
        const ApiClient api = sessionApi();
        FormBody body = api.withToken();
        body.addEncoded(QStringLiteral("s"), urlEncodeUtf8(m_search->text(), false))
            .addEncoded(QStringLiteral("sign"), api.sign())
            .add(QStringLiteral("page"), QString::number(page))
            .add(QStringLiteral("limit"), SessionState::current().pageSize);
        return PagedRequest{QStringLiteral("/api/user/itemlist"), body};
    });
    m_view = build.addList(m_loader,
        {QStringLiteral("总项目列表"), QStringLiteral("项目列表上一页"), QStringLiteral("项目明细页数"),
            QStringLiteral("项目列表下一页")},
        m_context.prompts);

    // The favourite actions work on the selected row's id; with no row selected they do nothing.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("项目列表右键"));
    m_refreshAction = m_menu->addAction(QStringLiteral("刷新"));
    m_addAction = m_menu->addAction(QStringLiteral("收藏"));
    m_removeAction = m_menu->addAction(QStringLiteral("取消收藏"));
    m_view->setRowMenu(m_menu);

    m_loading = new LoadingWindow(this);
    build.layOut(6);

    // The callback toggles the box once more and shows a hint that a project not found can be
    // applied for.
    PlaceholderToggle::attach(m_search, kSearchPlaceholder, [this] {
        PlaceholderToggle::toggle(m_search, kSearchPlaceholder);
        balloon(QStringLiteral("在搜索框输入项目名称，如果没有搜索到，请点击申请项目。"));
    });
}

void ProjectListPage::connectLayout()
{
    connectSearch(m_search, m_searchButton, this, [this] { loadProjectPage(1); });
    connect(m_favouritesButton, &QPushButton::clicked, this, &ProjectListPage::loadFavourites);
    connect(m_refreshAction, &QAction::triggered, this, &ProjectListPage::refresh);
    connect(m_addAction, &QAction::triggered, this, &ProjectListPage::addFavourite);
    connect(m_removeAction, &QAction::triggered, this, &ProjectListPage::removeFavourite);

    // Paging steps go through the same check as a search: with the placeholder in the box
    // there is nothing to search for.
    m_loader->setPageGuard([this](int) {
        // The model is emptied before the check, so even a refused step leaves the list blank
        // instead of showing the previous page.
        m_loader->model()->clear();
        if (m_search->text() == kSearchPlaceholder) {
            message(QStringLiteral("请输入项目名称或者ID"));
            m_progress->hide();
            return false;
        }
        // Set only when the load goes ahead, so a refused step keeps the kind of the previous
        // load.
        m_lastLoad = LoadKind::Catalogue;
        return true;
    });
    m_loading->follow(m_loader);
    connect(m_loader, &PagedLoader::loaded, this, &ProjectListPage::onLoaded);
    connect(m_loader, &PagedLoader::refused, this,
        [this](const PagedResult &result) { onRefused(result.message); });
}

void ProjectListPage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

void ProjectListPage::balloon(const QString &text)
{
    m_context.prompts->balloonTip(this, text);
}

void ProjectListPage::loadProjectPage(int page)
{
    m_loader->loadPage(page);
}

void ProjectListPage::loadFavourites()
{
    // Marked before the request so the completion and refusal handlers report favourites rather
    // than the catalogue.
    m_lastLoad = LoadKind::Favourites;
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    m_loader->loadOnce({QStringLiteral("/api/user/favorite"), body});
}

void ProjectListPage::onLoaded()
{
    m_progress->hide();
    balloon(
        m_lastLoad == LoadKind::Favourites ? QStringLiteral("我的收藏加载完成") : QStringLiteral("刷新完毕"));
}

void ProjectListPage::onRefused(const QString &text)
{
    m_progress->hide();
    // A refused favourites load always reads as "没有数据", whatever the platform said; a refused
    // catalogue load shows the platform's own text.
    message(m_lastLoad == LoadKind::Favourites ? QStringLiteral("没有数据") : text);
}

void ProjectListPage::refresh()
{
    // The bar starts at 10 of 100; onLoaded, onRefused or the page guard hides it again.
    m_progress->setValue(10);
    m_progress->show();
    m_search->setText(kSearchPlaceholder);
    loadProjectPage(1);
}

void ProjectListPage::addFavourite()
{
    changeFavourite(m_addAction, true);
}

void ProjectListPage::removeFavourite()
{
    changeFavourite(m_removeAction, false);
}

void ProjectListPage::changeFavourite(QAction *trigger, bool add)
{
    // An empty id means nothing usable is selected, so nothing is posted.
    const QString id = m_view->selectedText(kIdHeader);
    if (id.isEmpty())
        return;
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    // The same id goes under SelectList or UnSelectList, which gives the direction, and again
    // under id.
    body.add(add ? QStringLiteral("SelectList") : QStringLiteral("UnSelectList"), id)
        .add(QStringLiteral("id"), id)
        .addEncoded(QStringLiteral("sign"), api.sign());
    // runGuarded keeps the triggering action disabled until the reply has been handled, so a
    // repeated click posts once.
    runGuarded(
        trigger, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QStringLiteral("/api/user/favorite_sc"), body, std::move(stop));
        },
        [this, add](const PlatformAnswer &reply) {
            if (!reply.succeeded) {
                message(reply.message);
                return;
            }
            message(add ? QStringLiteral("收藏成功") : QStringLiteral("取消收藏成功"));
            // After a successful change the favourites are reloaded, which also replaces whatever
            // catalogue page was shown.
            loadFavourites();
        });
}

} // namespace vq
