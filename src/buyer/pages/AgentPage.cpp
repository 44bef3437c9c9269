/*
 * Builds the agent page as two stacked group boxes: an invitation section (link label, copy
 * button, read-only earnings field) and an agent description section whose button opens the
 * sample-pictures dialog. The link and earnings are pushed in from outside through setInviteLink
 * and setWithdrawable; the page fetches nothing itself. Copying reads the link from SessionState
 * at click time, not from the label. The pictures dialog is built on first use and then shown
 * again for as long as it exists.
 */
#include "buyer/pages/AgentPage.h"

#include "session/SessionState.h"
#include "buyer/pages/AgentPicturesWindow.h"
#include "platform/TextCut.h"
#include "ui/Prompts.h"
#include "ui/NamedControls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vq {

namespace {

// Creates a label owned by parent and gives it an object name decoded from the UTF-8 literal, so
// the label can be looked up by that name.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    return label;
}

} // namespace

AgentPage::AgentPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("代理"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    layout->addWidget(buildInviteGroup());
    layout->addWidget(buildAgentGroup());
    layout->addStretch();
}

QWidget *AgentPage::buildInviteGroup()
{
    auto *invite = new QGroupBox(QStringLiteral("邀请注册"), this);
    invite->setObjectName(QStringLiteral("邀请注册"));
    auto *linkLabel = makeLabel(invite, "透明标签29", QStringLiteral("推广链接："));
    m_inviteLink = makeLabel(invite, "透明标签_推广链接", {});
    m_inviteLink->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_inviteLink->setStyleSheet(QStringLiteral("color: #1d5fb4;"));
    auto *copy = namedButton(invite, QStringLiteral("复制链接"), QStringLiteral("复制链接"));
    connect(copy, &QPushButton::clicked, this, &AgentPage::copyInviteLink);
    auto *share = makeLabel(invite, "透明标签30",
        QStringLiteral("通过您的推广链接注册的用户您享有分成，全网最高!分成仅可提现! ."));
    share->setStyleSheet(QStringLiteral("color: #a8623b;"));
    auto *earningsLabel = makeLabel(invite, "透明标签33", QStringLiteral("推广积分："));
    // Shows "*" until the first setWithdrawable call; read-only because the page only displays the
    // value.
    m_withdrawable = new QLineEdit(QStringLiteral("*"), invite);
    m_withdrawable->setObjectName(QStringLiteral("编辑框_可提现积分"));
    m_withdrawable->setAccessibleName(QStringLiteral("编辑框_可提现积分"));
    m_withdrawable->setReadOnly(true);
    m_withdrawable->setFixedWidth(160);

    // Row 0 holds the caption, the link and the copy button; row 1 puts the share note under the
    // link and button (columns 1 and 2); row 2 holds the earnings. Column 1 takes all spare width,
    // so a long link widens its own column and the button stays at the right.
    auto *grid = new QGridLayout(invite);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(linkLabel, 0, 0);
    grid->addWidget(m_inviteLink, 0, 1);
    grid->addWidget(copy, 0, 2);
    grid->addWidget(share, 1, 1, 1, 2);
    grid->addWidget(earningsLabel, 2, 0);
    grid->addWidget(m_withdrawable, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    return invite;
}

QWidget *AgentPage::buildAgentGroup()
{
    auto *agent = new QGroupBox(QStringLiteral("代理说明"), this);
    agent->setObjectName(QStringLiteral("代理说明"));
    auto *title = makeLabel(agent, "透明标签23", QStringLiteral("代理说明【持续更新】"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);

    const std::pair<const char *, const char *> lines[] = {
        {"透明标签24", "1、单独的代理平台(含管理端和用户端)"},
        {"透明标签22", "2、单独的管理用户(用户不存在本平台系统内)"},
        {"透明标签21", "3、单独的项目价格设置"},
        {"透明标签20", "4、单独的用户充值渠道"},
        {"透明标签15", "5、支持API文档对接"},
        {"透明标签25", "6、自备服务器和域名，扣除1000积分作为搭建费用"},
    };
    auto *column = new QVBoxLayout(agent);
    column->setSpacing(6);
    column->addWidget(title);
    for (const auto &[name, text] : lines)
        column->addWidget(makeLabel(agent, name, QString::fromUtf8(text)));
    auto *view = namedButton(agent, QStringLiteral("按钮3"), QStringLiteral("查看图片"));
    connect(view, &QPushButton::clicked, this, &AgentPage::showPictures);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(view);
    buttonRow->addStretch();
    column->addLayout(buttonRow);
    return agent;
}

void AgentPage::setInviteLink(const QString &link)
{
    // The label shows the link after cutForDisplay with kLineTextMax, but copyInviteLink reads the
    // session's link, so this text is for display only.
    m_inviteLink->setText(cutForDisplay(link, kLineTextMax));
}

void AgentPage::setWithdrawable(const QString &amount)
{
    m_withdrawable->setText(amount);
}

void AgentPage::copyInviteLink()
{
    m_context.prompts->setClipboardText(SessionState::current().inviteLink);
    showReplyText(*m_context.prompts, this, QStringLiteral("复制成功"));
}

void AgentPage::showPictures()
{
    // Modal without a nested event loop: the console's workers keep reporting meanwhile.
    if (!m_pictures)
        m_pictures = new AgentPicturesWindow(window());
    // The dialog sets itself modal in its constructor, so show() alone blocks the other windows;
    // raise and activateWindow bring an already open dialog to the front.
    m_pictures->show();
    m_pictures->raise();
    m_pictures->activateWindow();
}

} // namespace vq
