#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace vq {

// Page "代理" of the buyer console: the invitation link, the invitation earnings and the agent offer.
class AgentPage final : public QWidget
{
    Q_OBJECT
public:
    explicit AgentPage(QWidget *parent = nullptr);

    void setInviteLink(const QString &link);
    // The invitation earnings, written by every balance refresh.
    void setWithdrawable(const QString &amount);

private:
    QLabel *m_inviteLink = nullptr;
    QLineEdit *m_withdrawable = nullptr;
};

} // namespace vq
