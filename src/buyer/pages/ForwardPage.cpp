/*
 * Builds the forwarding settings page: a group with usage text, a window-name field, a painted
 * cross-hair, a test button, four option check boxes and two mode tabs. In this file the only
 * control wired to a handler is the mode-one template edit, whose edits go to the settings store.
 * The template always starts at kInitialTemplate here; no stored value is read back into it.
 */
#include "buyer/pages/ForwardPage.h"

#include "session/SettingsStore.h"
#include "platform/SettingsFile.h"
#include "ui/NamedControls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vq {

namespace {

// The cross-hair the user would drag onto a chat window.
QPixmap crossHair()
{
    // A 36-pixel square: a 22-wide circle centred at 18, two lines crossing the full square
    // through that centre, and a red dot of radius 2.5 on top. The 40-pixel label centres it with
    // 2 pixels to spare on each side.
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(38, 39, 45), 2));
    painter.drawEllipse(QRectF(7, 7, 22, 22));
    painter.drawLine(QPointF(18, 2), QPointF(18, 34));
    painter.drawLine(QPointF(2, 18), QPointF(34, 18));
    painter.setBrush(QColor(200, 40, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(18, 18), 2.5, 2.5);
    return pixmap;
}

} // namespace

ForwardPage::ForwardPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("转码"));
    createLayout();
    // textEdited, not textChanged: the initial text set above is not the user's.
    connect(m_template, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Without a settings store in the context, edits are kept only in the field.
        if (m_context.settings)
            m_context.settings->write(settings::forwardSection, settings::forwardTemplateKey, text);
    });
}

QWidget *ForwardPage::buildModeOne()
{
    // Made without a parent; addTab reparents it into the tab widget.
    auto *page = new QWidget;
    m_template = new QLineEdit(kInitialTemplate, page);
    m_template->setObjectName(QStringLiteral("编辑框_转发模板"));
    m_template->setAccessibleName(QStringLiteral("编辑框_转发模板"));
    auto *note = new QLabel(
        QStringLiteral("模式一仅供测试使用如有问题联系管理员\n模板代码 x 为验证码，其他自行开发"), page);
    note->setStyleSheet(QStringLiteral("color: #a8623b;"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("转发模板:"), page), 0, 0);
    grid->addWidget(m_template, 0, 1);
    grid->addWidget(note, 1, 1);
    grid->setColumnStretch(1, 1);
    // The stretch on the empty third row keeps the template and the note at the top of the tab.
    grid->setRowStretch(2, 1);
    return page;
}

QWidget *ForwardPage::buildModeTwo()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout;
    row->addWidget(namedCheck(page, QStringLiteral("选择框_模式二手机号"), QStringLiteral("手机号")));
    row->addWidget(namedCheck(page, QStringLiteral("选择框_模式二验证码"), QStringLiteral("验证码")));
    row->addWidget(namedCheck(page, QStringLiteral("选择框_模式二短信内容"), QStringLiteral("短信内容")));
    row->addStretch();
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

void ForwardPage::createLayout()
{
    auto *group = new QGroupBox(QStringLiteral("转发（支持土豆,微信,QQ等各种聊天窗口）"), this);
    group->setObjectName(QStringLiteral("转发（支持土豆,微信,QQ等各种聊天窗口）"));

    auto *usage = new QLabel(QStringLiteral("使用方法：\n"
                                            "1.先把右侧的十字图标拖放到需要转发的聊天窗口，然后点击开启转码；\n"
                                            "2.注意对话框显示的名称和需要转发的名称是否一致,如果不一致请重新拖放；\n"
                                            "3.转发期间请不要点击其他聊天窗口！否则发送的窗口不一致会发送到其他窗口！"),
        group);
    usage->setObjectName(QStringLiteral("透明标签11"));

    auto *windowName = new QLineEdit(group);
    windowName->setObjectName(QStringLiteral("编辑框1"));
    windowName->setAccessibleName(QStringLiteral("编辑框1"));
    auto *icon = new QLabel(group);
    icon->setObjectName(QStringLiteral("图片框1"));
    icon->setAccessibleName(QStringLiteral("图片框1"));
    icon->setPixmap(crossHair());
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFrameShape(QFrame::StyledPanel);
    auto *test = new QPushButton(QStringLiteral("测试"), group);
    test->setObjectName(QStringLiteral("发码测试"));
    test->setAutoDefault(false);

    auto *windowRow = new QHBoxLayout;
    // The window-name field takes the spare width; the icon and the button keep their own sizes.
    windowRow->addWidget(windowName, 1);
    windowRow->addWidget(icon);
    windowRow->addWidget(test);

    auto *checks = new QHBoxLayout;
    checks->addWidget(namedCheck(group, QStringLiteral("选择框_QQ转发"), QStringLiteral("开启转码")));
    checks->addWidget(namedCheck(group, QStringLiteral("选择框_隐藏手机号转发"), QStringLiteral("隐藏手机号")));
    checks->addWidget(namedCheck(group, QStringLiteral("选择框_转发模式一"), QStringLiteral("模式一")));
    checks->addWidget(namedCheck(group, QStringLiteral("选择框_转发模式二"), QStringLiteral("模式二")));
    checks->addStretch();

    auto *modes = new QTabWidget(group);
    modes->setObjectName(QStringLiteral("选择夹2"));
    modes->setAccessibleName(QStringLiteral("选择夹2"));
    modes->addTab(buildModeOne(), QStringLiteral("模式一"));
    modes->addTab(buildModeTwo(), QStringLiteral("模式二"));

    auto *inner = new QVBoxLayout(group);
    inner->setSpacing(10);
    inner->addWidget(usage);
    inner->addLayout(windowRow);
    inner->addLayout(checks);
    // The mode tabs take the group's spare height, below the fixed rows above them.
    inner->addWidget(modes, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(group);
    layout->addStretch();
}

} // namespace vq
