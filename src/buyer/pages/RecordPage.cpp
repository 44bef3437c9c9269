#include "buyer/pages/RecordPage.h"

namespace vq {

RecordPage::RecordPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("记录"));
}

} // namespace vq
