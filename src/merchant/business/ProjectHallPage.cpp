/*
 * Builds the project hall tab: a search box, buttons for searching, the not-doing list and the
 * merchant's own channels, a progress bar, and a paged list with the row menu 项目管理列表. One loader
 * shows two listings. The hall search is paged through setPageRequest and checked by the page
 * guard; the not-doing list is fetched once through loadOnce. m_lastLoad records which ran last,
 * so a refusal is worded for it. A custom fetch drops partner-platform rows from hall pages only.
 * Row actions read the project id of the selected row and post through runGuarded, and setting or
 * unsetting not-doing reloads the not-doing list on success.
 */
#include "merchant/business/ProjectHallPage.h"

#include "merchant/business/BusinessText.h"
#include "platform/JsonDoc.h"
#include "platform/PlatformAnswer.h"
#include "platform/UrlEncoding.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/NamedControls.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"
#include "ui/paged/PagedPageBuilder.h"
#include "ui/paged/SearchTrigger.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>

namespace vq {

namespace {

// Header text of the id column, which is also the key that selectedText reads the row's id by.
const QString kIdHeader = QStringLiteral("项目ID");
const QString kHallPath = QStringLiteral("/api/user/itemlist");
const QString kNotDoingPath = QStringLiteral("/api/sh/buzuo_list.php");

PagedColumns hallColumns()
{
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {kIdHeader, 80, QStringLiteral("].id"), {}},
        {QStringLiteral("项目名称"), 200, QStringLiteral("]['entry_name']"), {}},
        {QStringLiteral("商户价格"), 80, QStringLiteral("]['ks_price']"), {}},
        {QStringLiteral("开发者收益"), 100, QStringLiteral("]['kfz_price']"), {}},
        {QStringLiteral("类型"), 50, QStringLiteral("].leixing"), {}},
        // Read only to leave out the projects of partner platforms.
        {QStringLiteral("platform"), 0, QStringLiteral("].platform"), {}},
    };
}

} // namespace

ProjectHallPage::ProjectHallPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("项目列表"));
    createLayout();
    connectLayout();
}

