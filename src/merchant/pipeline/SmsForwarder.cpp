#include "merchant/pipeline/SmsForwarder.h"

#include "session/SessionState.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QThread>
#include <algorithm>
#include <limits>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vq {

namespace {

// Uploads are background work: when the cores are busy, the GUI thread (which shows their
// lines) goes first, so a flood of SMS never makes the window wait for a turn. Only this
// forwarder's own threads are lowered. (QThread priorities do nothing for ordinary Linux
// threads; there a thread's nice value does it.)
void lowerThisWorker()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), SmsForwarder::kWorkerNice);
#endif
}

} // namespace

SmsForwarder::SmsForwarder(LogBox &log, Upload upload)
    : SmsForwarder(log, std::move(upload), Options{})
{ }

SmsForwarder::SmsForwarder(LogBox &log, Upload upload, Options options)
    : SmsForwarder(log, std::move(upload), options, OutboxOpener{})
{ }

SmsForwarder::SmsForwarder(LogBox &log, Upload upload, Options options, std::shared_ptr<SmsOutbox> outbox)
    : SmsForwarder(
        log, std::move(upload), options, outbox ? OutboxOpener([outbox] { return outbox; }) : OutboxOpener{})
{ }

SmsForwarder::SmsForwarder(LogBox &log, Upload upload, Options options, OutboxOpener openOutbox)
    : m_log(log)
    , m_upload(std::move(upload))
    , m_options(options)
    , m_openOutbox(std::move(openOutbox))
{
    if (!m_upload) {
        m_upload = [](const QString &phone, const QString &content, std::stop_token stop) {
            return uploadSms(sessionApi(), phone, content, std::move(stop));
        };
    }
    m_pool.setMaxThreadCount(qMax(m_options.workers, 1));
    m_pool.setThreadPriority(QThread::LowPriority);
    m_ready = !m_openOutbox;
    // The outbox is opened and what an earlier run left is read here, off the caller's (the
    // GUI) thread; it is closed here too, once the workers are gone.
    m_retryThread = std::jthread([this](std::stop_token stop) {
        lowerThisWorker(); // it writes to the outbox for busy workers: background work too
        if (m_openOutbox)
            openAndReplay();
        retryLoop(stop);
        closeDown();
    });
}

void SmsForwarder::openAndReplay()
{
    std::shared_ptr<SmsOutbox> outbox;
    {
        // Opened even when the forwarder is already closing: SMS held meanwhile go to disk.
        const OutboxOpener open = std::move(m_openOutbox);
        outbox = open();
    }
    if (outbox && !outbox->isOpen())
        outbox.reset();
    QList<SmsOutbox::Entry> left;
    qint64 lastId = 0;
    qint64 count = 0;
    if (outbox) {
        left = outbox->pending();
        lastId = outbox->lastId();
        count = outbox->count();
    }
    QList<Job> queued;
    QList<Job> refused;
    QList<qint64> joined;
    QList<Job> announced;
    {
        std::lock_guard lock(m_mutex);
        m_outbox = outbox;
        m_kept = count;
        // Left over from an earlier run: these go first, before anything new of their phone.
        // One at a time per phone, in arrival order, new SMS of the phone behind them.
        for (const SmsOutbox::Entry &entry : std::as_const(left)) {
            Job job;
            job.phone = entry.phone;
            job.content = entry.content;
            job.outboxId = entry.id;
            lastId = qMax(lastId, entry.id);
            slotLocked(job);
            ++m_outstanding;
            PhoneTurns &turns = m_turns[job.phone];
            if (!turns.running) {
                turns.running = true;
                job.turn = true;
                queued.append(std::move(job));
            } else {
                turns.waiting.emplace(job.sequence, std::move(job));
            }
        }
        m_nextOutboxId = lastId + 1;
        m_ready = true;
        // Then what came meanwhile, in the order it came.
        for (Job &job : m_held) {
            if (placeLocked(job)) {
                if (joinTurnsLocked(job)) {
                    joined.append(job.outboxId);
                    if (job.announced)
                        announced.append(job);
                } else
                    queued.append(std::move(job));
            } else {
                --m_outstanding;
                refused.append(std::move(job));
            }
        }
        m_held.clear();
        if (m_outstanding == 0)
            m_idle.notify_all();
    }
    m_readyChanged.notify_all();
    for (Job &job : queued)
        start(std::move(job));
    for (qint64 id : std::as_const(joined))
        storeSoon(id);
    storeLaterIfBusy();
    for (const Job &job : std::as_const(announced))
        announceWaiting(job);
    for (const Job &job : std::as_const(refused))
        refuse(job);
}

