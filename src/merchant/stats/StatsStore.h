#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vq {

// SMS counts of one minute for one phone.
struct MinuteCounts
{
    int received = 0;
    int taken = 0;
    int unmatched = 0;
    int refused = 0;
    qint64 lastMs = 0; // epoch ms of the last SMS received in the minute (0: none)

    void add(const MinuteCounts &other);
};

// The statistics' file beside the outbox: per-minute buckets per phone, and a few values of
// the tab (the quiet threshold). Owner-only. Used by the statistics' thread alone.
class StatsStore final
{
public:
    struct Bucket
    {
        QString phone;
        qint64 minute = 0; // epoch minutes
        MinuteCounts counts;
    };

    // The statistics file that goes with an outbox file.
    static QString pathBeside(const QString &outboxPath);

    explicit StatsStore(QString path);
    ~StatsStore();
    StatsStore(const StatsStore &) = delete;
    StatsStore &operator=(const StatsStore &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString errorText() const { return m_error; }
    QString path() const { return m_path; }

    // Adds the counts to their buckets, in one transaction.
    bool add(const QList<Bucket> &buckets);
    // Every bucket from `fromMinute` on.
    QList<Bucket> load(qint64 fromMinute) const;
    // Drops the buckets before `minute`.
    bool pruneBefore(qint64 minute);

    std::optional<QString> value(const QString &key) const;
    bool setValue(const QString &key, const QString &value);

private:
    bool open();
    void close();
    bool exec(const char *sql);
    void failed();

    QString m_path;
    QString m_error;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_upsert = nullptr;
};

} // namespace vq
