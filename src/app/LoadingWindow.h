#pragma once

#include <QWidget>

namespace vq {

// The small "正在加载" window shown around slow operations. show() on a shown window is
// harmless; hide() closes it.
class LoadingWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingWindow(QWidget *parent = nullptr);
};

} // namespace vq
