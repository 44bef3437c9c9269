#include "merchant/outbox/SmsOutbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

namespace vq {

namespace {

constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString SmsOutbox::pathFor(const QString &account, const QString &server)
{
    // Account names and addresses may hold characters a file name cannot.
    const QByteArray key = QCryptographicHash::hash(
        (account + QLatin1Char('\n') + server).toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .left(24);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/outbox-")
        + QString::fromLatin1(key) + QStringLiteral(".sqlite");
}

SmsOutbox::SmsOutbox(QString path, qint64 maxEntries)
    : m_path(std::move(path))
    , m_maxEntries(maxEntries)
{
    if (!open())
        close();
}

SmsOutbox::~SmsOutbox()
{
    const bool empty = m_db && m_count == 0;
    close();
    if (empty) {
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_path + QLatin1String(suffix));
    }
}

bool SmsOutbox::open()
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("cannot create ") + info.absolutePath();
        return false;
    }
    {
        // Created owner-only before the database sees it; its journal files copy its mode.
        QFile file(m_path);
        if (!file.open(QIODevice::ReadWrite, kOwnerOnly)) {
            m_error = file.errorString();
            return false;
        }
        file.setPermissions(kOwnerOnly);
    }
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    // WAL with NORMAL sync: a commit is an append to the journal, no flush per SMS; a power
    // cut may lose the last commits, a crashed program does not.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")
        || !exec("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "phone TEXT NOT NULL, content TEXT NOT NULL)"))
        return false;
    if (sqlite3_prepare_v3(m_db, "INSERT INTO outbox (phone, content) VALUES (?1, ?2)", -1,
            SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v3(
               m_db, "DELETE FROM outbox WHERE id = ?1", -1, SQLITE_PREPARE_PERSISTENT, &m_delete, nullptr)
            != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    sqlite3_stmt *count = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM outbox", -1, &count, nullptr) == SQLITE_OK
        && sqlite3_step(count) == SQLITE_ROW)
        m_count = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return true;
}

void SmsOutbox::close()
{
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_delete);
    m_insert = nullptr;
    m_delete = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SmsOutbox::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_error = QString::fromUtf8(message ? message : "sqlite error");
    sqlite3_free(message);
    return false;
}

SmsOutbox::AddResult SmsOutbox::add(const QString &phone, const QString &content, qint64 *id)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return AddResult::Failed;
    if (m_count >= m_maxEntries)
        return AddResult::Full;
    const QByteArray p = phone.toUtf8();
    const QByteArray c = content.toUtf8();
    sqlite3_bind_text(m_insert, 1, p.constData(), int(p.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_insert, 2, c.constData(), int(c.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m_insert);
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    if (rc != SQLITE_DONE) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return AddResult::Failed;
    }
    ++m_count;
    if (id)
        *id = sqlite3_last_insert_rowid(m_db);
    return AddResult::Added;
}

bool SmsOutbox::remove(qint64 id)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    sqlite3_bind_int64(m_delete, 1, id);
    const int rc = sqlite3_step(m_delete);
    const bool removed = rc == SQLITE_DONE && sqlite3_changes(m_db) > 0;
    sqlite3_reset(m_delete);
    if (removed)
        --m_count;
    return removed;
}

QList<SmsOutbox::Entry> SmsOutbox::pending() const
{
    std::lock_guard lock(m_mutex);
    QList<Entry> entries;
    if (!m_db)
        return entries;
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT id, phone, content FROM outbox ORDER BY id", -1, &select, nullptr)
        != SQLITE_OK)
        return entries;
    while (sqlite3_step(select) == SQLITE_ROW) {
        Entry entry;
        entry.id = sqlite3_column_int64(select, 0);
        entry.phone = QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(select, 1)), sqlite3_column_bytes(select, 1));
        entry.content = QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(select, 2)), sqlite3_column_bytes(select, 2));
        entries.append(entry);
    }
    sqlite3_finalize(select);
    return entries;
}

qint64 SmsOutbox::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace vq
