/*
 * One widget serves the record query of both consoles, choosing object names, columns, request
 * path and refusal text by RecordSide. The constructor wires a PagedModel to a session loader
 * whose page request is built lazily. Each call reads the session and the current filter controls,
 * so a page change after editing the filters uses the new values. The load button asks for page 1,
 * a refused load shows a side-specific text, and only the buyer gets a row menu that copies the
 * selected phone number.
 */
#include "account/records/RecordPanel.h"

#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace vq {

RecordPanel::RecordPanel(RecordSide side, const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_context(context)
{
    const bool buyer = side == RecordSide::Buyer;
    setObjectName(buyer ? QStringLiteral("记录") : QStringLiteral("记录查询"));

    // The object names differ by side. The placeholders are the shared constants that filters()
    // later compares the box text against.
    m_phone = namedEdit(this,
        buyer ? QStringLiteral("记录查询搜索手机号码") : QStringLiteral("商户记录查询手机号"),
        kPhonePlaceholder);
    m_project = namedEdit(this,
        buyer ? QStringLiteral("记录查询搜索项目ID") : QStringLiteral("商户记录查询搜索项目ID"),
        kProjectIdPlaceholder);
    // Because a box's text can equal its placeholder, filters() passes each text through
    // filterText before it goes into a request.
    PlaceholderToggle::attach(m_phone, kPhonePlaceholder);
    PlaceholderToggle::attach(m_project, kProjectIdPlaceholder);
    m_success = namedCheck(this, QStringLiteral("选择_筛选成功"), QStringLiteral("成功"));
    m_released = namedCheck(this, QStringLiteral("选择_筛选释放"), QStringLiteral("释放"));
    m_blacklisted = namedCheck(this, QStringLiteral("选择_筛选拉黑"), QStringLiteral("拉黑"));
    m_load = namedButton(this, buyer ? QStringLiteral("项目列表搜索按钮1") : QStringLiteral("商户记录查询"),
        QStringLiteral("获取记录"));

    auto *model = new PagedModel(recordColumns(side), this);
    auto *loader = sessionPagedLoader(model, this);
    // This is called for every page. It captures this rather than values, so the session's user
    // name, the page size and the filters are read at the moment the page is requested.
    loader->setPageRequest([this](int page) {
        const SessionState session = SessionState::current();
        return recordRequest(sessionApi(), m_side, filters(), page, session.userName, session.pageSize);
    });
    m_view = new PagedListView(loader,
        {buyer ? QStringLiteral("记录列表") : QStringLiteral("商户记录列表"),
            QStringLiteral("项目列表搜索按钮3"), QStringLiteral("明细页数"),
            QStringLiteral("项目列表搜索按钮2")},
        m_context.prompts, this);
    m_view->setScrollToLast(false);
    m_view->addBusyControl(m_load);
    connect(loader, &PagedLoader::refused, this,
        [this] { showReplyText(*m_context.prompts, this, recordRefusalText(m_side)); });

    if (buyer) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("记录查询"));
        QAction *copy = m_menu->addAction(QStringLiteral("复制手机号"));
        connect(copy, &QAction::triggered, this, [this] {
            // The text is read first but copied only when a row is selected, so with no selection
            // nothing reaches the clipboard.
            const QString phone = m_view->selectedText(QStringLiteral("手机号码"));
            if (m_view->selectedRow() >= 0)
                m_context.prompts->setClipboardText(phone);
        });
        m_view->setRowMenu(m_menu);
    }

    auto *top = new QHBoxLayout;
    top->addWidget(m_phone);
    top->addWidget(m_project);
    top->addWidget(m_success);
    top->addWidget(m_released);
    top->addWidget(m_blacklisted);
    top->addWidget(m_load);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);

    // A click restarts at page 1, since the filters may have changed since the last load.
    connect(m_load, &QPushButton::clicked, this, [this] { loadPage(1); });
}

RecordFilters RecordPanel::filters() const
{
    RecordFilters f;
    f.phone = filterText(m_phone->text(), kPhonePlaceholder);
    f.projectId = filterText(m_project->text(), kProjectIdPlaceholder);
    f.success = m_success->isChecked();
    f.released = m_released->isChecked();
    f.blacklisted = m_blacklisted->isChecked();
    return f;
}

// Uses the page request set in the constructor, so any page loaded from outside still reflects the
// current filters.
void RecordPanel::loadPage(int page)
{
    m_view->loader()->loadPage(page);
}

} // namespace vq
