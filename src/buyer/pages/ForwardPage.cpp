#include "buyer/pages/ForwardPage.h"

namespace vq {

ForwardPage::ForwardPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("转码"));
}

} // namespace vq
