#pragma once

#include "session/AppContext.h"
#include "session/LoginFlow.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vq {

class LoadingWindow;

// "VQ登录": account and password, the login exchange on a worker, and the hand-over to a
// console. The window keeps painting while a login runs; its button stays disabled until
// the outcome.
class LoginWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWindow(const AppContext &context, QWidget *parent = nullptr);
    ~LoginWindow() override;

    // Starts a login as the button does; `withLoading` shows the loading window.
    void login(bool withLoading = true);
    bool loginRunning() const { return m_running; }
    // Whether "/yuming.txt" is being fetched (a web link clicked now waits for it).
    bool siteDomainPending() const { return m_domainPending; }

signals:
    // A console is to open; the window closes itself right after.
    void loggedIn(vq::LoginOutcome::Kind kind);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createLayout();
    void connectLayout();
    void fetchSiteDomain();
    void openSitePage(const QString &path);
    void onOutcome(const LoginOutcome &outcome);
    void askSecurityCode(LoginOutcome::Kind target);
    void enterConsole(LoginOutcome::Kind target);
    void finishAttempt();
    void showLoading(bool on);

    AppContext m_context;
    QLabel *m_noticeLink = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_loginButton = nullptr;
    QLabel *m_configLink = nullptr;
    QLabel *m_siteLink = nullptr;
    QLabel *m_registerLink = nullptr;
    QProgressBar *m_progress = nullptr;
    QPointer<LoadingWindow> m_loading;
    bool m_running = false;
    bool m_filling = false;
    bool m_domainPending = false;
    QString m_siteDomain; // as this window fetched it; empty until it is known
    QString m_heldPage; // the page of a link clicked before the domain was known
};

} // namespace vq
