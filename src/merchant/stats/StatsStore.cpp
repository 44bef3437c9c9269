#include "merchant/stats/StatsStore.h"

#include "platform/PrivateDatabase.h"

#include <sqlite3.h>

namespace vq {

void MinuteCounts::add(const MinuteCounts &other)
{
    received += other.received;
    taken += other.taken;
    unmatched += other.unmatched;
    refused += other.refused;
    lastMs = qMax(lastMs, other.lastMs);
}

QString StatsStore::pathBeside(const QString &outboxPath)
{
    QString base = outboxPath;
    if (base.endsWith(QLatin1String(".sqlite")))
        base.chop(7);
    return base + QStringLiteral(".stats.sqlite");
}

StatsStore::StatsStore(QString path)
    : m_path(std::move(path))
{
    if (!open())
        close();
}

StatsStore::~StatsStore()
{
    close();
}

bool StatsStore::open()
{
    // Owner-only: the phones of the pool are the merchant's.
    m_db = openPrivateDatabase(m_path, 0, m_error);
    if (!m_db)
        return false;
    // Counts are a convenience: losing the last second's on a power cut is fine, so no flush
    // per commit. One commit per batch of SMS, never one per SMS.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")
        || !exec("CREATE TABLE IF NOT EXISTS minute_counts (phone TEXT NOT NULL, minute INTEGER NOT NULL, "
                 "received INTEGER NOT NULL DEFAULT 0, taken INTEGER NOT NULL DEFAULT 0, "
                 "unmatched INTEGER NOT NULL DEFAULT 0, refused INTEGER NOT NULL DEFAULT 0, "
                 "last_ms INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (phone, minute)) WITHOUT ROWID")
        || !exec("CREATE TABLE IF NOT EXISTS stats_values (key TEXT PRIMARY KEY, value TEXT NOT NULL)"))
        return false;
    if (sqlite3_prepare_v3(m_db,
            "INSERT INTO minute_counts (phone, minute, received, taken, unmatched, refused, last_ms) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (phone, minute) DO UPDATE SET "
            "received = received + excluded.received, taken = taken + excluded.taken, "
            "unmatched = unmatched + excluded.unmatched, refused = refused + excluded.refused, "
            "last_ms = max(last_ms, excluded.last_ms)",
            -1, SQLITE_PREPARE_PERSISTENT, &m_upsert, nullptr)
        != SQLITE_OK) {
        failed();
        return false;
    }
    return true;
}

void StatsStore::close()
{
    sqlite3_finalize(m_upsert);
    m_upsert = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool StatsStore::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    failed();
    return false;
}

void StatsStore::failed()
{
    m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool StatsStore::add(const QList<Bucket> &buckets)
{
    if (!m_db)
        return false;
    if (buckets.isEmpty())
        return true;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    for (const Bucket &bucket : buckets) {
        const QByteArray phone = bucket.phone.toUtf8();
        sqlite3_bind_text(m_upsert, 1, phone.constData(), int(phone.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_upsert, 2, bucket.minute);
        sqlite3_bind_int(m_upsert, 3, bucket.counts.received);
        sqlite3_bind_int(m_upsert, 4, bucket.counts.taken);
        sqlite3_bind_int(m_upsert, 5, bucket.counts.unmatched);
        sqlite3_bind_int(m_upsert, 6, bucket.counts.refused);
        sqlite3_bind_int64(m_upsert, 7, bucket.counts.lastMs);
        const int rc = sqlite3_step(m_upsert);
        sqlite3_reset(m_upsert);
        if (rc != SQLITE_DONE) {
            failed();
            exec("ROLLBACK");
            return false;
        }
    }
    return exec("COMMIT");
}

QList<StatsStore::Bucket> StatsStore::load(qint64 fromMinute) const
{
    QList<Bucket> buckets;
    if (!m_db)
        return buckets;
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(m_db,
            "SELECT phone, minute, received, taken, unmatched, refused, last_ms FROM minute_counts "
            "WHERE minute >= ?1 ORDER BY minute",
            -1, &select, nullptr)
        != SQLITE_OK)
        return buckets;
    sqlite3_bind_int64(select, 1, fromMinute);
    while (sqlite3_step(select) == SQLITE_ROW) {
        Bucket bucket;
        bucket.phone = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)),
            sqlite3_column_bytes(select, 0));
        bucket.minute = sqlite3_column_int64(select, 1);
        bucket.counts.received = sqlite3_column_int(select, 2);
        bucket.counts.taken = sqlite3_column_int(select, 3);
        bucket.counts.unmatched = sqlite3_column_int(select, 4);
        bucket.counts.refused = sqlite3_column_int(select, 5);
        bucket.counts.lastMs = sqlite3_column_int64(select, 6);
        buckets.append(std::move(bucket));
    }
    sqlite3_finalize(select);
    return buckets;
}

bool StatsStore::pruneBefore(qint64 minute)
{
    if (!m_db)
        return false;
    sqlite3_stmt *remove = nullptr;
    if (sqlite3_prepare_v2(m_db, "DELETE FROM minute_counts WHERE minute < ?1", -1, &remove, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(remove, 1, minute);
    const bool ok = sqlite3_step(remove) == SQLITE_DONE;
    sqlite3_finalize(remove);
    return ok;
}

std::optional<QString> StatsStore::value(const QString &key) const
{
    if (!m_db)
        return std::nullopt;
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM stats_values WHERE key = ?1", -1, &select, nullptr) != SQLITE_OK)
        return std::nullopt;
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(select, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    std::optional<QString> result;
    if (sqlite3_step(select) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)),
            sqlite3_column_bytes(select, 0));
    sqlite3_finalize(select);
    return result;
}

bool StatsStore::setValue(const QString &key, const QString &value)
{
    if (!m_db)
        return false;
    sqlite3_stmt *upsert = nullptr;
    if (sqlite3_prepare_v2(m_db,
            "INSERT INTO stats_values (key, value) VALUES (?1, ?2) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            -1, &upsert, nullptr)
        != SQLITE_OK)
        return false;
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    sqlite3_bind_text(upsert, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    sqlite3_bind_text(upsert, 2, v.constData(), int(v.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(upsert) == SQLITE_DONE;
    sqlite3_finalize(upsert);
    return ok;
}

} // namespace vq
