/*
 * Builds a fixed 310×68 dialog window with a title bar but no close, minimise or maximise buttons,
 * holding one centred "正在加载" label on a transparent background; it has no behaviour of its own.
 */
#include "app/LoadingWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vq {

LoadingWindow::LoadingWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("LoadingWindow"));
    setWindowTitle(QStringLiteral("检测文件···"));
    setFixedSize(310, 68);
    auto *label = new QLabel(QStringLiteral("正在加载"), this);
    label->setObjectName(QStringLiteral("正在加载"));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

} // namespace vq
