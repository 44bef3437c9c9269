/*
 * Shows a start-up picture painted in code, then after kDelayMs emits finished and removes itself.
 * The picture label fills the window, and the progress label lies over its bottom strip. showEvent
 * starts the wait only once, so showing the window again cannot emit finished twice.
 */
#include "app/SplashWindow.h"

#include "platform/Clock.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace vq {

namespace {
// Paints a vertical blue gradient over the whole pixmap, so no unpainted pixel remains, then draws
// the centred "VQ" and subtitle texts in two sizes.
QPixmap splashPicture(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(47, 111, 179));
    gradient.setColorAt(1, QColor(28, 58, 99));
    p.fillRect(pixmap.rect(), gradient);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    QFont big(QStringLiteral("Noto Sans CJK SC"));
    big.setPixelSize(54);
    big.setBold(true);
    p.setFont(big);
    p.drawText(QRect(0, 50, size.width(), 80), Qt::AlignCenter, QStringLiteral("VQ"));
    QFont small(QStringLiteral("Noto Sans CJK SC"));
    small.setPixelSize(15);
    p.setFont(small);
    p.drawText(QRect(0, 130, size.width(), 30), Qt::AlignCenter, QStringLiteral("短信验证码平台客户端"));
    return pixmap;
}
} // namespace

SplashWindow::SplashWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SplashWindow"));
    setWindowTitle(QStringLiteral("检测文件···"));
    setFixedSize(310, 265);
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("图片框1"));
    picture->setPixmap(splashPicture(size()));
    picture->setGeometry(rect());
    // Created after the picture, so it stacks above it. It sits 28 pixels up from the bottom edge
    // and is 24 pixels tall.
    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("加载进度"));
    m_progress->setAccessibleName(QStringLiteral("加载进度"));
    m_progress->setAttribute(Qt::WA_TranslucentBackground);
    m_progress->setStyleSheet(QStringLiteral("color: white;"));
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->setGeometry(0, height() - 28, width(), 24);
}

void SplashWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_progress->setText(QStringLiteral("加载完成，等待载入"));
    // A timer continuation: the window keeps painting and answering while it waits.
    pumpingDelay(this, kDelayMs, [this] {
        emit finished();
        close();
        deleteLater();
    });
}

} // namespace vq
