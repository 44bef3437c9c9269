#pragma once

#include <QList>
#include <QString>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vq {

// SMS accepted from a modem program but not yet answered by the platform, kept on disk so
// that neither an outage nor a restart loses them. One file per platform account and server,
// readable by its owner only. Safe to use from any thread.
class SmsOutbox final
{
public:
    static constexpr qint64 kMaxEntries = 100000;

    struct Entry
    {
        qint64 id = 0; // grows with arrival
        QString phone;
        QString content;
    };

    // Where a reader of a modem program's SMS table stopped: the last record id it read and
    // the records below it still waiting for their text.
    struct Cursor
    {
        qint64 lastId = 0;
        QList<qint64> unfinished; // ascending

        friend bool operator==(const Cursor &, const Cursor &) = default;
    };

    enum class AddResult {
        Added,
        Full, // past the bound: the entry was not kept
        Failed, // the file could not be written
    };

    // The file of this account on this server, under the user's data folder.
    static QString pathFor(const QString &account, const QString &server);

    // Whether the file is held for this outbox alone while it is open (a second client of
    // the same account would send the same leftovers again), or open to other connections
    // (tests that look into the file or make it fail).
    enum class Sharing { Exclusive, Shared };

    explicit SmsOutbox(QString path, qint64 maxEntries = kMaxEntries, Sharing sharing = Sharing::Exclusive);
    // An outbox left empty (no entry, no cursor) takes its files with it.
    ~SmsOutbox();
    SmsOutbox(const SmsOutbox &) = delete;
    SmsOutbox &operator=(const SmsOutbox &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    // Why the last operation failed: the database's reason and, where the system gave one, the
    // system's (e.g. "database or disk is full (No space left on device)").
    QString errorText() const;
    // The last failure was the file's as a whole (full, unwritable, I/O), not one entry's:
    // trying the entries one by one cannot help then.
    bool lastFailureFileWide() const;
    QString path() const { return m_path; }

    AddResult add(const QString &phone, const QString &content, qint64 *id);
    // Keeps the entry under an id its caller chose (above lastId(), in arrival order).
    AddResult add(qint64 id, const QString &phone, const QString &content);
    // Keeps the entries (ids chosen by the caller) and moves the cursor `key` to `cursor`, all
    // or nothing. Not bounded: the caller counted the entries against the bound.
    bool addWithCursor(const QList<Entry> &entries, const QString &key, const Cursor &cursor);
    // The cursor kept under `key`; nothing when none is.
    std::optional<Cursor> cursor(const QString &key) const;
    // Above every id kept (and, in a file made with a sequence, every id it gave out).
    qint64 lastId() const;
    qint64 maxEntries() const { return m_maxEntries; }
    bool remove(qint64 id);
    // Many at once, in one transaction (a burst costs one commit, not one per SMS). addAll
    // keeps all or none and is not bounded: the caller counted them against the bound.
    bool addAll(const QList<Entry> &entries);
    // Answers how many of them were still kept; nothing (and nothing removed) when the file
    // refused the removal.
    std::optional<qint64> removeAll(const QList<qint64> &ids);
    // Both in one transaction: what a busy forwarder has to write at one moment costs one
    // commit. Answers whether the entries were kept (all or none, unbounded as addAll); the
    // removal is undone with them. `removed` gets how many of `ids` were still kept.
    bool addAndRemove(const QList<Entry> &entries, const QList<qint64> &ids, qint64 *removed);
    // Everything still kept, in arrival order.
    QList<Entry> pending() const;
    qint64 count() const;

private:
    bool open();
    void close();
    bool exec(const char *sql);
    // Runs one of the prepared transaction statements.
    bool step(sqlite3_stmt *statement);
    bool insertLocked(qint64 id, const QString &phone, const QString &content);
    // Records why the last call on m_db failed.
    void failedLocked();

    QString m_path;
    qint64 m_maxEntries;
    Sharing m_sharing;
    mutable std::mutex m_mutex;
    QString m_error;
    int m_errorCode = 0; // SQLite's primary result code of the last failure
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_delete = nullptr;
    sqlite3_stmt *m_insertWithId = nullptr;
    // Every group commit begins and ends a transaction: parsed once.
    sqlite3_stmt *m_begin = nullptr;
    sqlite3_stmt *m_commit = nullptr;
    sqlite3_stmt *m_rollback = nullptr;
    qint64 m_count = 0;
};

} // namespace vq
