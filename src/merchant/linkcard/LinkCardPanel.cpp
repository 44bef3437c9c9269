/*
 * Builds the link-card controls and their help dialog, and drives LinkCardSource from them.
 * startOrStop either stops a running source, or checks the format and mode before asking the
 * source to start. The button stays disabled until the source emits running. sourceRunning then
 * switches it to the stop caption, and sourceEnded resets it and shows any message. The button's
 * caption is the only record kept here of whether a run is on, so the two captions must stay
 * distinct. Choosing a format writes a sample reply to the log.
 */
#include "merchant/linkcard/LinkCardPanel.h"

#include "merchant/linkcard/LinkCardSource.h"
#include "merchant/pipeline/LogBox.h"
#include "ui/NamedControls.h"
#include "ui/Prompts.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vq {

namespace {

// startOrStop compares the button's text with this caption to decide between starting and
// stopping.
const QString kStartCaption = QStringLiteral("读卡上传");
const QString kStopCaption = QStringLiteral("停止");

} // namespace

LinkCardHelpDialog::LinkCardHelpDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("使用教程"));
    setWindowTitle(QString());
    setModal(true);
    // The dialog is modal at a fixed 517×425, so the wrapped instructions must fit that area.
    setFixedSize(517, 425);

    auto *group = new QGroupBox;
    auto *picture = new QLabel;
    // Uses the style's information icon, so no image file is needed.
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(40, 40));
    auto *title = new QLabel(QStringLiteral("使用教程"));
    title->setObjectName(QStringLiteral("使用教程_标题"));
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    auto *text = new QLabel(instructions());
    text->setObjectName(QStringLiteral("使用教程_说明"));
    // Selectable so the sample line can be copied into the link file.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    auto *footnote = new QLabel(QStringLiteral(" 单机最多上传5000行，也既是5000个号码"));
    footnote->setObjectName(QStringLiteral("使用教程_备注"));

    auto *head = new QHBoxLayout;
    head->addWidget(picture);
    head->addWidget(title, 1);
    auto *inner = new QVBoxLayout(group);
    inner->addLayout(head);
    inner->addWidget(text, 1);
    inner->addWidget(footnote);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
}

QString LinkCardHelpDialog::instructions()
{
    // The empty strings between steps become blank lines after the join, spacing the steps apart.
    return QStringList{
        QStringLiteral("1、联系平台开通API上卡权限，确认开通后重启卡商端"),
        QString(),
        QStringLiteral("2、在桌面新建一个Tarvo的文件夹，"),
        QString(),
        QStringLiteral("3、在文件夹内建立一个名为：123.txt文本"),
        QString(),
        QStringLiteral("4、将手机号信息粘贴到123.txt文本内"),
        QString(),
        QStringLiteral("5、点击[读卡上传]按钮，上传手机号"),
        QString(),
        QStringLiteral("6、测试取号、收短信"),
        QString(),
        QStringLiteral("手机号文档适用格式：一行一个“手机号----取码链接”"),
        QStringLiteral("13800138000----http://sms.example.com/get_msg?token=8f3a2c71d9e4"),
    }
        .join(QLatin1Char('\n'));
}

