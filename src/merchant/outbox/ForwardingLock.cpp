#include "merchant/outbox/ForwardingLock.h"

#include <QDir>
#include <QFileInfo>

namespace vq {

ForwardingLock::ForwardingLock(const QString &path)
    : m_file(path)
{
    // Held for a whole working day: its age says nothing; only a holder that is gone frees it.
    m_file.setStaleLockTime(0);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (m_file.tryLock(0)) {
        m_state = State::Held;
        return;
    }
    switch (m_file.error()) {
    case QLockFile::LockFailedError:
        m_state = State::HeldElsewhere;
        break;
    case QLockFile::PermissionError:
        m_error = QStringLiteral("permission denied: ") + path;
        break;
    default:
        m_error = QStringLiteral("cannot write ") + path;
        break;
    }
}

} // namespace vq
