#include "buyer/pages/ProjectApplyPage.h"

namespace vq {

ProjectApplyPage::ProjectApplyPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("申请"));
}

} // namespace vq
