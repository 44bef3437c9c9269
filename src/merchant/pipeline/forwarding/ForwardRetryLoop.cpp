/*
 * Holds retries and phones' turn markers in a multimap ordered by due time, plus one deadline for
 * a delayed outbox write, and runs them on the forwarder's thread. Callers change this state under
 * the shared mutex, cut the loop's current sleep short through m_retryWake and notify
 * m_retryChanged. run() does a due write first, then hands due jobs to ForwardTurns or
 * ForwardWorkers with the mutex released, and otherwise sleeps until the earliest deadline.
 */
#include "merchant/pipeline/forwarding/ForwardRetryLoop.h"

#include "merchant/pipeline/SmsForwarder.h"
#include "merchant/pipeline/forwarding/ForwardOutboxWriter.h"
#include "merchant/pipeline/forwarding/ForwardTurns.h"
#include "merchant/pipeline/forwarding/ForwardWorkers.h"
#include "platform/Clock.h"

#include <QList>
#include <limits>

namespace vq {

ForwardRetryLoop::ForwardRetryLoop(
    std::mutex &mutex, ForwardOutboxWriter &writer, ForwardTurns &turns, ForwardWorkers &workers)
    : m_mutex(mutex)
    , m_writer(writer)
    , m_turns(turns)
    , m_workers(workers)
{ }

void ForwardRetryLoop::queueRetry(ForwardJob job, qint64 due)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_retries;
        m_retryQueue.emplace(due, std::move(job));
        m_retryWake.request_stop();
    }
    m_retryChanged.notify_all();
}

void ForwardRetryLoop::queueMarkerLocked(const QString &phone, qint64 due)
{
    ForwardJob marker;
    marker.phone = phone;
    marker.marker = true;
    m_retryQueue.emplace(due, std::move(marker));
    m_retryWake.request_stop();
}

void ForwardRetryLoop::storeByLocked(qint64 due)
{
    // Keeps the earlier deadline: with 5000 pending, a request for 7000 leaves 5000; -1 means none
    // is asked, so any request is taken.
    if (m_storeDueMs < 0 || m_storeDueMs > due)
        m_storeDueMs = due;
    m_retryWake.request_stop();
}

void ForwardRetryLoop::storeAfterLag()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_writer.outboxLocked() || !m_writer.hasUnstoredLocked() || m_storeDueMs >= 0)
            return;
        m_storeDueMs = Clock::instance().nowMs() + SmsForwarder::kStoreLagMs;
        m_retryWake.request_stop();
    }
    m_retryChanged.notify_all();
}

void ForwardRetryLoop::run(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!m_retryChanged.wait(lock, stop, [this] { return !m_retryQueue.empty() || m_storeDueMs >= 0; }))
            return;
        const qint64 now = Clock::instance().nowMs();
        if (m_storeDueMs >= 0 && m_storeDueMs <= now) {
            m_storeDueMs = -1;
            // Released for the write: storePending takes the write mutex before this one, and the
            // write mutex must always be taken first.
            lock.unlock();
            m_writer.storePending();
            lock.lock();
            // A worker was writing meanwhile and may not have taken everything: look again.
            if (m_writer.hasUnstoredLocked() && m_storeDueMs < 0)
                m_storeDueMs = Clock::instance().nowMs() + SmsForwarder::kStoreLagMs;
            continue;
        }
        qint64 due = m_storeDueMs >= 0 ? m_storeDueMs : std::numeric_limits<qint64>::max();
        if (!m_retryQueue.empty())
            due = qMin(due, m_retryQueue.begin()->first);
        if (due <= now) {
            QList<ForwardJob> ready;
            // Due jobs form the multimap's prefix; jobs with equal due times come out in the order
            // they were queued.
            while (!m_retryQueue.empty() && m_retryQueue.begin()->first <= now) {
                ready.append(std::move(m_retryQueue.begin()->second));
                m_retryQueue.erase(m_retryQueue.begin());
            }
            lock.unlock();
            for (ForwardJob &job : ready) {
                if (job.marker)
                    m_turns.nextTurn(job.phone, true);
                else
                    m_workers.start(std::move(job));
            }
            lock.lock();
            continue;
        }
        // Sleep until the earliest retry is due; a newly queued retry or a stop cuts it short.
        m_retryWake = std::stop_source();
        std::stop_source wake = m_retryWake;
        lock.unlock();
        {
            // Forwards a loop stop to the sleep's token, so shutdown need not wait out the delay.
            std::stop_callback onStop(stop, [wake]() mutable { wake.request_stop(); });
            Clock::instance().sleepFor(due - now, wake.get_token());
        }
        lock.lock();
    }
}

} // namespace vq