void SmsForwarder::closeDown()
{
    m_pool.clear();
    // Uploads in flight see the stop and abort their exchange.
    m_pool.waitForDone();
    std::shared_ptr<SmsOutbox> outbox;
    QList<Job> unstored;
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
        for (const Job &job : std::as_const(unstored))
            entries.append(SmsOutbox::Entry{job.outboxId, job.phone, job.content});
        (void)outbox->addAll(entries);
    }
}

std::shared_ptr<SmsOutbox> SmsForwarder::readyOutbox(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    if (!m_readyChanged.wait(lock, stop, [this] { return m_ready; }))
        return nullptr;
    return m_outbox;
}

QString SmsForwarder::waitingStatus()
{
    return QStringLiteral("等待重传");
}

QString SmsForwarder::outboxFullStatus()
{
    return QStringLiteral("发件箱已满,未转发");
}

QString SmsForwarder::outboxFailingLine(const QString &path, const QString &reason)
{
    return QStringLiteral("发件箱写入失败(") + path + QStringLiteral("):") + reason
        + QStringLiteral(";短信暂存在内存中,照常重传,磁盘可写时再写入");
}

QString SmsForwarder::outboxWritingAgainLine(const QString &path)
{
    return QStringLiteral("发件箱恢复写入(") + path + QStringLiteral("),内存中的短信已写入");
}

SmsForwarder::~SmsForwarder()
{
    m_stop.request_stop();
    m_retryThread.request_stop();
    {
        std::lock_guard lock(m_mutex);
        m_retryWake.request_stop();
    }
    m_retryChanged.notify_all();
    m_readyChanged.notify_all();
    if (m_retryThread.joinable())
        m_retryThread.join();
}

bool SmsForwarder::placeLocked(Job &job)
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
    slotLocked(job);
    return true;
}

void SmsForwarder::slotLocked(Job &job)
{
    job.sequence = m_nextSequence[job.phone]++;
    m_pendingLines[job.phone].push_back(Slot{job.sequence, false, {}, {}});
}

void SmsForwarder::refuse(const Job &job)
{
    m_log.append(
        QStringLiteral("手机号:") + job.phone + QStringLiteral(",短信:") + job.content, outboxFullStatus());
}

void SmsForwarder::forward(const QString &phone, const QString &content)
{
    Job job;
    job.phone = phone;
    job.content = content;
    bool queued = false;
    qint64 joined = -1;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ready) {
            // The outbox is not open yet: held, in order, without making the caller wait.
            ++m_outstanding;
            m_held.push_back(std::move(job));
            return;
        }
        queued = placeLocked(job);
        if (queued) {
            ++m_outstanding;
            if (joinTurnsLocked(job)) {
                joined = job.outboxId;
                queued = false;
            }
        }
    }
    if (queued) {
        start(std::move(job));
        storeLaterIfBusy();
    } else if (joined >= 0) {
        storeSoon(joined);
        if (job.announced)
            announceWaiting(job);
        storeLaterIfBusy();
    } else {
        refuse(job);
    }
}

