#include "platform/SecretBox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace vq {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

QMutex overrideMutex;
QString overridePath;

bool sodiumReady()
{
    // sodium_init is safe to repeat, but once is enough; the static makes it thread-safe.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Wipes the key when it leaves scope, on every path.
struct KeyGuard
{
    Key &key;
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

bool writeAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

// Reads a key file that must hold exactly the key's bytes.
bool readKey(const QByteArray &path, Key &key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One byte more than the key so that an overlong file is caught too.
    std::array<unsigned char, crypto_secretbox_KEYBYTES + 1> buffer{};
    size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    const bool ok = got == key.size();
    if (ok)
        std::copy_n(buffer.begin(), key.size(), key.begin());
    sodium_memzero(buffer.data(), buffer.size());
    return ok;
}

// Creates the key file with a fresh key. The key is written to a private temporary file
// (mkostemp: O_CREAT|O_EXCL, mode 0600) and then hard-linked to its name, which fails when
// the name exists: the key file is never seen half-written and never replaced. When another
// process won the race, its key is used.
bool createKey(const QByteArray &path, Key &key)
{
    randombytes_buf(key.data(), key.size());
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
        const bool written = writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
        ::close(fd);
        const int linked = written ? ::link(temp.constData(), path.constData()) : -1;
        const int linkError = errno;
        ::unlink(temp.constData());
        if (linked == 0)
            return true;
        if (written && linkError == EEXIST)
            return readKey(path, key);
        if (!written)
            return false;
        // Falls through for file systems without hard links.
    }
    const int direct = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (direct < 0)
        return errno == EEXIST && readKey(path, key);
    const bool written = writeAll(direct, key.data(), key.size()) && ::fsync(direct) == 0;
    ::close(direct);
    if (!written)
        ::unlink(path.constData());
    return written;
}

bool loadKey(Key &key, bool create)
{
    const QString path = secretKeyPath();
    if (path.isEmpty())
        return false;
    const QByteArray nativePath = QFile::encodeName(path);
    if (readKey(nativePath, key))
        return true;
    if (!create || QFileInfo::exists(path))
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return createKey(nativePath, key);
}

} // namespace

QString secretKeyPath()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!overridePath.isEmpty())
            return overridePath;
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/vq/secret.key");
}

void setSecretKeyPathForTesting(const QString &path)
{
    QMutexLocker lock(&overrideMutex);
    overridePath = path;
}

QString protectSecret(const QString &plain)
{
    if (plain.isEmpty() || !sodiumReady())
        return {};
    Key key{};
    const KeyGuard guard{key};
    if (!loadKey(key, true))
        return {};

    QByteArray message = plain.toUtf8();
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
        Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(message.constData()),
        static_cast<unsigned long long>(message.size()), nonce, key.data());
    sodium_memzero(message.data(), size_t(message.size()));
    return QString::fromLatin1(sealed.toBase64());
}

QString unprotectSecret(const QString &stored)
{
    if (stored.isEmpty() || !sodiumReady())
        return {};
    const auto decoded
        = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QByteArray &sealed = *decoded;
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() <= overhead)
        return {};

    Key key{};
    const KeyGuard guard{key};
    if (!loadKey(key, false))
        return {};
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
            nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce, key.data())
        != 0)
        return {};
    const QString plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return plain;
}

} // namespace vq
