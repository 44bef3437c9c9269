/*
 * Drives the security-centre dialogs. Each change method prompts on the GUI thread, then posts
 * through runGuarded with a copy of the client and the typed text. A GUI-thread completion shows
 * the reply text and emits finished. The guard is a QAction: the menu entry that triggered the
 * call, or the centre's own m_own when a method is called directly. A disabled guard stops a new
 * change before any prompt opens.
 */
#include "account/security/SecurityCentre.h"

#include "session/SessionState.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"

#include <QAction>
#include <QWidget>

namespace vq {

SecurityCentre::SecurityCentre(QWidget *window, Prompts *prompts, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_prompts(prompts)
    , m_api([] { return sessionApi(); })
    , m_own(new QAction(this))
{
    setObjectName(QStringLiteral("安全中心"));
}

void SecurityCentre::setApi(ApiSource api)
{
    m_api = std::move(api);
}

void SecurityCentre::attach(QAction *password, QAction *payoutAccount, QAction *securityCode)
{
    // Each connection passes its own entry as the trigger, so that entry becomes the guard for its
    // own request.
    if (password)
        connect(password, &QAction::triggered, this, [this, password] { changePassword(password); });
    if (payoutAccount)
        connect(payoutAccount, &QAction::triggered, this,
            [this, payoutAccount] { changePayoutAccount(payoutAccount); });
    if (securityCode)
        connect(securityCode, &QAction::triggered, this,
            [this, securityCode] { changeSecurityCode(securityCode); });
}

QAction *SecurityCentre::triggerOrOwn(QAction *trigger)
{
    return trigger ? trigger : m_own;
}

bool SecurityCentre::changePassword(QAction *trigger)
{
    return changeProfileField(trigger, ProfileField::Password, QStringLiteral("修改密码"));
}

bool SecurityCentre::changePayoutAccount(QAction *trigger)
{
    // When called from an entry, the dialog title is the entry's text; when called directly, it
    // falls back to 修改提现地址.
    return changeProfileField(
        trigger, ProfileField::PayoutAccount, trigger ? trigger->text() : QStringLiteral("修改提现地址"));
}

bool SecurityCentre::changeProfileField(QAction *trigger, ProfileField field, const QString &title)
{
    QAction *guard = triggerOrOwn(trigger);
    // This check comes before any prompt, so no second dialog opens while this guard's change is
    // pending.
    if (!guard->isEnabled())
        return false;
    // Only the password is masked; the payout account is typed in clear.
    const bool masked = field == ProfileField::Password;
    const Prompts::Input input = m_prompts->inputText(m_window, title, kChangePrompt, masked);
    if (!input.accepted)
        return false;
    // The client is resolved on the GUI thread, and the worker lambda receives copies of it, the
    // field and the typed text.
    const ApiClient api = m_api();
    return runGuarded(
        guard, this,
        [api, field, text = input.text](
            std::stop_token stop) { return vq::changeProfile(api, field, text, std::move(stop)); },
        [this](const SecurityReply &reply) {
            showReplyText(*m_prompts, m_window, reply.text);
            emit finished(reply.succeeded);
        });
}

bool SecurityCentre::changeSecurityCode(QAction *trigger)
{
    QAction *guard = triggerOrOwn(trigger);
    if (!guard->isEnabled())
        return false;
    // The old-code prompt text serves as both the dialog title and its label, and both code boxes
    // are masked.
    const Prompts::Input oldCode = m_prompts->inputText(m_window, kOldCodePrompt, kOldCodePrompt, true);
    // Cancel ends the change here too; an account without a code answers OK with an empty box.
    if (!oldCode.accepted)
        return false;
    const Prompts::Input newCode
        = m_prompts->inputText(m_window, QStringLiteral("修改安全码"), kChangePrompt, true);
    if (!newCode.accepted)
        return false;
    const ApiClient api = m_api();
    return runGuarded(
        guard, this,
        [api, oldText = oldCode.text, newText = newCode.text](
            std::stop_token stop) { return vq::changeSecurityCode(api, oldText, newText, std::move(stop)); },
        [this](const SecurityReply &reply) {
            showReplyText(*m_prompts, m_window, reply.text);
            emit finished(reply.succeeded);
        });
}

} // namespace vq
