/*
 * Builds a page that holds only a centred notice in 14-point grey text; it keeps no state and
 * sends no requests.
 */
#include "buyer/pages/SendCodePage.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vq {

SendCodePage::SendCodePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("发码"));
    auto *notice = new QLabel(QStringLiteral("发码后期更新"), this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("font-size: 14pt; color: #50545c;"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(notice);
}

} // namespace vq