LinkCardPanel::LinkCardPanel(LinkCardSource &source, LogBox &log, Prompts *prompts, QWidget *parent)
    : QWidget(parent)
    , m_source(source)
    , m_log(log)
    , m_prompts(prompts)
{
    // Index 0 is a prompt, not a format; indexes 1 and 2 are cast straight to LinkFormat::Json and
    // LinkFormat::Text in startOrStop, so the order of these items must match the enum.
    m_format = namedCombo(this, QStringLiteral("组合框_链接返回格式"),
        {QStringLiteral("选择链接返回格式"), QStringLiteral("格式1"), QStringLiteral("格式2")});
    m_format->setCurrentIndex(0);
    connect(m_format, &QComboBox::currentIndexChanged, this, &LinkCardPanel::formatChosen);

    m_start = namedButton(this, QStringLiteral("按钮_api上卡"), kStartCaption);
    m_start->setToolTip(QStringLiteral("开始上卡"));
    connect(m_start, &QPushButton::clicked, this, &LinkCardPanel::startOrStop);
    auto *help = namedButton(this, QStringLiteral("按钮_api上卡1"), QStringLiteral("API说明"));
    connect(help, &QPushButton::clicked, this, &LinkCardPanel::showHelp);

    m_local = new QRadioButton(QStringLiteral("本地读取短信"));
    m_local->setObjectName(QStringLiteral("单选框_本地读取短信"));
    m_server = new QRadioButton(QStringLiteral("后端读取短信"));
    m_server->setObjectName(QStringLiteral("单选框_后端读取短信"));
    // Local is preselected and the button group makes the two radio buttons exclusive.
    m_local->setChecked(true);
    auto *modes = new QButtonGroup(this);
    modes->addButton(m_local);
    modes->addButton(m_server);

    // The source reports back only through these signals; the panel never asks it for its state.
    connect(&m_source, &LinkCardSource::running, this, &LinkCardPanel::sourceRunning);
    connect(&m_source, &LinkCardSource::ended, this, &LinkCardPanel::sourceEnded);

    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(QStringLiteral("短信格式:")));
    formatRow->addWidget(m_format, 1);
    formatRow->addWidget(m_start);
    formatRow->addWidget(help);
    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(m_local);
    modeRow->addWidget(m_server);
    modeRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(formatRow);
    layout->addLayout(modeRow);
}

// Sample replies for each combo index; index 0 or any unknown index gives an empty string, which
// formatChosen does not log.
QString LinkCardPanel::formatHelp(int index)
{
    if (index == 1) {
        return QStringLiteral(
            "无短信返回值适用格式：{\"code\": 1, \"msg\": \"failure\", \"data\": {\"sms\": \"\", "
            "\"sms_content\": \"\"}} "
            "\r\n有短信返回值适用格式：{\"code\": 0, \"msg\": \"success\", \"data\": {\"sms\": \"\", "
            "\"sms_content\": \"Telegram code 88888\"}}\r\n");
    }
    if (index == 2)
        return QStringLiteral("无短信返回值适用格式：暂时没有短信\r\n有短信返回值适用格式：Telegram code "
                              "88888 （短信内容）\r\n");
    return {};
}

void LinkCardPanel::formatChosen(int index)
{
    const QString help = formatHelp(index);
    if (!help.isEmpty())
        m_log.append(help, {}, LogBox::kBlue);
}

void LinkCardPanel::startOrStop()
{
    // Stopping resets the caption here, because stop() does not emit ended.
    if (m_start->text() != kStartCaption) {
        // Nothing is waited for: the run's requests are aborted and its late results dropped.
        m_source.stop();
        m_start->setText(kStartCaption);
        return;
    }
    // With no format chosen, only a prompt is shown and nothing else changes.
    if (m_format->currentIndex() == 0) {
        if (m_prompts)
            showReplyText(*m_prompts, window(), QStringLiteral("请选择链接返回格式"));
        return;
    }
    if (!m_local->isChecked() && !m_server->isChecked())
        return;
    // Relies on the combo index equalling the enum value: 1 → Json, 2 → Text.
    const auto format = LinkFormat(m_format->currentIndex());
    const auto mode = m_server->isChecked() ? LinkCardSource::Mode::Server : LinkCardSource::Mode::Local;
    // A refused start, such as one while a run is active, returns before any control changes.
    if (!m_source.start(format, mode))
        return;
    // Until the file is read: the caption changes only when the source really runs.
    m_start->setEnabled(false);
}

void LinkCardPanel::sourceRunning()
{
    m_start->setEnabled(true);
    // Running is emitted only after the file has been read and parsed, so the stop caption means
    // real entries are loaded.
    m_start->setText(kStopCaption);
    // The format stays as chosen until the console is reopened.
    m_format->setEnabled(false);
}

void LinkCardPanel::sourceEnded(const QString &message)
{
    // Reached only when the run ends by itself; the format combo stays disabled either way.
    m_start->setEnabled(true);
    m_start->setText(kStartCaption);
    // An empty message ends quietly, and without Prompts nothing is shown.
    if (!message.isEmpty() && m_prompts)
        showReplyText(*m_prompts, window(), message);
}

void LinkCardPanel::showHelp()
{
    // open() returns at once; WA_DeleteOnClose frees the dialog when it is closed, so each click
    // builds a fresh one.
    auto *dialog = new LinkCardHelpDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace vq
