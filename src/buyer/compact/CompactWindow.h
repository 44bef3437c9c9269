#pragma once

#include "buyer/ReceivePage.h"
#include "buyer/compact/TakenSummary.h"
#include "session/AppContext.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;

namespace vq {

class CompactLinesModel;

// "取码小窗": the receive page's taken numbers in a small window that stays on top of the
// browser the buyer works in. It shows the page's own rows and acts through the page's own
// actions (take, release, blacklist), so it adds no request of its own.
//
// Keys (on the list, which keeps the focus): Enter takes a number as "获取号码" would,
// Ctrl+C copies the newest code, Delete releases the selected number.
class CompactWindow final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("取码小窗");
    static constexpr QSize kDefaultSize{380, 240};

    CompactWindow(
        const AppContext &context, ReceivePage *page, TakenSummary *summary, QWidget *parent = nullptr);

    QTableView *list() const { return m_list; }
    CompactLinesModel *lines() const { return m_lines; }

    // Places the window where it was last kept ("x,y,w,h"), or at the top right of the
    // screen when that text is missing or lies off every screen.
    void placeFrom(const QString &geometryText);
    static QString geometryText(const QRect &rect);

    void takeNumber();
    void copyNewestCode();
    void copySelectedNumber();
    void copySelectedCode();
    void releaseSelected();
    void blacklistSelected();

signals:
    // The window was hidden or closed where it stood: its place to keep.
    void geometryToKeep(const QString &geometryText);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void createLayout();
    void connectLayout();
    void buildMenu();
    void showMenu(const QPoint &pos);
    void copyOnClick(const QModelIndex &index);
    void copyCode(quint64 serial);
    void copyNumber(quint64 serial);
    void finishSelected(bool blacklist);
    quint64 selectedSerial() const;
    void showProject(const QString &name);
    void showSummary();
    void balloon(const QString &text);

    AppContext m_context;
    QPointer<ReceivePage> m_page;
    QPointer<TakenSummary> m_summary;
    CompactLinesModel *m_lines = nullptr;
    QTableView *m_list = nullptr;
    QLabel *m_project = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_takeButton = nullptr;
    QPushButton *m_copyCodeButton = nullptr;
    QPushButton *m_releaseButton = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace vq
