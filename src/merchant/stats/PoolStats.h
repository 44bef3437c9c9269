#pragma once

#include "merchant/stats/PoolSnapshot.h"
#include "merchant/stats/SmsTally.h"
#include "merchant/stats/StatsStore.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vq {

// The pool's statistics: a thread of their own takes the forwarder's events from the tally
// once a second (or when asked), adds them to per-minute buckets per phone, keeps those in
// the store beside the outbox (7 days), and makes snapshots for the tab only while it asks
// for them. The forwarder never waits for any of it. Made and destroyed on the GUI thread.
class PoolStats final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kFlushMs = 1000;
    static constexpr qint64 kKeepMinutes = 7 * 24 * 60;
    static constexpr int kDefaultQuietHours = 6;

    struct Options
    {
        QString path; // the store; empty: counts in memory only
        // Waits until it is known whether this copy forwards for the account; only that copy
        // writes the account's file. Empty: it does.
        std::function<bool(std::stop_token)> allowed;
    };

    explicit PoolStats(Options options, QObject *parent = nullptr);
    ~PoolStats() override;

    const std::shared_ptr<SmsTally> &tally() const { return m_tally; }

    // Any thread: counts what was tallied and answers with snapshotReady().
    void requestSnapshot();
    // Any thread: kept in the store by the statistics' thread.
    void setQuietHours(int hours);
    // Blocks until everything tallied before the call is counted and stored (tests, benchmarks).
    bool flushAndWait(int timeoutMs);

    // For the benchmark: events counted, and the time spent writing them to the store.
    qint64 countedEvents() const { return m_countedEvents.load(); }
    qint64 storeMicros() const { return m_storeMicros.load(); }
    QString path() const { return m_options.path; }

signals:
    // GUI thread.
    void snapshotReady(std::shared_ptr<const vq::PoolSnapshot> snapshot);

private:
    void run(std::stop_token stop);
    void open(std::stop_token stop);
    void wake();
    void count(const QList<SmsTally::Event> &events);
    void prune(qint64 nowMinute);
    std::shared_ptr<const PoolSnapshot> snapshot() const;

    Options m_options;
    std::shared_ptr<SmsTally> m_tally = std::make_shared<SmsTally>();

    // Wake-ups, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_flushed;
    std::condition_variable_any m_wakeUp;
    bool m_pending = false;
    bool m_snapshotWanted = false;
    int m_newQuietHours = -1;
    quint64 m_flushAsked = 0;
    quint64 m_flushDone = 0;

    // The statistics' thread alone.
    std::unique_ptr<StatsStore> m_store;
    QHash<QString, std::map<qint64, MinuteCounts>> m_byPhone; // by epoch minute
    std::map<qint64, MinuteCounts> m_pool;
    QHash<QString, std::deque<qint64>> m_waiting; // arrival epoch ms, oldest first
    qint64 m_lastPruneMinute = 0;
    qint64 m_sinceMs = 0;
    int m_quietHours = kDefaultQuietHours;

    std::atomic<qint64> m_countedEvents{0};
    std::atomic<qint64> m_storeMicros{0};
    std::jthread m_thread;
};

} // namespace vq
