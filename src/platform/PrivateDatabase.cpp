/*
 * Opens an SQLite connection on a file that Qt prepares first. The parent folder is created, then
 * the file is opened or created with owner-only permissions and its mode is set again, and only
 * after that is the path handed to SQLite.
 */
#include "platform/PrivateDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace vq {

sqlite3 *openPrivateDatabase(const QString &path, int extraOpenFlags, QString &error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        error = QStringLiteral("cannot create ") + info.absolutePath();
        return nullptr;
    }
    {
        QFile file(path);
        constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (!file.open(QIODevice::ReadWrite, ownerOnly)) {
            error = file.errorString();
            return nullptr;
        }
        // Open applies its permission argument only when it creates the file, so this call narrows
        // an existing file too.
        file.setPermissions(ownerOnly);
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | extraOpenFlags, nullptr)
        != SQLITE_OK) {
        // On failure sqlite3_open_v2 may still return a handle carrying the error text, and that
        // handle must still be closed. A null handle means allocation failed.
        error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    return db;
}

} // namespace vq
