#include "buyer/pages/SupplyPage.h"

#include "buyer/DedicatedChannels.h"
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
#include <QHBoxLayout>
#include <QMenu>

namespace vq {

namespace {

const QString kCodeHeader = QStringLiteral("专属对接码");

PagedColumns supplyColumns()
{
    // Filled from the hall listing's "data.data" records, already shaped (supplyRows).
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("项目ID"), 80, QStringLiteral("].id"), {}},
        {QStringLiteral("项目名称"), 210, QStringLiteral("].entry_name"), {}},
        {kCodeHeader, 160, QStringLiteral("].zs_duijiema"), {}},
        {QStringLiteral("价格"), 80, QStringLiteral("].Project_price"), {}},
        {QStringLiteral("供卡情况"), 150, QStringLiteral("].count"), {}},
    };
}

} // namespace

SupplyPage::SupplyPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("供卡"));
    createLayout();
    connectLayout();
}

void SupplyPage::createLayout()
{
    PagedPageBuilder build(this);
    m_search = build.addSearchBox(QStringLiteral("供卡搜索_编辑框"), kSearchPlaceholder);
    m_searchButton = build.addButton(QStringLiteral("供卡查询"), QStringLiteral("查询大厅供卡"));
    auto *hint = new QLabel(QStringLiteral("只会显示有卡的地区或者专属"), this);
    hint->setStyleSheet(QStringLiteral("color: #a8623b;"));
    build.row()->addSpacing(12);
    build.row()->addWidget(hint);
    build.row()->addStretch();

    // The hall listing is one GET of up to 100 records on another host, not a platform
    // page: the list has no paging controls, and the loader fetches it its own way.
    m_model = new PagedModel(supplyColumns(), this);
    m_loader = sessionPagedLoader(m_model, this);
    m_view = build.addList(m_loader, {QStringLiteral("总项目列表1"), {}, {}, {}}, m_context.prompts);
    m_view->setScrollToLast(false);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("供卡对接"));
    m_joinAction = m_menu->addAction(QStringLiteral("对接此专属"));
    m_copyAction = m_menu->addAction(QStringLiteral("复制专属对接码"));
    m_view->setRowMenu(m_menu);
    build.layOut(6);

    PlaceholderToggle::attach(m_search, kSearchPlaceholder, [this] {
        PlaceholderToggle::toggle(m_search, kSearchPlaceholder);
        balloon(kSearchPlaceholder);
    });
}

void SupplyPage::connectLayout()
{
    connectSearch(m_search, m_searchButton, this, [this] { search(); });
    connect(m_joinAction, &QAction::triggered, this, &SupplyPage::joinSelected);
    connect(m_copyAction, &QAction::triggered, this, &SupplyPage::copySelectedCode);
    connect(m_loader, &PagedLoader::loaded, this, [this](const PagedResult &result) {
        if (result.skipped > 0)
            balloon(QStringLiteral("有%1个专属的数量无法识别，未显示").arg(result.skipped));
        emit searched();
    });
    // A failed search leaves the list empty without a message.
    connect(m_loader, &PagedLoader::refused, this, &SupplyPage::searched);
}

void SupplyPage::balloon(const QString &text)
{
    m_context.prompts->balloonTip(this, text);
}

void SupplyPage::search()
{
    // Sent as it stands, the placeholder too. The button stays disabled until the rows are
    // in, so one search runs at a time; Return in the box waits for it too.
    if (m_loader->isBusy())
        return;
    m_loader->setFetch(
        [host = m_context.config.supplySearchAddress(), token = m_context.config.supplySearchToken,
            text = m_search->text()](const PagedRequest &, std::stop_token stop) {
            const SupplyReply reply = searchSupply(host, token, text, std::move(stop));
            PagedResult result;
            result.succeeded = reply.answered;
            result.rows = reply.shaped.rows;
            result.skipped = reply.shaped.unreadable;
            return result;
        });
    m_loader->loadOnce({});
}

void SupplyPage::joinSelected()
{
    if (m_view->selectedRow() < 0)
        return;
    const QString code = m_view->selectedText(kCodeHeader);
    runGuarded(
        m_joinAction, this,
        [api = sessionApi(), code](
            std::stop_token stop) { return joinChannel(api, code, true, std::move(stop)); },
        [this](const PlatformAnswer &reply) {
            // Page "专属" is left as it is.
            balloon(reply.succeeded ? QStringLiteral("加入成功") : replyTextOrNetworkHint(reply.message));
        });
}

void SupplyPage::copySelectedCode()
{
    if (m_view->selectedRow() < 0)
        return;
    m_context.prompts->setClipboardText(m_view->selectedText(kCodeHeader));
    balloon(QStringLiteral("复制成功"));
}

} // namespace vq
