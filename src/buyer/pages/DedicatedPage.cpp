#include "buyer/pages/DedicatedPage.h"

namespace vq {

DedicatedPage::DedicatedPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("专属"));
}

} // namespace vq
