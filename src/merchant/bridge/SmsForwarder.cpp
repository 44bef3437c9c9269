#include "merchant/bridge/SmsForwarder.h"

#include "app/SessionState.h"
#include "merchant/bridge/LogBox.h"
#include "merchant/bridge/MerchantRequests.h"
#include "merchant/outbox/SmsOutbox.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QThread>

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
    : SmsForwarder(log, std::move(upload), options, nullptr)
{ }

SmsForwarder::SmsForwarder(LogBox &log, Upload upload, Options options, std::shared_ptr<SmsOutbox> outbox)
    : m_log(log)
    , m_upload(std::move(upload))
    , m_options(options)
    , m_outbox(outbox && outbox->isOpen() ? std::move(outbox) : nullptr)
{
    if (!m_upload) {
        m_upload = [](const QString &phone, const QString &content, std::stop_token stop) {
            return uploadSms(sessionApi(), phone, content, std::move(stop));
        };
    }
    m_options.maxAttempts = qMax(m_options.maxAttempts, 1);
    m_pool.setMaxThreadCount(qMax(m_options.workers, 1));
    m_pool.setThreadPriority(QThread::LowPriority);
    m_replayed = !m_outbox;
    // What an earlier run left is read here, off the caller's (the GUI) thread.
    m_retryThread = std::jthread([this](std::stop_token stop) {
        replayOutbox(stop);
        retryLoop(stop);
    });
}

void SmsForwarder::replayOutbox(std::stop_token stop)
{
    if (m_outbox && !stop.stop_requested()) {
        // Left over from an earlier run: these go first, before anything new of their phone.
        for (const SmsOutbox::Entry &entry : m_outbox->pending()) {
            Job job;
            job.phone = entry.phone;
            job.content = entry.content;
            job.outboxId = entry.id;
            enqueue(std::move(job));
        }
    }
    {
        std::lock_guard lock(m_replayMutex);
        m_replayed = true;
    }
    m_replayDone.notify_all();
}

QString SmsForwarder::waitingStatus()
{
    return QStringLiteral("等待重传");
}

QString SmsForwarder::outboxFullStatus()
{
    return QStringLiteral("发件箱已满,未转发");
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
    if (m_retryThread.joinable())
        m_retryThread.join();
    m_pool.clear();
    // Uploads in flight see the stop and abort their exchange.
    m_pool.waitForDone();
}

void SmsForwarder::forward(const QString &phone, const QString &content)
{
    Job job;
    job.phone = phone;
    job.content = content;
    if (m_outbox) {
        if (!m_replayed.load(std::memory_order_acquire)) {
            std::unique_lock lock(m_replayMutex);
            m_replayDone.wait(lock, [this] { return m_replayed.load(); });
        }
        // On disk before the first attempt; past the bound the newest are turned away, aloud.
        const SmsOutbox::AddResult added = m_outbox->add(phone, content, &job.outboxId);
        if (added == SmsOutbox::AddResult::Full) {
            m_log.append(QStringLiteral("手机号:") + phone + QStringLiteral(",短信:") + content, outboxFullStatus());
            return;
        }
        if (added != SmsOutbox::AddResult::Added)
            job.outboxId = -1;
    }
    enqueue(std::move(job));
}

void SmsForwarder::enqueue(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        job.sequence = m_nextSequence[job.phone]++;
        m_pendingLines[job.phone].push_back(Slot{job.sequence, false, {}, {}});
        ++m_outstanding;
    }
    start(std::move(job));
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
    ++job.attempt;
    const ApiReply reply = m_upload(job.phone, job.content, stop);
    const UploadVerdict verdict = classifyUploadReply(reply);
    const bool kept = job.outboxId >= 0;
    // An answer is final even when the forwarder is closing: the next run must not send it again.
    if (kept && verdict != UploadVerdict::RetryLater)
        m_outbox->remove(job.outboxId);
    if (stop.stop_requested())
        return;
    if (verdict == UploadVerdict::RetryLater && (kept || job.attempt < m_options.maxAttempts)) {
        if (kept && job.attempt == 1) {
            m_log.append(
                QStringLiteral("手机号:") + job.phone + QStringLiteral(",短信:") + job.content, waitingStatus());
        }
        const qint64 due = Clock::instance().nowMs()
            + retryDelay(job.attempt, kept ? kDurableMaxRetryMs : m_options.maxRetryMs);
        {
            std::lock_guard lock(m_mutex);
            ++m_retries;
            m_retryQueue.emplace(due, std::move(job));
            m_retryWake.request_stop();
        }
        m_retryChanged.notify_all();
        return;
    }
    finish(job, verdict == UploadVerdict::Taken ? QStringLiteral("1") : QStringLiteral("0"));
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
        if (!m_retryChanged.wait(lock, stop, [this] { return !m_retryQueue.empty(); }))
            return;
        const qint64 now = Clock::instance().nowMs();
        const qint64 due = m_retryQueue.begin()->first;
        if (due <= now) {
            QList<Job> ready;
            while (!m_retryQueue.empty() && m_retryQueue.begin()->first <= now) {
                ready.append(std::move(m_retryQueue.begin()->second));
                m_retryQueue.erase(m_retryQueue.begin());
            }
            lock.unlock();
            for (Job &job : ready)
                start(std::move(job));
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
