#include "buyer/pages/UsdtRechargePage.h"

namespace vq {

UsdtRechargePage::UsdtRechargePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("USDT充值"));
}

} // namespace vq
