/*
 * Lays out the buyer's announcement box: the platform announcement on the left, the client's
 * update notes and the user announcement on the right, and a Telegram link with two close buttons
 * below. setTexts fills the two text boxes. startCountdown keeps the left close button disabled
 * until a chain of kTickMs ticks runs out, while the right one works at once. Both buttons emit
 * closeRequested, and a left click on the Telegram label emits telegramClicked.
 */
#include "buyer/AnnouncementPanel.h"

#include "platform/Clock.h"
#include "ui/Version.h"
#include "ui/NamedControls.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vq {

namespace {

// Read-only text boxes whose accessible name is the same as their object name.
QPlainTextEdit *makeText(QWidget *parent, const QString &name)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    edit->setReadOnly(true);
    return edit;
}

// UTF-8 literals, turned into QStrings with fromUtf8 and joined with a blank line between notes.
const char *const kUpdateNotes[] = {
    "1：新增了供卡查询",
    "2：商户创建专属后会在TG群里广播",
    "3：发布缺卡需求会在商户群里广播",
    "4：添加专属后正常取号优先取专属",
    "5：取号后会显示号码是否专属号码",
    "6：新增邀请注册，可提现，0.03/条",
};

} // namespace

AnnouncementPanel::AnnouncementPanel(QWidget *parent)
    : QGroupBox(parent)
{
    setObjectName(QStringLiteral("分组框公告"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(
        "QGroupBox#分组框公告 { background: #ffffff; border: 1px solid #c9ced6; margin-top: 0; }"));

    auto *title = namedLabel(this, QStringLiteral("透明标签31"), QStringLiteral("平台公告"));
    title->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold; color: #2f6fb3;"));
    m_announcement = makeText(this, QStringLiteral("编辑框公告"));

    auto *versionTitle = namedLabel(this, QStringLiteral("透明标签28"), QString());
    // The heading starts with kClientVersion, so it follows the client's version text.
    versionTitle->setText(QLatin1String(kClientVersion) + QStringLiteral("版本更新日志"));
    versionTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    QStringList notes;
    for (const char *note : kUpdateNotes)
        notes.append(QString::fromUtf8(note));
    auto *updateNotes = namedLabel(this, QStringLiteral("透明标签26"), notes.join(QStringLiteral("\n\n")));
    updateNotes->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto *newsBox = new QGroupBox(QStringLiteral("小新闻"), this);
    newsBox->setObjectName(QStringLiteral("分组框8"));
    m_news = makeText(newsBox, QStringLiteral("编辑框公告1"));
    auto *newsLayout = new QVBoxLayout(newsBox);
    newsLayout->setContentsMargins(6, 14, 6, 6);
    newsLayout->addWidget(m_news);

    m_telegram = namedLabel(this, QStringLiteral("标签2"), QStringLiteral("点击加入Telegram群"));
    m_telegram->setProperty("link", true);
    m_telegram->setCursor(Qt::PointingHandCursor);
    m_telegram->setStyleSheet(QStringLiteral("color: #2f6fb3; text-decoration: underline;"));
    m_telegram->installEventFilter(this);

    m_countdownButton = new QPushButton(QStringLiteral("关闭公告"), this);
    m_countdownButton->setObjectName(QStringLiteral("项目列表搜索按钮6"));
    m_countdownButton->setAutoDefault(false);
    m_countdownButton->setEnabled(false);
    m_countdownButton->setMinimumWidth(170);
    m_closeButton = new QPushButton(QStringLiteral("关闭公告"), this);
    m_closeButton->setObjectName(QStringLiteral("公告关闭按钮"));
    m_closeButton->setAutoDefault(false);

    auto *left = new QVBoxLayout;
    left->addWidget(title);
    left->addWidget(m_announcement, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(versionTitle);
    right->addWidget(updateNotes);
    right->addWidget(newsBox, 1);

    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addSpacing(10);
    columns->addLayout(right, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_telegram);
    buttons->addStretch();
    buttons->addWidget(m_countdownButton);
    buttons->addWidget(m_closeButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);

    // Both buttons emit the same signal; the countdown button can only be clicked once tick()
    // enables it.
    connect(m_countdownButton, &QPushButton::clicked, this, &AnnouncementPanel::closeRequested);
    connect(m_closeButton, &QPushButton::clicked, this, &AnnouncementPanel::closeRequested);
}

void AnnouncementPanel::setTexts(const QString &announcement, const QString &userAnnouncement)
{
    // Every space of the announcement starts a new paragraph, with an empty line between.
    QString text = announcement;
    // For example, "a b" becomes "a", an empty line, then "b"; two spaces in a row give three
    // empty lines.
    text.replace(QLatin1Char(' '), QStringLiteral("\n\n"));
    m_announcement->setPlainText(text);
    m_news->setPlainText(userAnnouncement);
}

// Restarts the count at kCountdownStart and schedules the first tick; the button keeps its plain
// text until that tick.
void AnnouncementPanel::startCountdown()
{
    m_countdown = kCountdownStart;
    m_countdownButton->setEnabled(false);
    m_countdownButton->setText(QStringLiteral("关闭公告"));
    pumpingDelay(this, kTickMs, [this] { tick(); });
}

void AnnouncementPanel::tick()
{
    --m_countdown;
    m_countdownButton->setEnabled(false);
    m_countdownButton->setText(
        QStringLiteral("倒数【") + QString::number(m_countdown) + QStringLiteral("】秒后关闭公告"));
    // Starting from 3, the ticks show 2 and then 1. The third tick reaches 0, and the button is
    // enabled with its plain text instead of a 0 count.
    if (m_countdown <= 0) {
        m_countdownButton->setEnabled(true);
        m_countdownButton->setText(QStringLiteral("关闭公告"));
        return;
    }
    // Each tick schedules the next one only while time remains, so the chain stops at zero.
    pumpingDelay(this, kTickMs, [this] { tick(); });
}

bool AnnouncementPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the label counts, and the event is still passed on to the base
    // filter.
    if (watched == m_telegram && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        emit telegramClicked();
    return QGroupBox::eventFilter(watched, event);
}

} // namespace vq
