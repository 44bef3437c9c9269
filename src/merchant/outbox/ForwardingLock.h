#pragma once

#include <QLockFile>
#include <QString>

namespace vq {

// One forwarding client per merchant account and server on this machine: two copies of the
// client would both read the modem program and send every SMS twice. The lock is a file
// beside the account's outbox, held for as long as this object lives; the system frees it
// with the process, so a crash does not leave the account locked (a lock whose process is
// gone is taken over).
class ForwardingLock final
{
public:
    enum class State {
        Held, // this copy forwards
        HeldElsewhere, // another running copy forwards for this account
        Unavailable, // the lock file could not be made (an unwritable or full folder)
    };

    static QString pathFor(const QString &outboxPath) { return outboxPath + QStringLiteral(".lock"); }

    explicit ForwardingLock(const QString &path);

    State state() const { return m_state; }
    // Why the lock could not be made (Unavailable).
    QString errorText() const { return m_error; }

private:
    QLockFile m_file;
    State m_state = State::Unavailable;
    QString m_error;
};

} // namespace vq
