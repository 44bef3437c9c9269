#include "buyer/pages/RechargePage.h"

namespace vq {

RechargePage::RechargePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("充值"));
}

void RechargePage::loadPurchaseLinks()
{
    // The purchase-link list joins this page with the card-secret recharge.
}

} // namespace vq
