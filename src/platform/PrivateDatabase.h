#pragma once

#include <QString>

struct sqlite3;

namespace vq {

// Opens (creating it and its folder) an SQLite file only its owner may read: the file is made
// owner-only before SQLite sees it, and its journal files copy that mode. Waits up to two
// seconds for a lock another connection holds. Null with `error` set when it cannot.
sqlite3 *openPrivateDatabase(const QString &path, int extraOpenFlags, QString &error);

} // namespace vq
