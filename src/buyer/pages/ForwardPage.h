#pragma once

#include <QWidget>

namespace vq {

// Page "转码" of the buyer console: the code-forwarding settings.
class ForwardPage final : public QWidget
{
    Q_OBJECT
public:
    explicit ForwardPage(QWidget *parent = nullptr);
};

} // namespace vq
