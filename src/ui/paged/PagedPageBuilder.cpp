/*
 * Assembles a paged page in call order. The search box and buttons go into a shared horizontal
 * row; addList creates the PagedListView and registers the busy buttons made so far; layOut stacks
 * the row above the list in the page's vertical layout. The builder owns the row until layOut or
 * takeRow hands it over.
 */
#include "ui/paged/PagedPageBuilder.h"

#include "ui/NamedControls.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

namespace vq {

PagedPageBuilder::PagedPageBuilder(QWidget *page)
    : m_page(page)
    , m_row(new QHBoxLayout)
{ }

PagedPageBuilder::~PagedPageBuilder()
{
    // Null once handed over; a row never laid out belongs to no one else.
    delete m_row;
}

QLineEdit *PagedPageBuilder::addSearchBox(const QString &name, const QString &text)
{
    QLineEdit *box = namedEdit(m_page, name, text);
    m_row->addWidget(box, 1);
    return box;
}

QPushButton *PagedPageBuilder::addButton(const QString &name, const QString &caption, bool busy)
{
    QPushButton *button = namedButton(m_page, name, caption);
    m_row->addWidget(button);
    if (busy)
        m_busy.append(button);
    return button;
}

PagedListView *PagedPageBuilder::addList(PagedLoader *loader, const PagedListNames &names, Prompts *prompts)
{
    m_view = new PagedListView(loader, names, prompts, m_page);
    // Only buttons added before addList are registered, so busy buttons must be added first.
    for (QWidget *control : std::as_const(m_busy))
        m_view->addBusyControl(control);
    return m_view;
}

QVBoxLayout *PagedPageBuilder::layOut(int spacing)
{
    auto *layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(8, 8, 8, 8);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->addLayout(takeRow());
    layout->addWidget(m_view, 1);
    return layout;
}

QHBoxLayout *PagedPageBuilder::takeRow()
{
    return std::exchange(m_row, nullptr);
}

} // namespace vq
