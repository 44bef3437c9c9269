#include "buyer/pages/WithdrawPage.h"

namespace vq {

WithdrawPage::WithdrawPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("提现"));
}

} // namespace vq
