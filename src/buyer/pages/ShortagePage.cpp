#include "buyer/pages/ShortagePage.h"

#include "buyer/DedicatedChannels.h"
#include "platform/Background.h"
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
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace vq {

namespace {

// Item data of a found project: its id (the item text is "[" id "]" name "-" type).
constexpr int kProjectIdRole = Qt::UserRole + 1;

PagedColumns demandColumns()
{
    const QStringList suffixes = demandRecordSuffixes();
    return {
        {QStringLiteral("对接码"), 140, suffixes.at(DemandCode), {}},
        {QStringLiteral("项目"), 150, suffixes.at(DemandProject), {}},
        {QStringLiteral("酬劳"), 60, suffixes.at(DemandReward), {}},
        {QStringLiteral("卡型"), 0, suffixes.at(DemandCardType), cardTypeName},
        {QStringLiteral("需求量"), 70, suffixes.at(DemandQuantity), {}},
        {QStringLiteral("备注"), 120, suffixes.at(DemandRemark), {}},
        {QStringLiteral("时间"), 210, suffixes.at(DemandTime), {}},
        {QStringLiteral("需求ID"), 0, suffixes.at(DemandId), {}},
        // The docking state, read for the first column.
        {QStringLiteral("对接状态"), 0, suffixes.at(DemandState), {}},
    };
}

} // namespace

ShortagePage::ShortagePage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("缺卡"));
    createLayout();
    connectLayout();
}

