#include "merchant/pipeline/forwarding/ForwardOutboxWriter.h"

#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "merchant/pipeline/forwarding/ForwardRetryLoop.h"
#include "platform/Clock.h"

#include <algorithm>

namespace vq {

ForwardOutboxWriter::ForwardOutboxWriter(LogBox &log, std::mutex &mutex, ForwardRetryLoop &retryLoop)
    : m_log(log)
    , m_mutex(mutex)
    , m_retryLoop(retryLoop)
{ }

void ForwardOutboxWriter::setOutboxLocked(std::shared_ptr<SmsOutbox> outbox, qint64 count)
{
    m_outbox = std::move(outbox);
    m_kept = count;
}

bool ForwardOutboxWriter::placeLocked(ForwardJob &job)
{
    if (m_outbox) {
        // Past the bound the newest are turned away, aloud.
        if (m_kept >= m_outbox->maxEntries())
            return false;
        job.outboxId = m_nextOutboxId++;
        job.store = true;
        ++m_kept;
        m_unstored.emplace(job.outboxId, job);
    }
    return true;
}

bool ForwardOutboxWriter::reserveLocked(ForwardJob &job, const SmsOutbox &outbox)
{
    if (m_kept >= outbox.maxEntries())
        return false;
    job.outboxId = m_nextOutboxId++;
    ++m_kept;
    return true;
}

void ForwardOutboxWriter::closeDown()
{
    std::shared_ptr<SmsOutbox> outbox;
    QList<ForwardJob> unstored;
    QList<qint64> answered;
    {
        std::lock_guard lock(m_mutex);
        outbox = std::move(m_outbox);
        for (auto &[id, job] : m_unstored)
            unstored.append(std::move(job));
        m_unstored.clear();
        answered = QList<qint64>(m_answered.cbegin(), m_answered.cend());
        m_answered.clear();
        // Nothing is held any more: the outbox was opened (or given up) before the retry loop.
    }
    // Answered ones a failed write left behind get a last try.
    if (outbox && !answered.isEmpty())
        (void)outbox->removeAll(answered);
    // SMS whose worker never came keep their place for the next run.
    if (outbox && !unstored.isEmpty()) {
        QList<SmsOutbox::Entry> entries;
        for (const ForwardJob &job : std::as_const(unstored))
            entries.append(SmsOutbox::Entry{job.outboxId, job.phone, job.content});
        (void)outbox->addAll(entries);
    }
}

void ForwardOutboxWriter::storeWithOthers(qint64 id)
{
    std::lock_guard writing(m_writeMutex);
    QList<SmsOutbox::Entry> entries;
    QList<qint64> removals;
    {
        std::lock_guard lock(m_mutex);
        // Taken along by another worker's group (on disk now, or back in memory if refused).
        if (!m_unstored.contains(id))
            return;
        takeWritesLocked(entries, removals);
    }
    writeOutbox(entries, removals);
}

void ForwardOutboxWriter::removeWithOthers(qint64 id)
{
    quint64 position = 0;
    {
        std::lock_guard lock(m_mutex);
        // Kept only in memory (the file refused it): nothing on disk to remove.
        if (m_unstored.erase(id) > 0) {
            --m_kept;
            return;
        }
        position = m_answeredPushed++;
        m_answered.push_back(id);
    }
    std::lock_guard writing(m_writeMutex);
    QList<SmsOutbox::Entry> entries;
    QList<qint64> removals;
    {
        std::lock_guard lock(m_mutex);
        if (position < m_answeredTaken)
            return; // removed along with another worker's group
        takeWritesLocked(entries, removals);
    }
    writeOutbox(entries, removals);
}

void ForwardOutboxWriter::storePending()
{
    std::unique_lock writing(m_writeMutex, std::try_to_lock);
    if (!writing.owns_lock())
        return; // the worker writing takes it along, or the SMS's own worker writes it
    QList<SmsOutbox::Entry> entries;
    QList<qint64> removals;
    {
        std::lock_guard lock(m_mutex);
        if (!m_outbox || m_unstored.empty())
            return;
        takeWritesLocked(entries, removals);
    }
    writeOutbox(entries, removals);
}

void ForwardOutboxWriter::takeWritesLocked(QList<SmsOutbox::Entry> &entries, QList<qint64> &removals)
{
    // SMS whose worker has not come yet go along too: they are on disk all the sooner.
    entries.reserve(qsizetype(m_unstored.size()));
    for (const auto &[key, job] : m_unstored)
        entries.append(SmsOutbox::Entry{key, job.phone, job.content});
    m_unstored.clear();
    removals = QList<qint64>(m_answered.cbegin(), m_answered.cend());
    m_answeredTaken += m_answered.size();
    m_answered.clear();
}

void ForwardOutboxWriter::writeOutbox(const QList<SmsOutbox::Entry> &entries, const QList<qint64> &removals)
{
    qint64 removed = 0;
    if (m_outbox->addAndRemove(entries, removals, &removed)) {
        m_kept -= removed;
        noteWriteOutcome(true);
        return;
    }
    // A full disk refuses everything: trying again at once, or entry by entry, only costs.
    const bool fileWide = m_outbox->lastFailureFileWide();
    bool ok = true;
    // Apart, so that an entry the file refuses takes neither the removals nor the other
    // entries with it.
    if (!removals.isEmpty()) {
        if (const std::optional<qint64> gone = fileWide ? std::nullopt : m_outbox->removeAll(removals)) {
            m_kept -= *gone;
        } else {
            ok = false;
            retainRemovals(removals);
        }
    }
    QList<SmsOutbox::Entry> refused;
    if (fileWide) {
        refused = entries;
    } else if (entries.size() > 1 && m_outbox->addAll(entries)) {
    } else {
        for (const SmsOutbox::Entry &entry : entries)
            if (!m_outbox->addAll({entry}))
                refused.append(entry);
    }
    if (!refused.isEmpty()) {
        ok = false;
        retainEntries(refused);
    }
    noteWriteOutcome(ok);
}

void ForwardOutboxWriter::noteWriteOutcome(bool ok)
{
    if (ok == !m_writeFailing)
        return;
    m_writeFailing = !ok;
    if (ok) {
        m_log.append(SmsForwarder::outboxWritingAgainLine(m_outbox->path()));
        return;
    }
    m_log.append(SmsForwarder::outboxFailingLine(m_outbox->path(), m_outbox->errorText()));
}

void ForwardOutboxWriter::retainEntries(const QList<SmsOutbox::Entry> &entries)
{
    {
        std::lock_guard lock(m_mutex);
        for (const SmsOutbox::Entry &entry : entries) {
            // Answered while this write was under way: its removal is queued already, and
            // nothing of it is to be kept.
            if (std::find(m_answered.cbegin(), m_answered.cend(), entry.id) != m_answered.cend()) {
                --m_kept;
                continue;
            }
            ForwardJob job;
            job.phone = entry.phone;
            job.content = entry.content;
            job.outboxId = entry.id;
            m_unstored.emplace(entry.id, std::move(job));
        }
        // Offered to the file again later even if no SMS comes meanwhile (the disk may be freed).
        if (m_unstored.empty())
            return;
        m_retryLoop.storeByLocked(Clock::instance().nowMs() + SmsForwarder::kStoreRetryMs);
    }
    m_retryLoop.notify();
}

void ForwardOutboxWriter::retainRemovals(const QList<qint64> &ids)
{
    // Answered but still on disk: the next write (or the close) removes them, so that a
    // restart does not send them again.
    std::lock_guard lock(m_mutex);
    m_answered.insert(m_answered.end(), ids.cbegin(), ids.cend());
    m_answeredPushed += quint64(ids.size());
}

} // namespace vq
