// The remembered password in a Windows build: the per-user data protection API (WinSecret)
// behind the same functions as the libsodium key file elsewhere. The "key path" names the
// user's registry key that holds the value mixed into every sealing.
#include "platform/SecretBox.h"
#include "platform/os/win/WinSecret.h"

#include <QCryptographicHash>

namespace vq {

QString protectSecret(const QString &plain)
{
    return QString::fromStdString(win::protectSecret(plain.toStdString()));
}

QString unprotectSecret(const QString &stored)
{
    return QString::fromStdString(win::unprotectSecret(stored.toStdString()));
}

void setSecretKeyPathForTesting(const QString &path)
{
    // A key of its own per test path, so that two paths stand for two users.
    const QByteArray tag = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    win::setSecretRegistryKeyForTesting(
        path.isEmpty() ? std::string() : "Software\\vq\\Test\\" + tag.toStdString());
}

QString secretKeyPath()
{
    return QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromStdString(win::secretRegistryKey());
}

} // namespace vq
