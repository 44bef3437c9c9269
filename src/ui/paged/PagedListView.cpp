/*
 * Builds the widget side of a paged list around a PagedLoader. The constructor sets up a
 * read-only, single-row-selection table over the loader's model, adds a previous/label/next row
 * when names for it are given, and wires the loader's signals. The loader then drives the view:
 * busyChanged toggles every registered busy control and the cursor, pageLabelChanged updates the
 * label, hint becomes a balloon tip through Prompts, and loaded may scroll to the last row.
 * Right-clicks go through showRowMenu, which pops up the menu that was set or emits menuRefused
 * when a row is required but none is selected.
 */
#include "ui/paged/PagedListView.h"

#include "platform/paged/PagedLoader.h"
#include "ui/Prompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vq {

PagedListView::PagedListView(
    PagedLoader *loader, const PagedListNames &names, Prompts *prompts, QWidget *parent)
    : QWidget(parent)
    , m_loader(loader)
    , m_prompts(prompts)
{
    m_table = new QTableView(this);
    m_table->setObjectName(names.list);
    m_table->setAccessibleName(names.list);
    m_table->setModel(loader->model());
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    // applyColumns reads the model's column list and sizes table columns by index, so it must run
    // after setModel.
    applyColumns();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table, 1);

    // The paging row is built only when a previous or next name is given; otherwise m_previous,
    // m_label and m_next stay null, and the accessors return null.
    if (!names.previous.isEmpty() || !names.next.isEmpty()) {
        m_previous = new QPushButton(QStringLiteral("上一页"), this);
        m_previous->setObjectName(names.previous);
        m_label = new QLabel(this);
        m_label->setObjectName(names.label);
        m_label->setAccessibleName(names.label);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setMinimumWidth(60);
        m_next = new QPushButton(QStringLiteral("下一页"), this);
        m_next->setObjectName(names.next);
        auto *paging = new QHBoxLayout;
        paging->addStretch(1);
        paging->addWidget(m_previous);
        paging->addWidget(m_label);
        paging->addWidget(m_next);
        layout->addLayout(paging);

        connect(m_previous, &QPushButton::clicked, loader, &PagedLoader::previousPage);
        connect(m_next, &QPushButton::clicked, loader, &PagedLoader::nextPage);
        connect(loader, &PagedLoader::pageLabelChanged, m_label, &QLabel::setText);
        // Seeds the label with the current text, because pageLabelChanged only reports later
        // changes.
        m_label->setText(loader->pageLabel());
        // Registered through addBusyControl, so they start disabled if a load is already running.
        addBusyControl(m_previous);
        addBusyControl(m_next);
    }

    connect(loader, &PagedLoader::hint, this, [this](const QString &text) {
        // Prompts may be null, in which case the hint is dropped.
        if (m_prompts)
            m_prompts->balloonTip(this, text);
    });
    connect(loader, &PagedLoader::busyChanged, this, &PagedListView::setBusy);
    connect(loader, &PagedLoader::loaded, this, [this] {
        if (m_scrollToLast)
            m_table->scrollToBottom();
    });
    connect(m_table, &QTableView::customContextMenuRequested, this, &PagedListView::showRowMenu);
}

void PagedListView::applyColumns()
{
    const PagedColumns &columns = m_loader->model()->columns();
    for (int i = 0; i < columns.size(); ++i) {
        // A width of 0 or less hides the column instead of sizing it; the data stays in the model.
        if (columns[i].width <= 0)
            m_table->setColumnHidden(i, true);
        else
            m_table->setColumnWidth(i, columns[i].width);
    }
}

void PagedListView::addBusyControl(QWidget *control)
{
    m_busyControls.append(control);
    // A control added while a load runs is disabled at once, because it has already missed the
    // busyChanged(true) for that load.
    if (m_loader->isBusy())
        control->setEnabled(false);
}

void PagedListView::setRowMenu(QMenu *menu)
{
    m_menu = menu;
    // setRowMenu and setListMenu share m_menu, so the last call wins; the flag decides whether
    // showRowMenu needs a selection.
    m_menuNeedsRow = true;
}

void PagedListView::setListMenu(QMenu *menu)
{
    m_menu = menu;
    m_menuNeedsRow = false;
}

void PagedListView::setScrollToLast(bool scroll)
{
    m_scrollToLast = scroll;
}

void PagedListView::setBusy(bool busy)
{
    for (const QPointer<QWidget> &control : std::as_const(m_busyControls)) {
        // Entries turn null when their control is destroyed; those are skipped, not removed.
        if (control)
            control->setEnabled(!busy);
    }
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

int PagedListView::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // With whole-row single selection there is at most one selected row, and the first one is
    // taken.
    return rows.isEmpty() ? -1 : rows.first().row();
}

QString PagedListView::selectedText(const QString &header) const
{
    const int row = selectedRow();
    return row < 0 ? QString() : m_loader->model()->text(row, header);
}

void PagedListView::showRowMenu(const QPoint &pos)
{
    if (!m_menu)
        return;
    if (m_menuNeedsRow && selectedRow() < 0) {
        emit menuRefused();
        return;
    }
    // pos comes in viewport coordinates from customContextMenuRequested, so it is mapped from the
    // viewport to global coordinates.
    m_menu->popup(m_table->viewport()->mapToGlobal(pos));
}

} // namespace vq
