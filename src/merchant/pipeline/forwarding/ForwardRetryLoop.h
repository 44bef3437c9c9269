#pragma once

#include "merchant/pipeline/forwarding/ForwardJob.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>

namespace vq {

class ForwardOutboxWriter;
class ForwardTurns;
class ForwardWorkers;

// The retry queue: retries and the markers of phones' next turns wait here until due, instead
// of on a worker, so a pause never holds a worker back; and writes of the outbox asked for
// later are done here. run() is the forwarder's own thread; others queue under the
// forwarder's mutex and wake it.
class ForwardRetryLoop final
{
public:
    ForwardRetryLoop(std::mutex &mutex, ForwardOutboxWriter &writer, ForwardTurns &turns, ForwardWorkers &workers);

    void run(std::stop_token stop);

    // An SMS not kept on disk is tried again at `due`.
    void queueRetry(ForwardJob job, qint64 due);
    // Under the mutex: the phone's next turn is due at `due`.
    void queueMarkerLocked(const QString &phone, qint64 due);
    // Under the mutex: what waits to be written is written by `due` at the latest.
    void storeByLocked(qint64 due);
    // Has what waits be written within kStoreLagMs, unless that is asked already.
    void storeAfterLag();
    // Under the mutex: cuts the loop's sleep short (notify() once the mutex is released).
    void wakeLocked() { m_retryWake.request_stop(); }
    void notify() { m_retryChanged.notify_all(); }

    void countRetry() { ++m_retries; }
    qint64 retries() const { return m_retries.load(); }

private:
    std::mutex &m_mutex;
    ForwardOutboxWriter &m_writer;
    ForwardTurns &m_turns;
    ForwardWorkers &m_workers;
    std::multimap<qint64, ForwardJob> m_retryQueue; // due time -> job
    qint64 m_storeDueMs = -1; // when the forwarder's thread writes what waits (-1: not asked)
    std::stop_source m_retryWake;
    std::condition_variable_any m_retryChanged;
    // Changed under the mutex; read without it.
    std::atomic<qint64> m_retries{0};
};

} // namespace vq
