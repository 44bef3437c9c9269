/*
 * Wraps the shared withdraw panel, in its buyer mode, as the "提现" page, filling it with no
 * margins.
 */
#include "buyer/pages/WithdrawPage.h"

#include "account/withdraw/WithdrawPanel.h"

#include <QVBoxLayout>

namespace vq {

WithdrawPage::WithdrawPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_panel(new WithdrawPanel(WithdrawSide::Buyer, context, this))
{
    setObjectName(QStringLiteral("提现"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
}

} // namespace vq
