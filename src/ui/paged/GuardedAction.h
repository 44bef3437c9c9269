#pragma once

#include "platform/Background.h"

#include <QPointer>
#include <stop_token>
#include <utility>

namespace vq {

// Runs a request with side effects (post, delete, generate, withdraw ...) on the worker pool
// and keeps its trigger disabled until `done` has run on the GUI thread, so a double click
// posts once. A trigger that is already disabled starts nothing and false is returned.
// Trigger is a QWidget (button) or a QAction; `context` owns the outcome (dropped when gone).
//
// Usage:
//   runGuarded(m_applyButton, this,
//       [api, body](std::stop_token stop) { return api.post(path, body, stop); },
//       [this](const QString &reply) { ... show "msg" ... });
template <typename Trigger, typename Work, typename Done>
bool runGuarded(Trigger *trigger, QObject *context, Work work, Done done)
{
    if (trigger == nullptr || !trigger->isEnabled())
        return false;
    trigger->setEnabled(false);
    QPointer<Trigger> guard(trigger);
    runInBackground(context, std::move(work), [guard, done = std::move(done)](auto result) mutable {
        // Re-enabled before `done`, so a handler may start a follow-up with the same trigger.
        if (guard)
            guard->setEnabled(true);
        done(std::move(result));
    });
    return true;
}

} // namespace vq
