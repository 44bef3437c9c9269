#pragma once

#include "account/withdraw/Withdrawal.h"
#include "session/AppContext.h"

#include <QWidget>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vq {

class PagedListView;

// The withdrawal tab of either console: the group "申请提现" (amount box and "提现") over the
// list of past withdrawals, whose menu entry reloads it. The amount must read as an amount
// before the security code is asked for; the platform judges the rest. Cancel in the code box
// ends the withdrawal with nothing sent.
class WithdrawPanel final : public QWidget
{
    Q_OBJECT
public:
    WithdrawPanel(WithdrawSide side, const AppContext &context, QWidget *parent = nullptr);

    void withdraw();
    void loadRecords();

    PagedListView *listView() const { return m_view; }
    QMenu *listMenu() const { return m_menu; }
    QAction *refreshAction() const { return m_refresh; }

signals:
    // A withdrawal request has been answered (or has failed); the console refreshes its balance.
    void withdrawalAnswered();

private:
    WithdrawSide m_side;
    AppContext m_context;
    QLineEdit *m_amount = nullptr;
    QPushButton *m_button = nullptr;
    PagedListView *m_view = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_refresh = nullptr;
    bool m_asking = false;
};

} // namespace vq