void ShortagePage::createLayout()
{
    PagedPageBuilder build(this);
    m_projectSearch = build.addSearchBox(QStringLiteral("编辑框_专属搜索"), {});
    // It searches projects for the form, not the list.
    m_projectSearchButton = build.addButton(QStringLiteral("超级按钮_搜索"), QStringLiteral("搜索"), false);
    m_projects = namedCombo(this, QStringLiteral("组合框_专属搜索"), {QStringLiteral("要需求的项目名称")});
    m_cardType = namedCombo(
        this, QStringLiteral("组合框_需求卡型"), {QStringLiteral("需要的卡型"), QStringLiteral("实卡")});
    // Another card-type name may be typed; its code comes from the same table.
    m_cardType->setEditable(true);
    m_cardType->setInsertPolicy(QComboBox::NoInsert);
    m_reward = namedEdit(this, QStringLiteral("编辑框_需求酬劳"));
    m_quantity = namedEdit(this, QStringLiteral("编辑框_需求量"));
    m_remark = namedEdit(this, QStringLiteral("编辑框需求备注"), kRemarkPlaceholder);
    m_publishButton = namedButton(this, QStringLiteral("发布需求"), QStringLiteral("发布需求"));
    auto *limits
        = new QLabel(QStringLiteral("如果需要多个国家的卡\n请分别发送需求\n一天最多发送5次缺卡"), this);
    limits->setStyleSheet(QStringLiteral("color: #a8623b;"));

    auto *model = new PagedModel(demandColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // The reply's "code" is not examined: whatever demands it holds are listed.
    m_loader->setCodeRule(ReplyCodeRule::AnyCode);
    m_view = build.addList(m_loader, {QStringLiteral("缺卡列表"), {}, {}, {}}, m_context.prompts);
    m_view->setScrollToLast(false);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("缺卡右键"));
    m_loadAction = m_menu->addAction(QStringLiteral("查看缺卡列表"));
    m_copyAction = m_menu->addAction(QStringLiteral("复制对接码"));
    m_deleteAction = m_menu->addAction(QStringLiteral("删除此需求"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("搜索项目："), build.takeRow());
    form->addRow(QString(), m_projects);
    form->addRow(QString(), m_cardType);
    form->addRow(QStringLiteral("建议酬劳："), m_reward);
    form->addRow(QStringLiteral("需求量："), m_quantity);
    form->addRow(QString(), m_remark);
    form->addRow(QString(), m_publishButton);
    form->addRow(QString(), limits);

    auto *demand = new QWidget(this);
    demand->setLayout(form);
    demand->setFixedWidth(310);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(demand, 0, Qt::AlignTop);
    layout->addWidget(m_view, 1);
}

void ShortagePage::connectLayout()
{
    connectSearch(m_projectSearch, m_projectSearchButton, this, [this] { searchProject(); });
    connect(m_publishButton, &QPushButton::clicked, this, &ShortagePage::publishDemand);
    connect(m_loadAction, &QAction::triggered, this, &ShortagePage::loadDemands);
    connect(m_copyAction, &QAction::triggered, this, &ShortagePage::copySelectedCode);
    connect(m_deleteAction, &QAction::triggered, this, &ShortagePage::deleteSelected);
    // The menu opens on any right-click: its first item loads the list.
    m_view->setListMenu(m_menu);
    // One demand list load at a time from the menu (the loader would also let the newest win).
    connect(m_loader, &PagedLoader::busyChanged, m_loadAction,
        [this](bool busy) { m_loadAction->setEnabled(!busy); });
    connect(m_loader, &PagedLoader::loaded, this,
        [this](const PagedResult &result) { m_loader->model()->setRows(demandRows(result.rows)); });
}

void ShortagePage::message(const QString &text)
{
    showReplyText(*m_context.prompts, this, text);
}

void ShortagePage::searchProject()
{
    const QString text = m_projectSearch->text();
    if (text.isEmpty()) {
        message(QStringLiteral("请输入要创建对接的项目名称或ID"));
        return;
    }
    m_projects->clear();
    m_projectSearchButton->setEnabled(false);
    // The newest search wins: an older reply arriving later is dropped.
    const quint64 generation = ++m_searchGeneration;
    runInBackground(
        this,
        [api = sessionApi(), text, pageSize = SessionState::current().pageSize](
            std::stop_token stop) { return searchDemandProjects(api, text, pageSize, std::move(stop)); },
        [this, generation](const DemandProjectReply &reply) {
            if (generation != m_searchGeneration)
                return;
            m_projectSearchButton->setEnabled(true);
            m_projects->clear();
            if (reply.succeeded && !reply.projects.isEmpty()) {
                for (const FoundProject &project : reply.projects) {
                    m_projects->addItem(project.text, m_projects->count());
                    m_projects->setItemData(m_projects->count() - 1, project.id, kProjectIdRole);
                }
                m_projects->setCurrentIndex(0);
            } else {
                // Also when the search found nothing: an empty combo would say nothing.
                m_projects->addItem(QStringLiteral("未搜索到相关项目"));
                m_projects->setCurrentIndex(0);
            }
            emit projectsSearched();
        });
}

void ShortagePage::publishDemand()
{
    if (!m_publishButton->isEnabled())
        return;
    if (m_remark->text() == kRemarkPlaceholder)
        m_remark->setText(QStringLiteral("请尽快与我对接"));
    DemandInput input;
    // No id when no project was found (the initial item or "未搜索到相关项目").
    input.projectId = m_projects->currentData(kProjectIdRole).toString();
    input.cardType = cardTypeCode(m_cardType->currentText());
    input.reward = m_reward->text();
    input.quantity = m_quantity->text();
    input.remark = m_remark->text();
    // The platform takes five demands a day: the button stays disabled until the reply is
    // shown, so a double click posts once.
    runGuarded(
        m_publishButton, this,
        [api = sessionApi(), input](std::stop_token stop) { return postDemand(api, input, std::move(stop)); },
        [this](const QString &reply) {
            message(reply);
            emit demandAnswered();
        });
}

void ShortagePage::loadDemands()
{
    m_loader->loadOnce({QStringLiteral("/api/user/xuqiuc"), demandsBody(sessionApi())});
}

void ShortagePage::copySelectedCode()
{
    if (m_view->selectedRow() < 0)
        return;
    m_context.prompts->setClipboardText(m_view->selectedText(QStringLiteral("对接码")));
}

void ShortagePage::deleteSelected()
{
    if (m_view->selectedRow() < 0)
        return;
    const QString code = m_view->selectedText(QStringLiteral("对接码"));
    const QString id = m_view->selectedText(QStringLiteral("需求ID"));
    runGuarded(
        m_deleteAction, this,
        [api = sessionApi(), code, id](
            std::stop_token stop) { return deleteDemand(api, code, id, std::move(stop)); },
        [this](const QString &reply) {
            // The list is not reloaded: "查看缺卡列表" shows what is left.
            message(reply);
            emit deleteAnswered();
        });
}

} // namespace vq
