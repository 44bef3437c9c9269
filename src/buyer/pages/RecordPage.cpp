/*
 * Wraps a buyer-side RecordPanel in a page with zero margins, so the panel fills the whole page;
 * the panel is created in the initializer list with the page as its parent.
 */
#include "buyer/pages/RecordPage.h"

#include "account/records/RecordPanel.h"

#include <QVBoxLayout>

namespace vq {

RecordPage::RecordPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_panel(new RecordPanel(RecordSide::Buyer, context, this))
{
    setObjectName(QStringLiteral("记录"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
}

} // namespace vq
