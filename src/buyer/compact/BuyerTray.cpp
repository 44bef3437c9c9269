/*
 * Handles the tray side of the buyer console: a close-to-tray checkbox placed on the receive page,
 * a tray icon with its own menu, and hiding the console on close. The buyer's stored wish
 * (m_wanted) is kept apart from tray availability; apply() combines the two, enabling and checking
 * the box and creating or deleting the icon. The menu is refreshed before each showing and on
 * every TakenSummary change, so its take and copy items follow the current project and the newest
 * code. hideOnClose hides the console and shows a hint once, recording that in settings.
 */
#include "buyer/compact/BuyerTray.h"

#include "buyer/ReceivePage.h"
#include "buyer/compact/TakenSummary.h"
#include "session/SettingsStore.h"
#include "ui/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace vq {

namespace {

// Drawn rather than loaded: the tray needs an icon even where no icon theme or image plugin is.
QIcon trayIconImage()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(47, 122, 229));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("码"));
    return QIcon(pixmap);
}

// Flags are stored as the text "1" or "0"; reads treat anything but "1" as off.
QString trayFlagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

BuyerTray::BuyerTray(
    const AppContext &context, QWidget *console, ReceivePage *page, TakenSummary *summary, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_console(console)
    , m_page(page)
    , m_summary(summary)
    , m_check([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    // The checkbox's parent is the receive page, not this object.
    m_option = new QCheckBox(kOptionText, page);
    m_option->setObjectName(QStringLiteral("选择框_关闭到托盘"));
    buildMenu();
    connect(summary, &TakenSummary::changed, this, &BuyerTray::updateToolTip);
    if (m_context.settings) {
        m_context.settings->read(
            settings::compactSection, settings::closeToTrayKey, this, [this](const QString &value) {
                // A value read back is checked against availability too, so with no tray the box
                // stays unchecked while the wish is kept.
                m_wanted = value == QStringLiteral("1");
                m_option->setChecked(m_available && m_wanted);
            });
        m_context.settings->read(settings::compactSection, settings::trayHintShownKey, this,
            [this](const QString &value) { m_hintShown = m_hintShown || value == QStringLiteral("1"); });
    }
    // clicked, not toggled: a value read back is not the buyer's choice.
    connect(m_option, &QCheckBox::clicked, this, [this](bool checked) {
        m_wanted = checked;
        if (m_context.settings)
            m_context.settings->write(
                settings::compactSection, settings::closeToTrayKey, trayFlagText(checked));
    });
    // Sets the box and the icon from the current availability check.
    apply();
}

BuyerTray::~BuyerTray()
{
    delete m_icon;
    // The menu was created without a Qt parent, so it is deleted here explicitly.
    delete m_menu;
}

void BuyerTray::setAvailabilityCheck(std::function<bool()> check)
{
    m_check = std::move(check);
    apply();
}

void BuyerTray::apply()
{
    // An empty check function counts as unavailable. Unchecking the box for lack of a tray leaves
    // m_wanted alone, so the box comes back checked when the tray returns.
    m_available = m_check && m_check();
    m_option->setEnabled(m_available);
    m_option->setChecked(m_available && m_wanted);
    if (m_available) {
        m_option->setToolTip(QStringLiteral("关闭主窗口时隐藏到系统托盘，号码继续取码；从托盘菜单退出程序"));
    } else {
        m_option->setToolTip(kNoTrayText);
    }
    if (m_available && !m_icon) {
        m_icon = new QSystemTrayIcon(trayIconImage(), this);
        m_icon->setContextMenu(m_menu);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showConsole();
        });
        updateToolTip();
        m_icon->show();
        // The page's code notices show on this icon rather than on one of their own.
        if (m_page)
            m_page->setTrayIcon(m_icon);
    } else if (!m_available && m_icon) {
        // Losing the tray removes the icon; a later apply() with the tray back builds a new one.
        delete m_icon;
        m_icon = nullptr;
    }
}

void BuyerTray::buildMenu()
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("托盘菜单"));
    connect(
        m_menu->addAction(QStringLiteral("显示主窗口")), &QAction::triggered, this, &BuyerTray::showConsole);
    connect(m_menu->addAction(QStringLiteral("打开取码小窗")), &QAction::triggered, this,
        &BuyerTray::compactWindowRequested);
    m_takeAction = m_menu->addAction(QString());
    connect(m_takeAction, &QAction::triggered, this, &BuyerTray::takeForLastProject);
    m_copyAction = m_menu->addAction(QStringLiteral("复制最新验证码"));
    connect(m_copyAction, &QAction::triggered, this, &BuyerTray::copyNewestCode);
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("退出")), &QAction::triggered, this, &BuyerTray::quitRequested);
    connect(m_menu, &QMenu::aboutToShow, this, &BuyerTray::updateMenu);
    updateMenu();
}

void BuyerTray::updateMenu()
{
    // An empty project name disables the take item and shows the "no project selected" text
    // instead of a name.
    const QString project = m_page ? m_page->currentProjectName() : QString();
    m_takeAction->setText(
        project.isEmpty() ? QStringLiteral("取号（未选择项目）") : QStringLiteral("取号：") + project);
    m_takeAction->setEnabled(!project.isEmpty());
    // A serial of 0 means there is no code yet, so copying stays disabled.
    m_copyAction->setEnabled(m_summary && m_summary->newestCode().serial != 0);
}

QString BuyerTray::toolTip() const
{
    return m_summary ? m_summary->toolTipText() : QString();
}

void BuyerTray::updateToolTip()
{
    if (m_icon)
        m_icon->setToolTip(toolTip());
    updateMenu();
}

bool BuyerTray::closesToTray() const
{
    // Both a tray and a checked box are needed.
    return m_available && m_option->isChecked();
}

bool BuyerTray::hideOnClose()
{
    // Returning false leaves the console's close handling to go on as usual.
    if (!closesToTray() || !m_console)
        return false;
    // The console is only hidden: a message box closing while it is away must not end the
    // program. The console's destruction still ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    m_console->hide();
    if (!m_hintShown) {
        m_hintShown = true;
        if (m_icon)
            m_icon->showMessage(
                QStringLiteral("VQ 接码客户端"), kHintText, QSystemTrayIcon::Information, 6000);
        if (m_context.settings)
            m_context.settings->write(
                settings::compactSection, settings::trayHintShownKey, trayFlagText(true));
        // Emitted only on the first hide, and in the same pass the flag is saved.
        emit hintShown(kHintText);
    }
    return true;
}

void BuyerTray::showConsole()
{
    if (!m_console)
        return;
    m_console->showNormal();
    m_console->raise();
    m_console->activateWindow();
}

void BuyerTray::takeForLastProject()
{
    // The project is checked again, since the menu text may be out of date when the item fires.
    if (m_page && !m_page->currentProjectName().isEmpty())
        m_page->acquireNumbers();
}

void BuyerTray::copyNewestCode()
{
    if (!m_summary)
        return;
    const TakenSummary::Code newest = m_summary->newestCode();
    // Serial 0 means there is no code to copy.
    if (newest.serial == 0)
        return;
    m_context.prompts->setClipboardText(newest.code);
    // After copying, the code is marked as seen in the summary.
    m_summary->markSeen(newest.serial);
    if (m_icon)
        m_icon->showMessage(
            QStringLiteral("成功复制验证码"), newest.code, QSystemTrayIcon::Information, 3000);
}

} // namespace vq
