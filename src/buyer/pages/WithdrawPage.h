#pragma once

#include "session/AppContext.h"

#include <QWidget>

namespace vq {

class WithdrawPanel;

// Page "提现" of the buyer console: withdrawals of the invitation earnings and their records.
class WithdrawPage final : public QWidget
{
    Q_OBJECT
public:
    explicit WithdrawPage(const AppContext &context, QWidget *parent = nullptr);

    WithdrawPanel *panel() const { return m_panel; }

private:
    WithdrawPanel *m_panel = nullptr;
};

} // namespace vq
