#include "buyer/pages/ShortagePage.h"

namespace vq {

ShortagePage::ShortagePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("缺卡"));
}

} // namespace vq
