#include "merchant/pipeline/forwarding/ForwardWorkers.h"

#include "merchant/pipeline/MerchantRequests.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "merchant/pipeline/forwarding/ForwardLines.h"
#include "merchant/pipeline/forwarding/ForwardOutboxWriter.h"
#include "merchant/pipeline/forwarding/ForwardRetryLoop.h"
#include "merchant/pipeline/forwarding/ForwardTurns.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vq {

ForwardWorkers::ForwardWorkers(ForwardUpload upload, qint64 firstRetryMs, qint64 maxRetryMs, int workers,
    ForwardLines &lines, ForwardOutboxWriter &writer, ForwardTurns &turns, ForwardRetryLoop &retryLoop)
    : m_upload(std::move(upload))
    , m_firstRetryMs(firstRetryMs)
    , m_maxRetryMs(maxRetryMs)
    , m_lines(lines)
    , m_writer(writer)
    , m_turns(turns)
    , m_retryLoop(retryLoop)
{
    m_pool.setMaxThreadCount(qMax(workers, 1));
    m_pool.setThreadPriority(QThread::LowPriority);
}

// Uploads are background work: when the cores are busy, the GUI thread (which shows their
// lines) goes first, so a flood of SMS never makes the window wait for a turn. Only the
// forwarder's own threads are lowered. (QThread priorities do nothing for ordinary Linux
// threads; there a thread's nice value does it.)
void ForwardWorkers::lowerThisThread()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), SmsForwarder::kWorkerNice);
#endif
}

void ForwardWorkers::drain()
{
    m_pool.clear();
    // Uploads in flight see the stop and abort their exchange.
    m_pool.waitForDone();
}

void ForwardWorkers::storeSoon(qint64 id)
{
    // Its worker may not come for a while (the phone's line waits out a backoff): written
    // now, so that a crash meanwhile does not lose it.
    m_pool.start([this, id] { m_writer.storeWithOthers(id); });
}

void ForwardWorkers::start(ForwardJob job)
{
    m_pool.start([this, job = std::move(job)]() mutable { attempt(std::move(job)); });
}

void ForwardWorkers::attempt(ForwardJob job)
{
    const std::stop_token stop = m_stop.get_token();
    if (stop.stop_requested() || Shutdown::requested())
        return;
    lowerThisThread();
    if (job.store) {
        // On disk before the first attempt, under the id its arrival gave it. One the file
        // would not take goes on all the same, kept in memory until a write takes it.
        job.store = false;
        m_writer.storeWithOthers(job.outboxId);
    }
    ++job.attempt;
    const ApiReply reply = m_upload(job.phone, job.content, stop);
    const UploadVerdict verdict = classifyUploadReply(reply);
    const bool kept = job.outboxId >= 0;
    // An answer is final even when the forwarder is closing: the next run must not send it again.
    if (kept && verdict != UploadVerdict::RetryLater)
        m_writer.removeWithOthers(job.outboxId);
    if (stop.stop_requested())
        return;
    if (verdict == UploadVerdict::RetryLater) {
        // Not answered: no status is known, so none is shown; it is tried again until it is.
        if (job.attempt == 1 && !job.announced) {
            job.announced = true;
            m_lines.announceWaiting(job);
        }
        const qint64 due = Clock::instance().nowMs()
            + retryDelay(job.attempt, kept ? SmsForwarder::kDurableMaxRetryMs : m_maxRetryMs);
        if (kept) {
            m_turns.waitForTurn(std::move(job), due);
            return;
        }
        m_retryLoop.queueRetry(std::move(job), due);
        return;
    }
    if (job.turn)
        m_turns.nextTurn(job.phone, false); // answered: the next of its phone goes at once
    SmsOutcome outcome = SmsOutcome::Taken;
    if (verdict != UploadVerdict::Taken)
        outcome = m_lines.counting() && isUnmatchedReply(reply) ? SmsOutcome::Unmatched : SmsOutcome::Refused;
    m_lines.finish(job, verdict == UploadVerdict::Taken ? QStringLiteral("1") : QStringLiteral("0"), outcome);
}

qint64 ForwardWorkers::retryDelay(int attempt, qint64 cap) const
{
    qint64 delay = m_firstRetryMs;
    for (int i = 1; i < attempt && delay < cap; ++i)
        delay *= 2;
    return qMin(delay, cap);
}

} // namespace vq