void SmsForwarder::storeLaterIfBusy()
{
    // A free worker writes the SMS before its upload; a busy pool may keep it waiting for as
    // long as an upload can take, and a kill meanwhile would lose it.
    if (m_pool.activeThreadCount() < m_pool.maxThreadCount())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_outbox || m_unstored.empty() || m_storeDueMs >= 0)
            return;
        m_storeDueMs = Clock::instance().nowMs() + kStoreLagMs;
        m_retryWake.request_stop();
    }
    m_retryChanged.notify_all();
}

void SmsForwarder::forwardAndStore(const QString &phone, const QString &content)
{
    const bool alone = m_outstanding.load() == 0;
    forward(phone, content);
    if (alone)
        storePending();
}

bool SmsForwarder::forwardBatch(
    const SmsBatch &batch, const QString &key, const SmsCursor &cursor, std::stop_token stop)
{
    const std::shared_ptr<SmsOutbox> outbox = readyOutbox(stop);
    // The reader is stopping before the outbox was open: its cursor stays where it was, so the
    // next run reads these again. Forwarding them now as well would send them twice then.
    if (!outbox && stop.stop_requested())
        return false;
    if (!outbox) {
        for (const ModemSms &sms : batch)
            forward(sms.phone, sms.content);
        return false;
    }
    QList<Job> queued;
    QList<Job> refused;
    QList<SmsOutbox::Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        for (const ModemSms &sms : batch) {
            Job job;
            job.phone = sms.phone;
            job.content = sms.content;
            if (m_kept >= outbox->maxEntries()) {
                refused.append(std::move(job));
                continue;
            }
            job.outboxId = m_nextOutboxId++;
            ++m_kept;
            slotLocked(job);
            ++m_outstanding;
            entries.append(SmsOutbox::Entry{job.outboxId, job.phone, job.content});
            queued.append(std::move(job));
        }
    }
    // The SMS and where their reader stopped, in one transaction: a restart finds both or neither.
    const bool kept
        = outbox->addWithCursor(entries, key, SmsOutbox::Cursor{cursor.lastId, cursor.unfinished});
    if (!kept) {
        // Not on disk: they go on all the same, as without an outbox.
        m_kept -= entries.size();
        for (Job &job : queued)
            job.outboxId = -1;
    }
    QList<Job> now;
    QList<Job> announced;
    {
        std::lock_guard lock(m_mutex);
        for (Job &job : queued) {
            if (!joinTurnsLocked(job))
                now.append(std::move(job));
            else if (job.announced)
                announced.append(job);
        }
    }
    for (Job &job : now)
        start(std::move(job));
    for (const Job &job : std::as_const(announced))
        announceWaiting(job);
    for (const Job &job : std::as_const(refused))
        refuse(job);
    return kept;
}

bool SmsForwarder::joinTurnsLocked(Job &job)
{
    const auto turns = m_turns.find(job.phone);
    if (turns == m_turns.end())
        return false;
    job.announced = turns->failed;
    turns->waiting.emplace(job.sequence, job);
    return true;
}

void SmsForwarder::announceWaiting(const Job &job)
{
    m_log.append(
        QStringLiteral("手机号:") + job.phone + QStringLiteral(",短信:") + job.content, waitingStatus());
}

void SmsForwarder::storeSoon(qint64 id)
{
    // Its worker may not come for a while (the phone's line waits out a backoff): written
    // now, so that a crash meanwhile does not lose it.
    m_pool.start([this, id] { storeWithOthers(id); });
}

void SmsForwarder::waitForTurn(Job job, qint64 due)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_retries;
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
        Job marker;
        marker.phone = phone;
        marker.marker = true;
        m_retryQueue.emplace(due, std::move(marker));
        m_retryWake.request_stop();
    }
    m_retryChanged.notify_all();
}

