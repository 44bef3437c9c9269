#pragma once

#include "merchant/pipeline/forwarding/ForwardJob.h"

#include <QThreadPool>
#include <stop_token>

namespace vq {

class ForwardLines;
class ForwardOutboxWriter;
class ForwardRetryLoop;
class ForwardTurns;

// The upload workers: each SMS is uploaded on a pool thread of its own, stored first when it
// still has to be; an answer removes it from the outbox and writes its line, a miss sends it
// to the retry queue (or, when kept on disk, its phone's turns). Runs on the pool's threads.
class ForwardWorkers final
{
public:
    ForwardWorkers(ForwardUpload upload, qint64 firstRetryMs, qint64 maxRetryMs, int workers,
        ForwardLines &lines, ForwardOutboxWriter &writer, ForwardTurns &turns, ForwardRetryLoop &retryLoop);

    // Any thread: the SMS is uploaded on a worker.
    void start(ForwardJob job);
    // Writes an SMS that joined a line now, rather than when its turn comes.
    void storeSoon(qint64 id);
    bool allBusy() const { return m_pool.activeThreadCount() >= m_pool.maxThreadCount(); }
    // Stops retries and aborts uploads in flight.
    void stop() { m_stop.request_stop(); }
    // Waits for the workers (bounded by their abort); what was never started is dropped.
    void drain();

    // Where the system has nice values, lowers the calling thread to SmsForwarder::kWorkerNice.
    static void lowerThisThread();

private:
    void attempt(ForwardJob job);
    qint64 retryDelay(int attempt, qint64 cap) const;

    ForwardUpload m_upload;
    qint64 m_firstRetryMs;
    qint64 m_maxRetryMs;
    ForwardLines &m_lines;
    ForwardOutboxWriter &m_writer;
    ForwardTurns &m_turns;
    ForwardRetryLoop &m_retryLoop;
    QThreadPool m_pool;
    std::stop_source m_stop;
};

} // namespace vq
