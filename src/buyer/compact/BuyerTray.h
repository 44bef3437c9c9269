#pragma once

#include "buyer/ReceivePage.h"
#include "buyer/compact/TakenSummary.h"
#include "session/AppContext.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QCheckBox;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vq {

// The buyer console in the system tray: an icon whose tooltip says how many numbers wait and
// the newest code, a menu (show the console, open the compact window, take a number for the
// last project, copy the newest code, quit), and the option to close the console to the tray
// instead of ending the program ("关闭时最小化到托盘", off unless chosen, kept in vq.ini).
// Where the desktop has no tray the option is greyed out and says why.
class BuyerTray final : public QObject
{
    Q_OBJECT
public:
    static inline const QString kOptionText = QStringLiteral("关闭时最小化到托盘");
    static inline const QString kNoTrayText = QStringLiteral("当前桌面没有系统托盘，无法最小化到托盘");
    static inline const QString kHintText
        = QStringLiteral("用户端已最小化到托盘，取码继续进行。单击托盘图标可重新打开，右键托盘图标可退出。");

    BuyerTray(const AppContext &context, QWidget *console, ReceivePage *page, TakenSummary *summary,
        QObject *parent = nullptr);
    ~BuyerTray() override;

    // How the tray's presence is learnt: the desktop's answer unless replaced (tests). The
    // icon and the option follow the new answer at once.
    void setAvailabilityCheck(std::function<bool()> check);
    bool available() const { return m_available; }

    QCheckBox *option() const { return m_option; }
    bool closesToTray() const;
    // Called when the console is asked to close: hides it instead and returns true when it
    // closes to the tray (the first time also saying so); false to close as usual.
    bool hideOnClose();

    QSystemTrayIcon *icon() const { return m_icon; }
    QMenu *menu() const { return m_menu; }
    QString toolTip() const;

    void showConsole();
    void takeForLastProject();
    void copyNewestCode();

signals:
    void compactWindowRequested();
    // "退出" in the tray's menu: the console closes as its own close would, past the tray.
    void quitRequested();
    // The one-time hint that the console went to the tray.
    void hintShown(const QString &text);

private:
    void apply();
    void buildMenu();
    void updateMenu();
    void updateToolTip();

    AppContext m_context;
    QPointer<QWidget> m_console;
    QPointer<ReceivePage> m_page;
    QPointer<TakenSummary> m_summary;
    std::function<bool()> m_check;
    bool m_available = false;
    bool m_wanted = false; // the buyer's choice, kept even while there is no tray
    bool m_hintShown = false;
    QCheckBox *m_option = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_takeAction = nullptr;
    QAction *m_copyAction = nullptr;
};

} // namespace vq
