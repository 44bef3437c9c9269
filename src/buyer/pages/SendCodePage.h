#pragma once

#include <QWidget>

namespace vq {

// Page "发码" of the buyer console: the send-code page: only its notice for now.
class SendCodePage final : public QWidget
{
    Q_OBJECT
public:
    explicit SendCodePage(QWidget *parent = nullptr);
};

} // namespace vq
