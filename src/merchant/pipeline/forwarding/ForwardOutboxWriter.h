#pragma once

#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/forwarding/ForwardJob.h"

#include <QList>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vq {

class ForwardRetryLoop;
class LogBox;

// The outbox writer: the SMS's outbox ids, the group commits of stores and removals, and what
// the file refused (entries kept in memory, removals kept for the next write). Run by the
// workers, by a bridge's thread (forwardAndStore) and by the forwarder's thread (late writes,
// the close). Its write mutex is always taken before the forwarder's mutex.
class ForwardOutboxWriter final
{
public:
    ForwardOutboxWriter(LogBox &log, std::mutex &mutex, ForwardRetryLoop &retryLoop);

    // Under the mutex, on the forwarder's thread once the outbox is open (or given up).
    void setOutboxLocked(std::shared_ptr<SmsOutbox> outbox, qint64 count);
    void setNextIdLocked(qint64 id) { m_nextOutboxId = id; }
    // Under the mutex (null: none).
    const std::shared_ptr<SmsOutbox> &outboxLocked() const { return m_outbox; }
    bool hasUnstoredLocked() const { return !m_unstored.empty(); }
    // Under the mutex: the SMS's place in the outbox, still to be written (false: past the bound).
    bool placeLocked(ForwardJob &job);
    // Under the mutex: an id for an SMS the caller writes itself (false: past the bound).
    bool reserveLocked(ForwardJob &job, const SmsOutbox &outbox);
    // Reserved ids the caller's write did not keep.
    void unkeep(qint64 count) { m_kept -= count; }

    // Group commits: the worker that gets to the outbox first writes every SMS waiting to be
    // stored and removes every one answered at that moment, in one transaction; a worker
    // whose SMS was taken along finds it done. Each returns once its own SMS is dealt with.
    // What the file refuses waits in memory for the next write.
    void storeWithOthers(qint64 id);
    void removeWithOthers(qint64 id);
    // Writes what waits to be written unless a worker is writing already (never waits for one).
    void storePending();
    // Once the workers are gone: what never reached the disk goes there, and the outbox closes.
    void closeDown();

private:
    // Under the mutex: everything waiting to be written.
    void takeWritesLocked(QList<SmsOutbox::Entry> &entries, QList<qint64> &removals);
    // Removals the file refused wait for the next write.
    void retainRemovals(const QList<qint64> &ids);
    // Entries the file refused wait in memory for the next write (unless answered meanwhile).
    void retainEntries(const QList<SmsOutbox::Entry> &entries);
    // Under m_writeMutex.
    void writeOutbox(const QList<SmsOutbox::Entry> &entries, const QList<qint64> &removals);
    // Under m_writeMutex: the log hears of the file failing, and of it working again, once each.
    void noteWriteOutcome(bool ok);

    LogBox &m_log;
    std::mutex &m_mutex;
    ForwardRetryLoop &m_retryLoop;
    // Set on the forwarder's thread before the forwarder is ready; read by others after it.
    std::shared_ptr<SmsOutbox> m_outbox;
    qint64 m_nextOutboxId = 1; // arrival order, above every id the outbox had
    // Entries in the outbox or on their way there; grows under the mutex.
    std::atomic<qint64> m_kept{0};
    // Placed, not yet written (or refused by the file and kept in memory meanwhile); by outbox id.
    std::map<qint64, ForwardJob> m_unstored;
    std::vector<qint64> m_answered; // to be removed
    quint64 m_answeredPushed = 0;
    quint64 m_answeredTaken = 0;
    std::mutex m_writeMutex; // held by the worker writing a group; taken before the mutex
    bool m_writeFailing = false; // under m_writeMutex: the last write was refused
};

} // namespace vq
