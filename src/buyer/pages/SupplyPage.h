#pragma once

#include <QWidget>

namespace vq {

// Page "供卡" of the buyer console: the supply search of the hall.
class SupplyPage final : public QWidget
{
    Q_OBJECT
public:
    explicit SupplyPage(QWidget *parent = nullptr);
};

} // namespace vq
