#pragma once

#include "session/AppContext.h"
#include "buyer/NumberRequests.h"
#include "buyer/store/TakenNumberStore.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <set>
#include <memory>
#include <stop_token>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QSystemTrayIcon;
class QTableView;

namespace vq {

class AcquireRun;
class DesktopNotifier;
class SoundSink;
class TakenNumberModel;

// Page "收码": pick a project (with the project search of this page), take numbers, and
// watch their codes arrive in "取码_列表". Requests run on workers; the list is changed on
// the GUI thread only.
class ReceivePage final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kNumberPlaceholder = QStringLiteral("指定手机号");
    static inline const QString kSearchPlaceholder = QStringLiteral("搜索的名称或ID");

    explicit ReceivePage(const AppContext &context, QWidget *parent = nullptr);

    TakenNumberModel *model() const { return m_model; }
    // Where the code-arrived clip is played: the default audio output unless replaced (the
    // page does not own a replacement).
    void setSoundSink(SoundSink *sink);
    // Where an arriving code is announced on the desktop: the session bus unless replaced (the
    // page does not own a replacement).
    void setNotifier(DesktopNotifier *notifier);
    // The program's tray icon (not owned), handed to the notifier now and to any set later:
    // its balloons show there rather than on a second icon.
    void setTrayIcon(QSystemTrayIcon *icon);
    // Where taken numbers are kept across restarts (not owned). What it holds comes back:
    // numbers still inside their 300 s wait again, those past it are released, codes of the
    // last hour are shown again.
    void setStore(TakenNumberStore *store);
    TakenNumberStore *store() const { return m_store; }

    static constexpr qint64 kKeptCodeMs = 3600 * 1000;
    // A kept number's release that got no answer is tried again, waiting this long, doubling.
    static constexpr qint64 kReleaseRetryMs = 5000;
    static constexpr qint64 kReleaseRetryMaxMs = 60000;

    void acquireNumbers();
    void releaseAll();
    void blacklistAll();
    void searchProjectCombo();
    // Puts a text into "项目列表搜索1" and searches with it.
    void searchProjects(const QString &text);
    // "我的专属": the buyer's dedicated channels fill the project combo.
    void loadChannelCombo();

    // The actions of the context menu "取号右键", on the selected row.
    void copySelectedNumber();
    void copySelectedSms();
    void releaseSelected();
    void blacklistSelected();
    void reacquireSelected();
    void copyAllNumbers();
    void copySelectedCode();
    void clearList();

    // Releases or blacklists one row, named by its serial, as the menu does for the selected
    // one (other windows on the same list use it).
    void finishRow(quint64 serial, OrderAction action);
    // The name of the project "获取号码" takes numbers for now (empty when none is chosen).
    QString currentProjectName() const;
    // Places a control of another feature near "获取号码" / among the page's options.
    void addNearAcquire(QWidget *widget);
    void addOption(QWidget *widget);

signals:
    // A code arrived for a row: the console refreshes the balance.
    void codeArrived();
    // The buyer copied the code of the row `serial` from this page.
    void codeCopied(quint64 serial);
    // A project or channel search has filled the project combo.
    void projectComboFilled();
    // The kept numbers have been brought back: `restored` rows, `released` released.
    void storeRestored(int restored, int released);
    // Another project was chosen in "收码_项目列表".
    void projectChosen(const QString &name);

private:
    void createLayout();
    void connectLayout();
    QWidget *buildControls();
    void buildContextMenu();
    void showContextMenu(const QPoint &pos);
    void copyOnClick(const QModelIndex &index);
    void onCodeArrived(quint64 serial);
    void announceCode(quint64 serial, const QString &code);
    void restoreKept(const QList<StoredNumber> &numbers);
    void releaseKept(const StoredNumber &kept, qint64 retryMs);
    void keepFinished(quint64 serial);
    void forgetRows(int first, int last);
    void finishSelected(OrderAction action);
    void runBulk(OrderAction action);
    bool numberSpecified() const;
    TakeRequest currentTakeRequest() const;
    QString currentProjectId() const;
    void appendTaken(const TakeReply &reply, bool withChannel);
    // One search of the project combo ("xm_caidan2"); the newest wins. `channels` asks for the
    // dedicated channels (items name[id]) instead of projects.
    void runComboSearch(const QString &text, bool channels, QPushButton *button);
    int selectedRow() const;
    void balloon(const QString &text);
    void message(const QString &text);

    AppContext m_context;
    TakenNumberModel *m_model = nullptr;

    QComboBox *m_projects = nullptr;
    QLineEdit *m_projectSearch = nullptr;
    QPushButton *m_projectSearchButton = nullptr;
    QPushButton *m_channelButton = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_count = nullptr;
    QComboBox *m_operator = nullptr;
    QComboBox *m_cardType = nullptr;
    QComboBox *m_region = nullptr;
    QPushButton *m_acquireButton = nullptr;
    QPushButton *m_releaseAllButton = nullptr;
    QPushButton *m_blacklistAllButton = nullptr;
    QCheckBox *m_soundCheck = nullptr;
    QCheckBox *m_doubleClickCheck = nullptr;
    QCheckBox *m_autoCopyCheck = nullptr;
    QCheckBox *m_notifyCheck = nullptr;
    QTableView *m_list = nullptr;
    QMenu *m_menu = nullptr;
    QHBoxLayout *m_projectRow = nullptr;
    QHBoxLayout *m_optionRow = nullptr;
    SoundSink *m_soundSink = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    QPointer<QSystemTrayIcon> m_trayIcon;
    TakenNumberStore *m_store = nullptr;
    std::map<quint64, StoredNumber> m_kept; // by row serial
    std::set<quint64> m_releaseUnanswered; // timed out, their release not answered
    // The last project search started; an older one finishing later is dropped.
    quint64 m_searchGeneration = 0;
    std::shared_ptr<std::stop_source> m_searchStop;
};

} // namespace vq
