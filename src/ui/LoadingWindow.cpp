/*
 * Builds a small fixed-size loading window and shows it while at least one followed loader is busy
 * with a load that qualifies, hiding it when the last of them finishes.
 */
#include "ui/LoadingWindow.h"

#include "platform/paged/PagedLoader.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vq {

// Title hint with customize hint gives a frame with a title but without the usual close and resize
// buttons.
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

void LoadingWindow::follow(PagedLoader *loader, std::function<bool()> when)
{
    // `when` is consulted only when a load starts. A load it rejects and any load that ends both
    // remove the loader from the set.
    connect(loader, &PagedLoader::busyChanged, this, [this, loader, when = std::move(when)](bool busy) {
        if (busy && (!when || when()))
            m_waiting.insert(loader);
        else
            m_waiting.remove(loader);
        // Several lists of one page may share the window: it stays while any of them loads.
        setVisible(!m_waiting.isEmpty());
    });
}

} // namespace vq