void ProjectHallPage::createLayout()
{
    PagedPageBuilder build(this);
    m_search = build.addSearchBox(QStringLiteral("项目列表搜索"), kSearchPlaceholder);
    // Watched by eventFilter below, which empties the box on a left click while it still shows the
    // placeholder.
    m_search->installEventFilter(this);
    m_searchButton = build.addButton(QStringLiteral("商户项目列表搜索按钮"), QStringLiteral("搜索项目"));
    m_notDoingButton = build.addButton(QStringLiteral("项目列表我的不做"), QStringLiteral("我的不做"));
    // Opens another page, so a load does not hold it back.
    m_ownChannelsButton
        = build.addButton(QStringLiteral("项目列表我的不做1"), QStringLiteral("我的专属"), false);
    // The guard sets the bar to 20 before each guarded load, and it is hidden when a load ends or
    // is refused.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("项目列表进度条"));
    m_progress->setAccessibleName(QStringLiteral("项目列表进度条"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(160);
    build.row()->addWidget(m_progress);

    auto *model = new PagedModel(hallColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // The hall's own page size is used both for the loader and for the limit field, unlike the
    // session-wide size the channel page sends.
    m_loader->setPageSize(kHallPageSize);
    m_loader->setPageRequest([this](int page) {
        const ApiClient api = sessionApi();
        FormBody body = api.withToken();
        // The search text is UTF-8 url-encoded before addEncoded, so non-ASCII names can be
        // searched.
        body.addEncoded(QStringLiteral("s"), urlEncodeUtf8(m_search->text(), false))
            .addEncoded(QStringLiteral("sign"), api.sign())
            .add(QStringLiteral("page"), QString::number(page))
            .add(QStringLiteral("limit"), kHallPageSize);
        return PagedRequest{kHallPath, body};
    });
    // The columns are copied into the lambda, so the fetch does not read them from the model while
    // it runs.
    m_loader->setFetch([columns = model->columns()](const PagedRequest &request, std::stop_token stop) {
        PagedResult result = readPagedReply(sessionApi().post(request.path, request.body, stop), columns);
        // The hall leaves out projects of partner platforms; the not-doing list shows all.
        if (request.path == kHallPath) {
            // The last cell is the width-0 platform column, and a row with any platform value is
            // dropped; for example, a page of 20 rows with 3 tagged keeps 17. The skipped count is
            // reset to 0 for these pages.
            result.rows.removeIf([](const QStringList &row) { return !row.constLast().isEmpty(); });
            result.skipped = 0;
        }
        return result;
    });
    m_view = build.addList(m_loader,
        {QStringLiteral("商户总项目列表"), QStringLiteral("项目列表上一页"), QStringLiteral("项目明细页数"),
            QStringLiteral("项目列表下一页")},
        m_context.prompts);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("项目管理列表"));
    m_refreshAction = m_menu->addAction(QStringLiteral("刷新项目"));
    m_createAction = m_menu->addAction(QStringLiteral("创建专属--[专属会在客户群里广播]"));
    m_setNotDoingAction = m_menu->addAction(QStringLiteral("设置不做"));
    m_unsetNotDoingAction = m_menu->addAction(QStringLiteral("取消设置不做"));
    // actions() holds the four items added above, and each gets its text as its object name.
    for (QAction *action : m_menu->actions())
        action->setObjectName(action->text());
    // "刷新项目" needs no row; the row items do nothing without one.
    m_view->setListMenu(m_menu);
    build.layOut(6);
}

void ProjectHallPage::connectLayout()
{
    connectSearch(m_search, m_searchButton, this, [this] { search(1); });
    connect(m_notDoingButton, &QPushButton::clicked, this, &ProjectHallPage::loadNotDoing);
    connect(m_ownChannelsButton, &QPushButton::clicked, this, &ProjectHallPage::ownChannelsRequested);
    connect(m_refreshAction, &QAction::triggered, this, [this] { search(1); });
    connect(m_createAction, &QAction::triggered, this, &ProjectHallPage::createChannel);
    connect(m_setNotDoingAction, &QAction::triggered, this, [this] { setNotDoing(true); });
    connect(m_unsetNotDoingAction, &QAction::triggered, this, [this] { setNotDoing(false); });

    // Paging steps go through the same check as a search.
    m_loader->setPageGuard([this](int) {
        m_progress->setValue(20);
        // The list is cleared before the placeholder check, so a refused search also leaves it
        // empty.
        m_loader->model()->clear();
        if (m_search->text() == kSearchPlaceholder) {
            message(QStringLiteral("请输入项目名称或者ID"));
            m_progress->hide();
            return false;
        }
        // Set only when a guarded load goes ahead; loadNotDoing sets NotDoing itself.
        m_lastLoad = LoadKind::Search;
        return true;
    });
    connect(m_loader, &PagedLoader::loaded, this, [this] { m_progress->hide(); });
    // A refusal after the not-doing load reads 没有数据; any other refusal shows the message carried
    // by the result.
    connect(m_loader, &PagedLoader::refused, this, [this](const PagedResult &result) {
        m_progress->hide();
        message(m_lastLoad == LoadKind::NotDoing ? QStringLiteral("没有数据") : result.message);
    });
}

bool ProjectHallPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the search box while it shows the placeholder clears it, and
    // the event still passes on to QWidget::eventFilter.
    if (watched == m_search && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
        && m_search->text() == kSearchPlaceholder) {
        m_search->clear();
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectHallPage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

void ProjectHallPage::search(int page)
{
    m_loader->loadPage(page);
}

void ProjectHallPage::loadNotDoing()
{
    m_lastLoad = LoadKind::NotDoing;
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    // The not-doing list is one request with no search or paging fields, loaded once rather than
    // paged.
    m_loader->loadOnce({kNotDoingPath, body});
}

void ProjectHallPage::setNotDoing(bool notDoing)
{
    // A menu with no row chosen does nothing: an empty id would reach the platform.
    const QString id = m_view->selectedText(kIdHeader);
    if (id.isEmpty())
        return;
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    // Both directions use one path; only the first field name differs (z to set, del to unset),
    // with the same value in each.
    body.addEncoded(notDoing ? QStringLiteral("z") : QStringLiteral("del"), QStringLiteral("111"))
        .add(QStringLiteral("id"), id)
        .addEncoded(QStringLiteral("sign"), api.sign());
    runGuarded(
        notDoing ? m_setNotDoingAction : m_unsetNotDoingAction, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QStringLiteral("/api/sh/project"), body, std::move(stop));
        },
        [this, notDoing](const PlatformAnswer &reply) {
            if (!reply.succeeded) {
                message(reply.message);
                return;
            }
            message(notDoing ? QStringLiteral("不做成功") : QStringLiteral("取消不做成功"));
            // On success the not-doing list is reloaded, replacing whichever listing was on
            // screen.
            loadNotDoing();
        });
}

void ProjectHallPage::createChannel()
{
    const QString id = m_view->selectedText(kIdHeader);
    if (id.isEmpty())
        return;
    const Prompts::Input input = m_context.prompts->inputText(
        this, QStringLiteral("创建专属项目"), QStringLiteral("请输入专属项目的价格"), false);
    if (!input.accepted)
        return;
    // A price is sent only in the form roundPriceText gives it; for example, "2.345" goes out as
    // "2.35".
    const std::optional<QString> price = roundPriceText(input.text);
    if (!price) {
        message(QStringLiteral("价格必须是数字，例如 0.85"));
        return;
    }
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    body.add(QStringLiteral("id"), id)
        .add(QStringLiteral("jiage"), *price)
        .addEncoded(QStringLiteral("sign"), api.sign());
    runGuarded(
        m_createAction, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QStringLiteral("/api/sh/vqzscj"), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) { message(reply.message); });
}

} // namespace vq
