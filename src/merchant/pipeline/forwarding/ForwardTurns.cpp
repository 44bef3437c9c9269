/*
 * Keeps, for each phone, a line of jobs ordered by sequence and lets one go at a time: `running`
 * marks a turn being sent, and `scheduled` marks a marker waiting on the retry loop. waitForTurn
 * puts a failed kept SMS back in its line and queues a marker only when neither flag is set.
 * nextTurn clears the flag its caller owns and starts the lowest sequence once both flags are
 * clear; it drops the phone when its line is empty.
 */
#include "merchant/pipeline/forwarding/ForwardTurns.h"

#include "merchant/pipeline/forwarding/ForwardRetryLoop.h"
#include "merchant/pipeline/forwarding/ForwardWorkers.h"

namespace vq {

ForwardTurns::ForwardTurns(std::mutex &mutex, ForwardRetryLoop &retryLoop, ForwardWorkers &workers)
    : m_mutex(mutex)
    , m_retryLoop(retryLoop)
    , m_workers(workers)
{ }

bool ForwardTurns::replayLocked(ForwardJob &job)
{
    // The first replayed SMS of a phone goes at once as its turn; the rest wait by sequence.
    PhoneTurns &turns = m_turns[job.phone];
    if (!turns.running) {
        turns.running = true;
        job.turn = true;
        return true;
    }
    turns.waiting.emplace(job.sequence, std::move(job));
    return false;
}

bool ForwardTurns::joinLocked(ForwardJob &job)
{
    const auto turns = m_turns.find(job.phone);
    if (turns == m_turns.end())
        return false;
    job.announced = turns->failed;
    // The job is copied into the line, so the caller's job stays usable.
    turns->waiting.emplace(job.sequence, job);
    return true;
}

void ForwardTurns::waitForTurn(ForwardJob job, qint64 due)
{
    {
        std::lock_guard lock(m_mutex);
        m_retryLoop.countRetry();
        PhoneTurns &turns = m_turns[job.phone];
        turns.failed = true;
        if (job.turn)
            turns.running = false;
        job.turn = false;
        const QString phone = job.phone;
        turns.waiting.emplace(job.sequence, std::move(job));
        if (turns.running || turns.scheduled)
            return; // the line moves on when the SMS being sent is answered, or at its marker
        turns.scheduled = true;
        m_retryLoop.queueMarkerLocked(phone, due);
    }
    m_retryLoop.notify();
}

void ForwardTurns::nextTurn(const QString &phone, bool fromMarker)
{
    ForwardJob next;
    {
        std::lock_guard lock(m_mutex);
        const auto turns = m_turns.find(phone);
        if (turns == m_turns.end())
            return;
        if (fromMarker)
            turns->scheduled = false;
        else
            turns->running = false;
        // Each caller clears only its own flag, so an answer that arrives while a marker is queued
        // leaves the start to that marker.
        if (turns->running || turns->scheduled)
            return;
        if (turns->waiting.empty()) {
            m_turns.erase(turns);
            return;
        }
        next = std::move(turns->waiting.begin()->second);
        turns->waiting.erase(turns->waiting.begin());
        next.turn = true;
        turns->running = true;
    }
    m_workers.start(std::move(next));
}

} // namespace vq
