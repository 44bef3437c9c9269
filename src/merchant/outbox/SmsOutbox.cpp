/*
 * Keeps pending SMS in an SQLite file with two tables: outbox rows (id, phone, content) and
 * read_cursor rows recording how far a reader got. The constructor opens the file and prepares the
 * per-SMS statements once. Every public call then takes m_mutex, checks m_db and steps those
 * statements, with m_count mirroring the outbox row count so the bound check needs no query. Group
 * writes run between BEGIN IMMEDIATE and COMMIT and roll back on the first failure. Failures pass
 * through failedLocked(), which stores the code and message that errorText() and
 * lastFailureFileWide() report.
 */
#include "merchant/outbox/SmsOutbox.h"

#include "platform/PrivateDatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace vq {

// The key is the first 24 hex characters of SHA-256 over account, newline, server. The newline
// keeps account "ab" with server "c" apart from account "a" with server "bc".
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

SmsOutbox::SmsOutbox(QString path, qint64 maxEntries, Sharing sharing)
    : m_path(std::move(path))
    , m_maxEntries(maxEntries)
    , m_sharing(sharing)
{
    // After a failed open m_db stays null, so every later call answers Failed, false, 0 or
    // nothing; close() also finalizes whatever was already prepared.
    if (!open())
        close();
}

namespace {

qint64 singleValue(sqlite3 *db, const char *sql)
{
    // Answers 0 both when the query fails and when it returns no row.
    sqlite3_stmt *select = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &select, nullptr) == SQLITE_OK && sqlite3_step(select) == SQLITE_ROW)
        value = sqlite3_column_int64(select, 0);
    sqlite3_finalize(select);
    return value;
}