void SmsForwarder::nextTurn(const QString &phone, bool fromMarker)
{
    Job next;
    {
        std::lock_guard lock(m_mutex);
        const auto turns = m_turns.find(phone);
        if (turns == m_turns.end())
            return;
        if (fromMarker)
            turns->scheduled = false;
        else
            turns->running = false;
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
    start(std::move(next));
}

std::optional<SmsCursor> SmsForwarder::keptCursor(const QString &key, std::stop_token stop)
{
    const std::shared_ptr<SmsOutbox> outbox = readyOutbox(std::move(stop));
    if (!outbox)
        return std::nullopt;
    const std::optional<SmsOutbox::Cursor> cursor = outbox->cursor(key);
    if (!cursor)
        return std::nullopt;
    return SmsCursor{cursor->lastId, cursor->unfinished};
}

void SmsForwarder::start(Job job)
{
    m_pool.start([this, job = std::move(job)]() mutable { attempt(std::move(job)); });
}

void SmsForwarder::attempt(Job job)
{
    const std::stop_token stop = m_stop.get_token();
    if (stop.stop_requested() || Shutdown::requested())
        return;
    lowerThisWorker();
    if (job.store) {
        // On disk before the first attempt, under the id its arrival gave it. One the file
        // would not take goes on all the same, kept in memory until a write takes it.
        job.store = false;
        storeWithOthers(job.outboxId);
    }
    ++job.attempt;
    const ApiReply reply = m_upload(job.phone, job.content, stop);
    const UploadVerdict verdict = classifyUploadReply(reply);
    const bool kept = job.outboxId >= 0;
    // An answer is final even when the forwarder is closing: the next run must not send it again.
    if (kept && verdict != UploadVerdict::RetryLater)
        removeWithOthers(job.outboxId);
    if (stop.stop_requested())
        return;
    if (verdict == UploadVerdict::RetryLater) {
        // Not answered: no status is known, so none is shown; it is tried again until it is.
        if (job.attempt == 1 && !job.announced) {
            job.announced = true;
            announceWaiting(job);
        }
        const qint64 due = Clock::instance().nowMs()
            + retryDelay(job.attempt, kept ? kDurableMaxRetryMs : m_options.maxRetryMs);
        if (kept) {
            waitForTurn(std::move(job), due);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_retries;
            m_retryQueue.emplace(due, std::move(job));
            m_retryWake.request_stop();
        }
        m_retryChanged.notify_all();
        return;
    }
    if (job.turn)
        nextTurn(job.phone, false); // answered: the next of its phone goes at once
    finish(job, verdict == UploadVerdict::Taken ? QStringLiteral("1") : QStringLiteral("0"));
}

void SmsForwarder::storeWithOthers(qint64 id)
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

void SmsForwarder::removeWithOthers(qint64 id)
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

void SmsForwarder::storePending()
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

void SmsForwarder::takeWritesLocked(QList<SmsOutbox::Entry> &entries, QList<qint64> &removals)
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

void SmsForwarder::writeOutbox(const QList<SmsOutbox::Entry> &entries, const QList<qint64> &removals)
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

void SmsForwarder::noteWriteOutcome(bool ok)
{
    if (ok == !m_writeFailing)
        return;
    m_writeFailing = !ok;
    if (ok) {
        m_log.append(outboxWritingAgainLine(m_outbox->path()));
        return;
    }
    m_log.append(outboxFailingLine(m_outbox->path(), m_outbox->errorText()));
}

void SmsForwarder::retainEntries(const QList<SmsOutbox::Entry> &entries)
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
            Job job;
            job.phone = entry.phone;
            job.content = entry.content;
            job.outboxId = entry.id;
            m_unstored.emplace(entry.id, std::move(job));
        }
        // Offered to the file again later even if no SMS comes meanwhile (the disk may be freed).
        if (m_unstored.empty())
            return;
        const qint64 due = Clock::instance().nowMs() + kStoreRetryMs;
        if (m_storeDueMs < 0 || m_storeDueMs > due)
            m_storeDueMs = due;
        m_retryWake.request_stop();
    }
    m_retryChanged.notify_all();
}

