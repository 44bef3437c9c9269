/*
 * Lists card-shortage demands page by page. Each page request reads the search box at load time.
 * The fetch then replaces the first column of every undocked row with "[未对接]". The row menu docks,
 * marks a project as not done, or leaves a demand. Each action builds its body from the selected
 * row's columns, posts through runGuarded, shows the reply, and emits actionAnswered.
 */
#include "merchant/cardtrade/DemandHallPage.h"

#include "merchant/cardtrade/CardTradeRequests.h"
#include "platform/PlatformAnswer.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"
#include "ui/paged/PagedPageBuilder.h"
#include "ui/paged/SearchTrigger.h"

#include <QAction>
#include <QMenu>

namespace vq {

namespace {

// The positions must match the order of hallColumns, because the fetch indexes each row with them.
// Reordering one without the other corrupts the docking marks.
enum DemandColumn { Code, Project, Reward, CardType, Quantity, Remark, Time, DemandId, State };

PagedColumns hallColumns()
{
    return {
        {QStringLiteral("对接码"), 150, QStringLiteral("]['qk_djm']"), {}},
        {QStringLiteral("项目"), 170, QStringLiteral("]['qk_id']"), {}},
        {QStringLiteral("酬劳"), 60, QStringLiteral("]['qk_jg']"), {}},
        {QStringLiteral("卡型"), 60, QStringLiteral("]['qk_kx']"), demandCardTypeName},
        {QStringLiteral("需求量"), 70, QStringLiteral("]['qk_xql']"), {}},
        {QStringLiteral("备注"), 120, QStringLiteral("]['qk_bz']"), {}},
        {QStringLiteral("时间"), 100, QStringLiteral("]['qk_sj']"), {}},
        {QStringLiteral("bs"), 50, QStringLiteral("]['qk_bs']"), {}},
        // The docking state, read for the first column only.
        {QStringLiteral("qk_zt"), 0, QStringLiteral("]['qk_zt']"), {}},
    };
}

} // namespace

DemandHallPage::DemandHallPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("缺卡需求"));
    PagedPageBuilder build(this);
    m_search = build.addSearchBox(QStringLiteral("缺卡列表搜索"), kSearchPlaceholder);
    PlaceholderToggle::attach(m_search, kSearchPlaceholder);
    m_searchButton = build.addButton(QStringLiteral("缺卡列表搜索按钮"), QStringLiteral("搜索/刷新"));

    auto *model = new PagedModel(hallColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // The box text and the session page size are read at each load. Paging after editing the box
    // therefore uses the new text.
    m_loader->setPageRequest([this](int page) {
        const ApiClient api = sessionApi();
        return PagedRequest{QString::fromLatin1(kDemandHallPath),
            demandHallBody(api, searchFilter(m_search->text(), kSearchPlaceholder), page,
                SessionState::current().pageSize)};
    });
    // Only the number 0 in "code" counts; the first column shows the docking code of docked
    // demands only.
    m_loader->setFetch([columns = model->columns()](const PagedRequest &request, std::stop_token stop) {
        // The columns are copied into the lambda. The worker reads them from that copy, never from
        // the model.
        PagedResult result = readPagedReply(sessionApi().post(request.path, request.body, std::move(stop)),
            columns, ReplyCodeRule::NumberZeroOnly);
        for (QStringList &row : result.rows) {
            // value() returns an empty string for a short row, so a missing state counts as
            // undocked. A row with qk_zt "0" shows "[未对接]" as its docking code.
            if (row.value(State) != QLatin1String("1"))
                row[Code] = QStringLiteral("[未对接]");
        }
        return result;
    });
    m_view = build.addList(m_loader,
        {QStringLiteral("缺卡列表"), QStringLiteral("缺卡列表上一页"), QStringLiteral("缺卡明细页数"),
            QStringLiteral("缺卡列表下一页")},
        m_context.prompts);
    m_view->setScrollToLast(false);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("缺卡右键"));
    m_listAction = m_menu->addAction(QStringLiteral("需求列表"));
    m_dockAction = m_menu->addAction(QStringLiteral("我要对接"));
    m_notDoingAction = m_menu->addAction(QStringLiteral("设置不做(对接专用)"));
    m_leaveAction = m_menu->addAction(QStringLiteral("我要退出"));
    for (QAction *action : m_menu->actions())
        action->setObjectName(action->text());
    build.layOut();

    // The search box and the search button both trigger search().
    connectSearch(m_search, m_searchButton, this, [this] { search(); });
    connect(m_listAction, &QAction::triggered, this, &DemandHallPage::search);
    connect(m_dockAction, &QAction::triggered, this, &DemandHallPage::dockSelected);
    connect(m_notDoingAction, &QAction::triggered, this, &DemandHallPage::notDoingSelected);
    connect(m_leaveAction, &QAction::triggered, this, &DemandHallPage::leaveSelected);
    // The menu opens with or without a row ("需求列表" needs none); the row items then do nothing.
    m_view->setListMenu(m_menu);
    // A reply refused by the NumberZeroOnly rule is shown as text instead of filling the list.
    connect(m_loader, &PagedLoader::refused, this,
        [this](const PagedResult &result) { message(result.message); });
}

