#pragma once

#include "buyer/ReceivePage.h"
#include "buyer/compact/CompactWindow.h"
#include "session/AppContext.h"

#include <QObject>
#include <QPointer>

class QPushButton;
class QWidget;

namespace vq {

class BuyerTray;
class TakenSummary;

// What keeps the buyer's codes in view while they work in another window: the compact
// window "取码小窗" (opened by its button beside "获取号码" or from the tray) and the tray.
// Both read the receive page's list and act through the page: nothing here polls or asks the
// platform on its own.
class CompactFeature final : public QObject
{
    Q_OBJECT
public:
    CompactFeature(const AppContext &context, QWidget *console, ReceivePage *page, QObject *parent = nullptr);
    ~CompactFeature() override;

    // Shows the compact window (made on first use, where it was last kept) and brings it up.
    CompactWindow *openWindow();
    CompactWindow *window() const { return m_window; }
    BuyerTray *tray() const { return m_tray; }
    TakenSummary *summary() const { return m_summary; }

    // The console is asked to close: true when it went to the tray instead.
    bool closeToTray();

signals:
    // "退出" from the tray: the console should close as it does when asked.
    void quitRequested();

private:
    void keepGeometry(const QString &text);

    AppContext m_context;
    QPointer<ReceivePage> m_page;
    TakenSummary *m_summary = nullptr;
    BuyerTray *m_tray = nullptr;
    QPushButton *m_openButton = nullptr;
    QPointer<CompactWindow> m_window; // a window of its own, not a child of the console
    QString m_geometry; // where the window was last kept
    bool m_quitting = false;
};

} // namespace vq
