#pragma once

#include "account/security/SecurityChange.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QWidget;

namespace vq {

class Prompts;

// The security centre of both consoles: each menu entry asks for its text in an input box
// (masked for passwords and security codes), posts one "/api/user/aq" request on a worker
// and shows the platform's answer. Cancel sends nothing. The entry stays disabled until its
// reply is shown, so a second click cannot post twice. Typed secrets live only in the input
// box (gone once it closes) and the request; nothing here logs or stores them.
//
// Usage (a console):
//   auto *centre = new SecurityCentre(this, prompts, this);
//   centre->attach(passwordAction, payoutAction, securityCodeAction /* merchant only */);
class SecurityCentre final : public QObject
{
    Q_OBJECT
public:
    using ApiSource = std::function<ApiClient()>;

    static inline const QString kChangePrompt = QStringLiteral("请输入修改内容");
    static inline const QString kOldCodePrompt = QStringLiteral("请输入旧的安全码");

    SecurityCentre(QWidget *window, Prompts *prompts, QObject *parent = nullptr);

    // The client the requests go through (sessionApi() unless set).
    void setApi(ApiSource api);
    // Connects the menu entries; a null entry is left alone.
    void attach(QAction *password, QAction *payoutAccount, QAction *securityCode = nullptr);

    // GUI thread. Each returns false when nothing was posted (cancelled, or still busy).
    bool changePassword(QAction *trigger = nullptr);
    bool changePayoutAccount(QAction *trigger = nullptr);
    bool changeSecurityCode(QAction *trigger = nullptr);

signals:
    // After the answer of a posted change has been shown.
    void finished(bool succeeded);

private:
    bool changeProfileField(QAction *trigger, ProfileField field, const QString &title);
    QAction *triggerOrOwn(QAction *trigger);

    QWidget *m_window;
    Prompts *m_prompts;
    ApiSource m_api;
    QAction *m_own = nullptr; // the trigger of calls made without a menu entry
};

} // namespace vq
