#include "buyer/pages/ProjectListPage.h"

namespace vq {

ProjectListPage::ProjectListPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("项目列表"));
}

} // namespace vq