void DemandHallPage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

void DemandHallPage::search()
{
    // Every search, and the "需求列表" item, starts again from page 1.
    m_loader->loadPage(1);
}

void DemandHallPage::dockSelected()
{
    // With no row selected, nothing is sent and no signal is emitted.
    if (m_view->selectedRow() < 0)
        return;
    // The login name and password come from the session snapshot taken at this click.
    const SessionState session = SessionState::current();
    DockInput input;
    input.userName = session.userName;
    input.password = session.loginPassword;
    input.demandId = m_view->selectedText(QStringLiteral("bs"));
    input.projectText = m_view->selectedText(QStringLiteral("项目"));
    input.reward = m_view->selectedText(QStringLiteral("酬劳"));
    const ApiClient api = sessionApi();
    const std::optional<FormBody> body = dockBody(api, input);
    // An incomplete row is refused locally, but still emits actionAnswered, just like a platform
    // reply.
    if (!body) {
        message(QStringLiteral("数据不全"));
        emit actionAnswered();
        return;
    }
    // m_dockAction is the guarded control while the post runs.
    runGuarded(
        m_dockAction, this,
        [api, body = *body](std::stop_token stop) {
            return postForAnswer(api, QString::fromLatin1(kDockPath), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) {
            message(reply.message);
            emit actionAnswered();
        });
}

void DemandHallPage::leaveSelected()
{
    if (m_view->selectedRow() < 0)
        return;
    const ApiClient api = sessionApi();
    // The code comes from the displayed column. For an undocked row it is the text "[未对接]".
    const FormBody body = leaveBody(
        api, m_view->selectedText(QStringLiteral("对接码")), m_view->selectedText(QStringLiteral("bs")));
    runGuarded(
        m_leaveAction, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QString::fromLatin1(kLeavePath), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) {
            message(reply.message);
            emit actionAnswered();
        });
}

void DemandHallPage::notDoingSelected()
{
    if (m_view->selectedRow() < 0)
        return;
    const ApiClient api = sessionApi();
    // The id is taken the same way as for docking. The >1000 check of dockBody is not applied
    // here.
    const FormBody body = notDoingBody(api, bracketedProjectId(m_view->selectedText(QStringLiteral("项目"))));
    runGuarded(
        m_notDoingAction, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QString::fromLatin1(kNotDoingPath), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) {
            // On success a fixed text replaces the platform's message. On failure the platform's
            // message is shown.
            message(reply.succeeded ? QStringLiteral("不做成功") : reply.message);
            emit actionAnswered();
        });
}

} // namespace vq
