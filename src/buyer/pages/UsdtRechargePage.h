#pragma once

#include <QWidget>

namespace vq {

// Page "USDT充值" of the buyer console: USDT recharge.
class UsdtRechargePage final : public QWidget
{
    Q_OBJECT
public:
    explicit UsdtRechargePage(QWidget *parent = nullptr);
};

} // namespace vq
