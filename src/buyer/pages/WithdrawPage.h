#pragma once

#include <QWidget>

namespace vq {

// Page "提现" of the buyer console: withdrawals.
class WithdrawPage final : public QWidget
{
    Q_OBJECT
public:
    explicit WithdrawPage(QWidget *parent = nullptr);
};

} // namespace vq
