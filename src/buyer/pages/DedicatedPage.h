#pragma once

#include <QWidget>

namespace vq {

// Page "专属" of the buyer console: dedicated channels.
class DedicatedPage final : public QWidget
{
    Q_OBJECT
public:
    explicit DedicatedPage(QWidget *parent = nullptr);
};

} // namespace vq
