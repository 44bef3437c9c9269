#include "merchant/pipeline/SmsForwarder.h"

#include "session/SessionState.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantRequests.h"

namespace vq {

namespace {

SmsForwarder::Upload smsForwarderUploadOrDefault(SmsForwarder::Upload upload)
{
    if (upload)
        return upload;
    return [](const QString &phone, const QString &content, std::stop_token stop) {
        return uploadSms(sessionApi(), phone, content, std::move(stop));
    };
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
    : m_options(options)
    , m_openOutbox(std::move(openOutbox))
    , m_lines(log, m_mutex)
    , m_writer(log, m_mutex, m_retryLoop)
    , m_turns(m_mutex, m_retryLoop, m_workers)
    , m_retryLoop(m_mutex, m_writer, m_turns, m_workers)
    , m_workers(smsForwarderUploadOrDefault(std::move(upload)), m_options.firstRetryMs, m_options.maxRetryMs,
        m_options.workers, m_lines, m_writer, m_turns, m_retryLoop)
{
    m_lines.setTally(m_options.tally);
    m_ready = !m_openOutbox;
    // The outbox is opened and what an earlier run left is read here, off the caller's (the
    // GUI) thread; it is closed here too, once the workers are gone.
    m_retryThread = std::jthread([this](std::stop_token stop) {
        ForwardWorkers::lowerThisThread(); // it writes to the outbox for busy workers: background work too
        if (m_openOutbox)
            openAndReplay();
        m_retryLoop.run(stop);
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
    QList<ForwardJob> queued;
    QList<ForwardJob> refused;
    QList<qint64> joined;
    QList<ForwardJob> announced;
    {
        std::lock_guard lock(m_mutex);
        m_writer.setOutboxLocked(outbox, count);
        // Left over from an earlier run: these go first, before anything new of their phone.
        // One at a time per phone, in arrival order, new SMS of the phone behind them.
        for (const SmsOutbox::Entry &entry : std::as_const(left)) {
            ForwardJob job;
            job.phone = entry.phone;
            job.content = entry.content;
            job.outboxId = entry.id;
            lastId = qMax(lastId, entry.id);
            m_lines.slotLocked(job, true);
            m_lines.countIn();
            if (m_turns.replayLocked(job))
                queued.append(std::move(job));
        }
        m_writer.setNextIdLocked(lastId + 1);
        m_ready = true;
        // Then what came meanwhile, in the order it came.
        for (ForwardJob &job : m_held) {
            if (placeLocked(job)) {
                if (m_turns.joinLocked(job)) {
                    joined.append(job.outboxId);
                    if (job.announced)
                        announced.append(job);
                } else
                    queued.append(std::move(job));
            } else {
                m_lines.countOut();
                refused.append(std::move(job));
            }
        }
        m_held.clear();
        m_lines.notifyIfIdleLocked();
    }
    m_readyChanged.notify_all();
    for (ForwardJob &job : queued)
        m_workers.start(std::move(job));
    for (qint64 id : std::as_const(joined))
        m_workers.storeSoon(id);
    storeLaterIfBusy();
    for (const ForwardJob &job : std::as_const(announced))
        m_lines.announceWaiting(job);
    for (const ForwardJob &job : std::as_const(refused))
        m_lines.refuse(job);
}

void SmsForwarder::closeDown()
{
    m_workers.drain();
    m_writer.closeDown();
}

std::shared_ptr<SmsOutbox> SmsForwarder::readyOutbox(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    if (!m_readyChanged.wait(lock, stop, [this] { return m_ready; }))
        return nullptr;
    return m_writer.outboxLocked();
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
    m_workers.stop();
    m_retryThread.request_stop();
    {
        std::lock_guard lock(m_mutex);
        m_retryLoop.wakeLocked();
    }
    m_retryLoop.notify();
    m_readyChanged.notify_all();
    if (m_retryThread.joinable())
        m_retryThread.join();
}

bool SmsForwarder::placeLocked(ForwardJob &job)
{
    if (!m_writer.placeLocked(job))
        return false;
    m_lines.slotLocked(job);
    return true;
}

void SmsForwarder::forward(const QString &phone, const QString &content)
{
    ForwardJob job;
    job.phone = phone;
    job.content = content;
    bool queued = false;
    qint64 joined = -1;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ready) {
            // The outbox is not open yet: held, in order, without making the caller wait.
            m_lines.countIn();
            m_held.push_back(std::move(job));
            return;
        }
        queued = placeLocked(job);
        if (queued) {
            m_lines.countIn();
            if (m_turns.joinLocked(job)) {
                joined = job.outboxId;
                queued = false;
            }
        }
    }
    if (queued) {
        m_workers.start(std::move(job));
        storeLaterIfBusy();
    } else if (joined >= 0) {
        m_workers.storeSoon(joined);
        if (job.announced)
            m_lines.announceWaiting(job);
        storeLaterIfBusy();
    } else {
        m_lines.refuse(job);
    }
}

void SmsForwarder::storeLaterIfBusy()
{
    // A free worker writes the SMS before its upload; a busy pool may keep it waiting for as
    // long as an upload can take, and a kill meanwhile would lose it.
    if (!m_workers.allBusy())
        return;
    m_retryLoop.storeAfterLag();
}

void SmsForwarder::forwardAndStore(const QString &phone, const QString &content)
{
    const bool alone = m_lines.outstanding() == 0;
    forward(phone, content);
    if (alone)
        m_writer.storePending();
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
    QList<ForwardJob> queued;
    QList<ForwardJob> refused;
    QList<SmsOutbox::Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        for (const ModemSms &sms : batch) {
            ForwardJob job;
            job.phone = sms.phone;
            job.content = sms.content;
            if (!m_writer.reserveLocked(job, *outbox)) {
                refused.append(std::move(job));
                continue;
            }
            m_lines.slotLocked(job);
            m_lines.countIn();
            entries.append(SmsOutbox::Entry{job.outboxId, job.phone, job.content});
            queued.append(std::move(job));
        }
    }
    // The SMS and where their reader stopped, in one transaction: a restart finds both or neither.
    const bool kept
        = outbox->addWithCursor(entries, key, SmsOutbox::Cursor{cursor.lastId, cursor.unfinished});
    if (!kept) {
        // Not on disk: they go on all the same, as without an outbox.
        m_writer.unkeep(entries.size());
        for (ForwardJob &job : queued)
            job.outboxId = -1;
    }
    QList<ForwardJob> now;
    QList<ForwardJob> announced;
    {
        std::lock_guard lock(m_mutex);
        for (ForwardJob &job : queued) {
            if (!m_turns.joinLocked(job))
                now.append(std::move(job));
            else if (job.announced)
                announced.append(job);
        }
    }
    for (ForwardJob &job : now)
        m_workers.start(std::move(job));
    for (const ForwardJob &job : std::as_const(announced))
        m_lines.announceWaiting(job);
    for (const ForwardJob &job : std::as_const(refused))
        m_lines.refuse(job);
    return kept;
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

qint64 SmsForwarder::finished() const
{
    return m_lines.finished();
}

qint64 SmsForwarder::outstanding() const
{
    return m_lines.outstanding();
}

qint64 SmsForwarder::retries() const
{
    return m_retryLoop.retries();
}

bool SmsForwarder::waitUntilIdle(int timeoutMs) const
{
    return m_lines.waitUntilIdle(timeoutMs);
}

} // namespace vq
