#pragma once

#include "ui/paged/PagedListView.h"

#include <QList>
#include <QString>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vq {

class PagedLoader;
class Prompts;

// The set-up every paged page shares: a row of search box, search button and further
// buttons, the list with its paging row under it, and the page's layout of the two. Widgets
// are made in call order, so the focus chain follows the calls; what only one page has (a
// progress bar, a hint, spacing) goes into row() between the calls.
//
// Usage (a page's createLayout):
//   PagedPageBuilder build(this);
//   m_search = build.addSearchBox("项目列表搜索", kSearchPlaceholder);
//   m_searchButton = build.addButton("项目列表搜索按钮", "搜索项目");
//   m_view = build.addList(m_loader, {"总项目列表", "项目列表上一页", ...}, prompts);
//   build.layOut(6);
class PagedPageBuilder final
{
public:
    explicit PagedPageBuilder(QWidget *page);
    PagedPageBuilder(const PagedPageBuilder &) = delete;
    PagedPageBuilder &operator=(const PagedPageBuilder &) = delete;
    // A row that was never laid out is deleted with the builder.
    ~PagedPageBuilder();

    // The search box: objectName and accessibleName `name`, initial text `text`; it takes the
    // row's spare width.
    QLineEdit *addSearchBox(const QString &name, const QString &text);
    // A button at the row's end. A busy one is disabled while the list loads (addList).
    QPushButton *addButton(const QString &name, const QString &caption, bool busy = true);
    QHBoxLayout *row() const { return m_row; }

    // The list over `loader`, with the busy buttons made so far registered as busy controls.
    PagedListView *addList(PagedLoader *loader, const PagedListNames &names, Prompts *prompts);

    // The page's layout: the row above the list, margins 8; a negative spacing keeps the
    // style's. Hand the row over with takeRow() instead when the page lays out on its own.
    QVBoxLayout *layOut(int spacing = -1);
    QHBoxLayout *takeRow();

private:
    QWidget *m_page;
    QHBoxLayout *m_row;
    QList<QWidget *> m_busy;
    PagedListView *m_view = nullptr;
};

} // namespace vq