QString idsText(const QList<qint64> &ids)
{
    // {4, 9} becomes "4,9"; an empty list gives "", the column's default.
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

QList<qint64> idsOf(const QString &text)
{
    QList<qint64> ids;
    // Empty and non-numeric parts are skipped and the result is sorted, so "9,,x,4" reads back as
    // {4, 9}.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (ok)
            ids.append(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

SmsOutbox::~SmsOutbox()
{
    // The cursors are what the next run needs to know: a file holding one stays.
    const bool empty = m_db && m_count == 0 && singleValue(m_db, "SELECT COUNT(*) FROM read_cursor") == 0;
    close();
    if (empty) {
        // The WAL and shared-memory files are removed along with the main file.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(m_path + QLatin1String(suffix));
    }
}

bool SmsOutbox::open()
{
    // Owner-only: the SMS of the pool are the merchant's.
    m_db = openPrivateDatabase(m_path, SQLITE_OPEN_NOMUTEX, m_error);
    if (!m_db)
        return false;
    // WAL with NORMAL sync: a commit is an append to the journal, no flush per SMS; a power
    // cut may lose the last commits, a crashed program does not. One client owns the file for
    // as long as it runs (a second one sending the same leftovers would send them twice), which
    // also spares every commit its file locks and the shared-memory index.
    // Small pages for a new file (an existing one keeps its own): an SMS row is a few hundred
    // bytes, and every commit writes and checksums each page it touched into the journal.
    if ((m_sharing == Sharing::Exclusive && !exec("PRAGMA locking_mode=EXCLUSIVE"))
        || !exec("PRAGMA page_size=1024") || !exec("PRAGMA journal_mode=WAL")
        || !exec("PRAGMA synchronous=NORMAL")
        // Ids only order what is kept (the forwarder numbers SMS above the highest id present),
        // so a new file does without AUTOINCREMENT and the sequence row every insert rewrote.
        || !exec("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY, "
                 "phone TEXT NOT NULL, content TEXT NOT NULL)")
        || !exec("CREATE TABLE IF NOT EXISTS read_cursor (key TEXT PRIMARY KEY, last_id INTEGER NOT NULL, "
                 "unfinished TEXT NOT NULL DEFAULT '')"))
        return false;
    // Statements run once per SMS or per group are prepared once with the persistent hint; the
    // cursor statements are prepared on each call instead.
    if (sqlite3_prepare_v3(m_db, "INSERT INTO outbox (phone, content) VALUES (?1, ?2)", -1,
            SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v3(
               m_db, "DELETE FROM outbox WHERE id = ?1", -1, SQLITE_PREPARE_PERSISTENT, &m_delete, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v3(m_db, "INSERT INTO outbox (id, phone, content) VALUES (?1, ?2, ?3)", -1,
               SQLITE_PREPARE_PERSISTENT, &m_insertWithId, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v3(m_db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &m_begin, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v3(m_db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &m_commit, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(m_db, "ROLLBACK", -1, SQLITE_PREPARE_PERSISTENT, &m_rollback, nullptr)
            != SQLITE_OK) {
        // Set directly rather than through failedLocked(), so m_errorCode is not updated by this
        // failure.
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    // m_count starts from the rows already in the file, so an earlier run's leftovers count
    // against the bound.
    m_count = singleValue(m_db, "SELECT COUNT(*) FROM outbox");
    return true;
}

void SmsOutbox::close()
{
    // sqlite3_finalize does nothing with a null statement, so close() also works after a partial
    // open.
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_delete);
    sqlite3_finalize(m_insertWithId);
    m_insert = nullptr;
    m_delete = nullptr;
    m_insertWithId = nullptr;
    for (sqlite3_stmt **statement : {&m_begin, &m_commit, &m_rollback}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    // All statements are finalized first, so sqlite3_close_v2 has nothing left to wait for.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SmsOutbox::exec(const char *sql)
{
    char *message = nullptr;
    // exec() takes no lock itself: it runs from open() and from methods already holding m_mutex.
    // Its message is freed unread because failedLocked() reads the reason from the connection.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    sqlite3_free(message);
    failedLocked();
    return false;
}

SmsOutbox::AddResult SmsOutbox::add(const QString &phone, const QString &content, qint64 *id)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return AddResult::Failed;
    // The bound counts rows kept, not rows ever added: with 100000 kept, add answers Full until a
    // removal lowers m_count.
    if (m_count >= m_maxEntries)
        return AddResult::Full;
    const QByteArray p = phone.toUtf8();
    const QByteArray c = content.toUtf8();
    // SQLITE_STATIC means SQLite does not copy the text, so p and c must outlive the step; the
    // bindings are cleared right after it.
    sqlite3_bind_text(m_insert, 1, p.constData(), int(p.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_insert, 2, c.constData(), int(c.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m_insert);
    // Reset on every path, so the shared statement is ready for the next call even after a
    // failure.
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    if (rc != SQLITE_DONE) {
        failedLocked();
        return AddResult::Failed;
    }
    ++m_count;
    // The id column is an INTEGER PRIMARY KEY, so the last rowid is the new entry's id.
    if (id)
        *id = sqlite3_last_insert_rowid(m_db);
    return AddResult::Added;
}

bool SmsOutbox::step(sqlite3_stmt *statement)
{
    // Reset before reporting, so a BEGIN, COMMIT or ROLLBACK that failed can be run again.
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE)
        return true;
    failedLocked();
    return false;
}

// Caller holds m_mutex; an id that is already kept makes the insert fail on the primary key.
bool SmsOutbox::insertLocked(qint64 id, const QString &phone, const QString &content)
{
    const QByteArray p = phone.toUtf8();
    const QByteArray c = content.toUtf8();
    sqlite3_bind_int64(m_insertWithId, 1, id);
    sqlite3_bind_text(m_insertWithId, 2, p.constData(), int(p.size()), SQLITE_STATIC);
    sqlite3_bind_text(m_insertWithId, 3, c.constData(), int(c.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m_insertWithId);
    sqlite3_reset(m_insertWithId);
    sqlite3_clear_bindings(m_insertWithId);
    if (rc != SQLITE_DONE) {
        failedLocked();
        return false;
    }
    return true;
}

void SmsOutbox::failedLocked()
{
    // The mask keeps the primary code, so an extended SQLITE_IOERR_WRITE is stored as SQLITE_IOERR
    // and matches the cases in lastFailureFileWide().
    m_errorCode = sqlite3_errcode(m_db) & 0xff;
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    if (const int code = sqlite3_system_errno(m_db); code != 0)
        m_error += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(code)) + QLatin1Char(')');
}

QString SmsOutbox::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool SmsOutbox::lastFailureFileWide() const
{
    std::lock_guard lock(m_mutex);
    // These codes concern the file or connection; any other code, such as a primary-key conflict,
    // is treated as one entry's failure.
    switch (m_errorCode) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
        return true;
    default:
        return false;
    }
}

SmsOutbox::AddResult SmsOutbox::add(qint64 id, const QString &phone, const QString &content)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return AddResult::Failed;
    if (m_count >= m_maxEntries)
        return AddResult::Full;
    if (!insertLocked(id, phone, content))
        return AddResult::Failed;
    ++m_count;
    return AddResult::Added;
}

bool SmsOutbox::addAll(const QList<Entry> &entries)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    // An empty list still runs BEGIN and COMMIT and answers true with m_count unchanged.
    if (entries.size() == 1) {
        // One statement is its own transaction.
        if (!insertLocked(entries.first().id, entries.first().phone, entries.first().content))
            return false;
        ++m_count;
        return true;
    }
    if (!step(m_begin))
        return false;
    for (const Entry &entry : entries) {
        if (!insertLocked(entry.id, entry.phone, entry.content)) {
            step(m_rollback);
            return false;
        }
    }
    if (!step(m_commit)) {
        // A COMMIT that failed can leave the transaction open; the rollback ends it so the next
        // BEGIN can start.
        step(m_rollback);
        return false;
    }
    m_count += entries.size();
    return true;
}

bool SmsOutbox::addAndRemove(const QList<Entry> &entries, const QList<qint64> &ids, qint64 *removed)
{
    *removed = 0;
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    // One statement is its own transaction.
    const bool single = entries.size() + ids.size() == 1;
    if (!single && !step(m_begin))
        return false;
    bool ok = true;
    for (const Entry &entry : entries) {
        if (!insertLocked(entry.id, entry.phone, entry.content)) {
            ok = false;
            break;
        }
    }
    qint64 gone = 0;
    for (qsizetype i = 0; ok && i < ids.size(); ++i) {
        sqlite3_bind_int64(m_delete, 1, ids.at(i));
        const int rc = sqlite3_step(m_delete);
        sqlite3_reset(m_delete);
        if (rc != SQLITE_DONE) {
            failedLocked();
            ok = false;
        } else {
            // sqlite3_changes is 0 for an id no longer kept: ids {3, 7} with only 7 kept give gone
            // = 1.
            gone += sqlite3_changes(m_db);
        }
    }
    // A group commits only when every insert and delete succeeded; otherwise the rollback undoes
    // both kinds together.
    if (!single && !(ok && step(m_commit))) {
        step(m_rollback);
        return false;
    }
    // A single statement that failed was not applied, so there is nothing to roll back.
    if (!ok)
        return false;
    // m_count and `removed` change only after success, so a failed call leaves m_count as it was
    // and `removed` at 0.
    m_count += entries.size() - gone;
    *removed = gone;
    return true;
}

std::optional<qint64> SmsOutbox::removeAll(const QList<qint64> &ids)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    // An empty list runs an empty transaction and answers 0.
    const bool single = ids.size() == 1; // one statement is its own transaction
    if (!single && !step(m_begin))
        return std::nullopt;
    qint64 removed = 0;
    bool ok = true;
    for (qint64 id : ids) {
        sqlite3_bind_int64(m_delete, 1, id);
        if (sqlite3_step(m_delete) == SQLITE_DONE) {
            removed += sqlite3_changes(m_db);
        } else {
            failedLocked();
            ok = false;
        }
        // Reset on both paths, so m_delete is ready again even after a failure.
        sqlite3_reset(m_delete);
        if (!ok)
            break;
    }
    if (!single && !(ok && step(m_commit))) {
        step(m_rollback);
        return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    m_count -= removed;
    return removed;
}

bool SmsOutbox::addWithCursor(const QList<Entry> &entries, const QString &key, const Cursor &cursor)
{
    std::lock_guard lock(m_mutex);
    // Entries and the cursor share one transaction, so a restart never finds entries without the
    // cursor position that produced them, or the reverse.
    if (!m_db || !exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    for (const Entry &entry : entries) {
        if (!insertLocked(entry.id, entry.phone, entry.content)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        sqlite3_stmt *upsert = nullptr;
        const QByteArray k = key.toUtf8();
        const QByteArray u = idsText(cursor.unfinished).toUtf8();
        // A new key gets a row; an existing key has both columns replaced. A cursor of lastId 120
        // with unfinished {117, 119} is stored as 120 and "117,119".
        ok = sqlite3_prepare_v2(m_db,
                 "INSERT INTO read_cursor (key, last_id, unfinished) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(key) DO UPDATE SET last_id = excluded.last_id, unfinished = "
                 "excluded.unfinished",
                 -1, &upsert, nullptr)
                == SQLITE_OK
            && sqlite3_bind_text(upsert, 1, k.constData(), int(k.size()), SQLITE_STATIC) == SQLITE_OK
            && sqlite3_bind_int64(upsert, 2, cursor.lastId) == SQLITE_OK
            && sqlite3_bind_text(upsert, 3, u.constData(), int(u.size()), SQLITE_STATIC) == SQLITE_OK
            && sqlite3_step(upsert) == SQLITE_DONE;
        if (!ok)
            failedLocked();
        sqlite3_finalize(upsert);
    }
    // Counted only after COMMIT, and no bound is checked here.
    if (ok && exec("COMMIT")) {
        m_count += entries.size();
        return true;
    }
    // Only reached after BEGIN succeeded, so this ends the open transaction.
    exec("ROLLBACK");
    return false;
}

std::optional<SmsOutbox::Cursor> SmsOutbox::cursor(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return std::nullopt;
    sqlite3_stmt *select = nullptr;
    std::optional<Cursor> found;
    const QByteArray k = key.toUtf8();
    // A missing key and a failed prepare both answer nothing.
    if (sqlite3_prepare_v2(
            m_db, "SELECT last_id, unfinished FROM read_cursor WHERE key = ?1", -1, &select, nullptr)
            == SQLITE_OK
        && sqlite3_bind_text(select, 1, k.constData(), int(k.size()), SQLITE_STATIC) == SQLITE_OK
        && sqlite3_step(select) == SQLITE_ROW) {
        Cursor c;
        c.lastId = sqlite3_column_int64(select, 0);
        c.unfinished = idsOf(QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(select, 1)), sqlite3_column_bytes(select, 1)));
        found = c;
    }
    sqlite3_finalize(select);
    return found;
}

qint64 SmsOutbox::lastId() const
{
    // An older file whose sequence reached 500 but keeps ids up to 320 answers 500; a new file
    // keeping ids up to 320 answers 320.
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return 0;
    // An earlier file's sequence remembers ids whose entries are gone (a file without one
    // answers 0 there); ids above every kept entry are all the order needs.
    return qMax(singleValue(m_db, "SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'outbox'"),
        singleValue(m_db, "SELECT COALESCE(MAX(id), 0) FROM outbox"));
}

bool SmsOutbox::remove(qint64 id)
{
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    sqlite3_bind_int64(m_delete, 1, id);
    const int rc = sqlite3_step(m_delete);
    // True only when a row was deleted; an id no longer kept answers false and leaves m_count as
    // it is.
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
    // Ordered by id, which is the arrival order the entries were given.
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
    // The mirrored count, with no query.
    return m_count;
}

} // namespace vq
