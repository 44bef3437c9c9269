#include "buyer/pages/AgentPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vq {

AgentPage::AgentPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("代理"));
    auto *invite = new QGroupBox(QStringLiteral("邀请注册"), this);
    invite->setObjectName(QStringLiteral("邀请注册"));
    auto *linkLabel = new QLabel(QStringLiteral("推广链接："), invite);
    linkLabel->setObjectName(QStringLiteral("透明标签29"));
    m_inviteLink = new QLabel(invite);
    m_inviteLink->setObjectName(QStringLiteral("透明标签_推广链接"));
    m_inviteLink->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *earningsLabel = new QLabel(QStringLiteral("推广积分："), invite);
    earningsLabel->setObjectName(QStringLiteral("透明标签33"));
    m_withdrawable = new QLineEdit(QStringLiteral("*"), invite);
    m_withdrawable->setObjectName(QStringLiteral("编辑框_可提现积分"));
    m_withdrawable->setAccessibleName(QStringLiteral("编辑框_可提现积分"));
    m_withdrawable->setReadOnly(true);
    m_withdrawable->setFixedWidth(160);

    auto *grid = new QGridLayout(invite);
    grid->addWidget(linkLabel, 0, 0);
    grid->addWidget(m_inviteLink, 0, 1);
    grid->addWidget(earningsLabel, 1, 0);
    grid->addWidget(m_withdrawable, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(invite);
    layout->addStretch();
}

void AgentPage::setInviteLink(const QString &link)
{
    m_inviteLink->setText(link);
}

void AgentPage::setWithdrawable(const QString &amount)
{
    m_withdrawable->setText(amount);
}

} // namespace vq