void SmsForwarder::retainRemovals(const QList<qint64> &ids)
{
    // Answered but still on disk: the next write (or the close) removes them, so that a
    // restart does not send them again.
    std::lock_guard lock(m_mutex);
    m_answered.insert(m_answered.end(), ids.cbegin(), ids.cend());
    m_answeredPushed += quint64(ids.size());
}

qint64 SmsForwarder::retryDelay(int attempt, qint64 cap) const
{
    qint64 delay = m_options.firstRetryMs;
    for (int i = 1; i < attempt && delay < cap; ++i)
        delay *= 2;
    return qMin(delay, cap);
}

void SmsForwarder::finish(const Job &job, const QString &status)
{
    std::lock_guard lock(m_mutex);
    auto it = m_pendingLines.find(job.phone);
    if (it == m_pendingLines.end())
        return;
    std::deque<Slot> &lines = it.value();
    // A phone's slots hold consecutive sequences from the front's on: no search, however many
    // SMS of that phone are under way.
    if (lines.empty() || job.sequence < lines.front().sequence
        || job.sequence - lines.front().sequence >= lines.size())
        return;
    Slot &slot = lines[size_t(job.sequence - lines.front().sequence)];
    slot.done = true;
    slot.status = status;
    slot.line = QStringLiteral("手机号:") + job.phone + QStringLiteral(",短信:") + job.content;
    // Lines of one phone leave in arrival order: an earlier SMS still under way holds them.
    while (!lines.empty() && lines.front().done) {
        m_log.append(lines.front().line, lines.front().status);
        lines.pop_front();
        ++m_finished;
        --m_outstanding;
    }
    if (lines.empty()) {
        // Nothing of this phone is under way: its numbering may start again.
        m_pendingLines.erase(it);
        m_nextSequence.remove(job.phone);
    }
    if (m_outstanding == 0)
        m_idle.notify_all();
}

void SmsForwarder::retryLoop(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        if (!m_retryChanged.wait(lock, stop, [this] { return !m_retryQueue.empty() || m_storeDueMs >= 0; }))
            return;
        const qint64 now = Clock::instance().nowMs();
        if (m_storeDueMs >= 0 && m_storeDueMs <= now) {
            m_storeDueMs = -1;
            lock.unlock();
            storePending();
            lock.lock();
            // A worker was writing meanwhile and may not have taken everything: look again.
            if (!m_unstored.empty() && m_storeDueMs < 0)
                m_storeDueMs = Clock::instance().nowMs() + kStoreLagMs;
            continue;
        }
        qint64 due = m_storeDueMs >= 0 ? m_storeDueMs : std::numeric_limits<qint64>::max();
        if (!m_retryQueue.empty())
            due = qMin(due, m_retryQueue.begin()->first);
        if (due <= now) {
            QList<Job> ready;
            while (!m_retryQueue.empty() && m_retryQueue.begin()->first <= now) {
                ready.append(std::move(m_retryQueue.begin()->second));
                m_retryQueue.erase(m_retryQueue.begin());
            }
            lock.unlock();
            for (Job &job : ready) {
                if (job.marker)
                    nextTurn(job.phone, true);
                else
                    start(std::move(job));
            }
            lock.lock();
            continue;
        }
        // Sleep until the earliest retry is due; a newly queued retry or a stop cuts it short.
        m_retryWake = std::stop_source();
        std::stop_source wake = m_retryWake;
        lock.unlock();
        {
            std::stop_callback onStop(stop, [wake]() mutable { wake.request_stop(); });
            Clock::instance().sleepFor(due - now, wake.get_token());
        }
        lock.lock();
    }
}

qint64 SmsForwarder::finished() const
{
    return m_finished.load();
}

qint64 SmsForwarder::outstanding() const
{
    return m_outstanding.load();
}

qint64 SmsForwarder::retries() const
{
    return m_retries.load();
}

bool SmsForwarder::waitUntilIdle(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_outstanding == 0; });
}

} // namespace vq
