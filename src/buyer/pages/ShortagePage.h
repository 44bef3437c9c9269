#pragma once

#include <QWidget>

namespace vq {

// Page "缺卡" of the buyer console: card-shortage demands.
class ShortagePage final : public QWidget
{
    Q_OBJECT
public:
    explicit ShortagePage(QWidget *parent = nullptr);
};

} // namespace vq
