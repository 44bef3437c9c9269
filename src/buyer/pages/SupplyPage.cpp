#include "buyer/pages/SupplyPage.h"

namespace vq {

SupplyPage::SupplyPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("供卡"));
}

} // namespace vq
