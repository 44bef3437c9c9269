/*
 * Builds the USDT deposit page as two equal-width group boxes side by side: a read-only notice on
 * the left and a payment form on the right. Only the copy button is wired; it reads the address
 * edit at click time and hands the text to the shared prompts object, which also shows the
 * confirmation balloon. The amount and address edits are kept as members so they stay reachable
 * after construction.
 */
#include "buyer/pages/UsdtRechargePage.h"

#include "ui/NamedControls.h"
#include "ui/Prompts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vq {

UsdtRechargePage::UsdtRechargePage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    // The page and its controls carry fixed object names, which Qt name lookups such as findChild
    // can match.
    setObjectName(QStringLiteral("USDT充值"));

    auto *noticeGroup = new QGroupBox(QStringLiteral("充值公告"), this);
    noticeGroup->setObjectName(QStringLiteral("充值公告"));
    // Word wrap and top-left alignment keep the notice's short lines readable, and mouse selection
    // lets its text be copied while it stays uneditable.
    QLabel *notice = namedLabel(noticeGroup, QStringLiteral("USDT_公告"), noticeText());
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *noticeLayout = new QVBoxLayout(noticeGroup);
    noticeLayout->addWidget(notice);
    noticeLayout->addStretch(1);

    auto *payGroup = new QGroupBox(QStringLiteral("在线USDT充值"), this);
    payGroup->setObjectName(QStringLiteral("在线USDT充值"));
    m_amount = namedEdit(payGroup, QStringLiteral("编辑框_USDT充值金额"));
    m_address = namedEdit(payGroup, QStringLiteral("编辑框_USDT支付key"), QStringLiteral("*"));
    QLabel *rate = namedLabel(payGroup, QStringLiteral("usdt价格提示"), QStringLiteral("RMB汇率："));
    QLabel *picture = namedLabel(payGroup, QStringLiteral("USDT图片框"), QString());
    picture->setAccessibleName(QStringLiteral("USDT图片框"));
    // The empty picture frame has a fixed size, so the layout reserves its place before anything
    // is shown in it.
    picture->setFixedSize(140, 140);
    picture->setFrameShape(QFrame::StyledPanel);
    // No platform request gives an address or a payment order yet: these two do nothing, so
    // they say so by being disabled instead of ignoring a click.
    QPushButton *fetch
        = namedButton(payGroup, QStringLiteral("获取支付地址"), QStringLiteral("获取支付地址"));
    QPushButton *copy = namedButton(payGroup, QStringLiteral("复制支付地址"), QStringLiteral("复制支付地址"));
    QPushButton *pay = namedButton(payGroup, QStringLiteral("发起支付"), QStringLiteral("发起支付"));
    fetch->setEnabled(false);
    pay->setEnabled(false);
    // Copy stays enabled and copies whatever the address edit holds, an empty string included.
    connect(copy, &QPushButton::clicked, this, &UsdtRechargePage::copyPaymentAddress);

    // Grid rows: 0 amount, 1 rate label across both columns, 2 address, 3 transfer hint across
    // both columns; stretching column 1 gives the edits the spare width.
    auto *form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("充值积分："), payGroup), 0, 0);
    form->addWidget(m_amount, 0, 1);
    form->addWidget(rate, 1, 0, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("支付地址："), payGroup), 2, 0);
    form->addWidget(m_address, 2, 1);
    auto *hint = new QLabel(QStringLiteral("请您通过USDT转xxx金额,务必保持一致，否则不自动到账！"), payGroup);
    hint->setWordWrap(true);
    form->addWidget(hint, 3, 0, 1, 2);
    form->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(fetch);
    buttons->addWidget(copy);
    buttons->addWidget(pay);
    buttons->addStretch(1);

    auto *payLayout = new QVBoxLayout(payGroup);
    payLayout->addLayout(form);
    payLayout->addWidget(picture, 0, Qt::AlignHCenter);
    payLayout->addLayout(buttons);
    payLayout->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(noticeGroup, 1);
    layout->addWidget(payGroup, 1);
}

QString UsdtRechargePage::noticeText()
{
    // Each entry becomes one line; the empty strings turn into blank lines between paragraphs once
    // joined with newlines.
    return QStringList{
        QStringLiteral("当前为TRC20通道,请使用USDT,最低充值50元"),
        QString(),
        QStringLiteral("转账成功自动充值到账户，如10分钟内未到账，请联系管理人员。"),
        QString(),
        QStringLiteral("----------------------------------------"),
        QString(),
        QStringLiteral("注意内容："),
        QStringLiteral(
            "1、请使用支持波场网络（Tron）的钱包扫描二维码或将金额和地址复制粘贴到你的钱包进行支付。"),
        QStringLiteral("2、支付成功后一般在二分钟左右可成功到账。"),
        QStringLiteral("3、点击金额和地址区域可直接复制。"),
        QStringLiteral("4、支付金额需要与上方显示的订单金额一致，否则系统可能不到账。"),
    }
        .join(QLatin1Char('\n'));
}

void UsdtRechargePage::copyPaymentAddress()
{
    m_context.prompts->setClipboardText(m_address->text());
    m_context.prompts->balloonTip(this, QStringLiteral("复制USDT支付key成功"));
}

} // namespace vq
