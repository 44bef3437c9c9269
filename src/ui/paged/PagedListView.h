#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace vq {

class PagedLoader;
class Prompts;

// objectNames of a paged list's controls, as the page names them. An empty previous/next
// name builds a list without paging controls (favourites-only or single-page lists).
struct PagedListNames
{
    QString list; // the table, e.g. "总项目列表"
    QString previous; // button "上一页"
    QString label; // page label, e.g. "项目明细页数"
    QString next; // button "下一页"
};

// The widget side of a paged list: the table over the loader's model (column widths, hidden
// columns), the "上一页" / page label / "下一页" row, the refusal hints as balloon tips, a
// busy state (registered controls disabled while a load runs) and a context menu that opens
// on a selected row (setRowMenu) or anywhere on the list (setListMenu).
//
// Usage (a page):
//   auto *model = new PagedModel({{"序号", 50}, {"项目ID", 80, "]['id']"}, ...}, this);
//   m_loader = sessionPagedLoader(model, this);
//   m_loader->setPageRequest(...);
//   m_view = new PagedListView(m_loader, {"总项目列表", "项目列表上一页", "项目明细页数",
//                                         "项目列表下一页"}, prompts, this);
//   m_view->addBusyControl(searchButton);
//   m_view->setRowMenu(menu);                 // items act on m_view->selectedRow()
//   layout->addWidget(m_view);
class PagedListView final : public QWidget
{
    Q_OBJECT
public:
    PagedListView(
        PagedLoader *loader, const PagedListNames &names, Prompts *prompts, QWidget *parent = nullptr);

    QTableView *table() const { return m_table; }
    QPushButton *previousButton() const { return m_previous; } // null without paging controls
    QPushButton *nextButton() const { return m_next; }
    QLabel *pageLabel() const { return m_label; }
    PagedLoader *loader() const { return m_loader; }

    // Disabled while a load runs (a second click starts no second identical request).
    void addBusyControl(QWidget *control);
    // Shown at the pointer on a right-click, only when a row is selected.
    void setRowMenu(QMenu *menu);
    // Shown at the pointer on any right-click, a row selected or not: for menus that also act
    // on the whole list ("刷新"), the only way to fill an empty one. Items that act on a row
    // do nothing without one.
    void setListMenu(QMenu *menu);
    // After a fill, bring the last row into view (default true).
    void setScrollToLast(bool scroll);

    // The selected row, -1 when none.
    int selectedRow() const;
    // The text of the selected row in the column with this header; empty when none selected.
    QString selectedText(const QString &header) const;

signals:
    // A right-click with no row selected (nothing is shown).
    void menuRefused();

private:
    void applyColumns();
    void setBusy(bool busy);
    void showRowMenu(const QPoint &pos);

    PagedLoader *m_loader;
    Prompts *m_prompts;
    QTableView *m_table = nullptr;
    QPushButton *m_previous = nullptr;
    QLabel *m_label = nullptr;
    QPushButton *m_next = nullptr;
    QPointer<QMenu> m_menu;
    bool m_menuNeedsRow = true;
    QList<QPointer<QWidget>> m_busyControls;
    bool m_scrollToLast = true;
};

} // namespace vq
