/*
 * Provides the process clock as an atomic pointer that falls back to the system clock, plus two
 * implementations. SystemClock uses the steady clock, Qt single-shot timers and a stop-aware
 * condition wait. ManualClock keeps its own millisecond counter that only advance() moves, queues
 * continuations by due time, and wakes sleepers through one condition variable, so a test decides
 * when time passes.
 */
#include "platform/Clock.h"

#include <QDateTime>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace vq {

namespace {
SystemClock g_systemClock;
std::atomic<Clock *> g_clock{&g_systemClock};
} // namespace

Clock &Clock::instance()
{
    return *g_clock.load();
}

void Clock::setInstance(Clock *clock)
{
    // Null restores the system clock, so instance() never dereferences null.
    g_clock.store(clock ? clock : &g_systemClock);
}

qint64 Clock::epochMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::nowMs() const
{
    // Uses steady_clock, so changes to the wall clock never move nowMs.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SystemClock::callAfter(QObject *context, qint64 ms, std::function<void()> fn)
{
    // QTimer::singleShot with a context runs on the context's thread and is dropped with it.
    QTimer::singleShot(std::chrono::milliseconds(qMax<qint64>(ms, 0)), Qt::PreciseTimer, context, std::move(fn));
}

bool SystemClock::sleepFor(qint64 ms, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait ends only at the time-out or on a stop;
    // stop_requested then tells which.
    cv.wait_for(lock, stop, std::chrono::milliseconds(qMax<qint64>(ms, 0)), [] { return false; });
    return !stop.stop_requested();
}

ManualClock::ManualClock()
    : m_epochAtZero(QDateTime::currentMSecsSinceEpoch())
{ }

qint64 ManualClock::epochMs() const
{
    std::lock_guard lock(m_mutex);
    return m_epochAtZero + m_now;
}

void ManualClock::setEpochMs(qint64 epochMs)
{
    std::lock_guard lock(m_mutex);
    // Keeps epochMs equal to m_epochAtZero + m_now. Setting 1000 while m_now is 200 stores 800,
    // and after advance(50) epochMs reads 1050.
    m_epochAtZero = epochMs - m_now;
}

qint64 ManualClock::nowMs() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::callAfter(QObject *context, qint64 ms, std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    m_pending.emplace(m_now + qMax<qint64>(ms, 0), Pending{context, std::move(fn)});
}

bool ManualClock::sleepFor(qint64 ms, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    const qint64 due = m_now + qMax<qint64>(ms, 0);
    // The notify lets a thread blocked on m_changed see the new count.
    ++m_sleepers;
    m_changed.notify_all();
    // Wakes once advance moves m_now to or past due, or on a stop.
    m_changed.wait(lock, stop, [&] { return m_now >= due; });
    --m_sleepers;
    return !stop.stop_requested();
}

void ManualClock::advance(qint64 ms)
{
    // Continuations due at or before target fire in due order, with equal times in queue order,
    // and m_now steps to each due time first. Example: from 0, with calls pending at 100 and 300,
    // advance(250) fires the one at 100, leaves m_now at 250 and keeps the one at 300.
    const qint64 target = nowMs() + ms;
    for (;;) {
        Pending next;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_pending.begin();
            if (it == m_pending.end() || it->first > target) {
                m_now = target;
                m_changed.notify_all();
                return;
            }
            m_now = it->first;
            next = std::move(it->second);
            m_pending.erase(it);
            m_changed.notify_all();
        }
        // Queued, so the continuation runs on its context's thread like a real timer.
        if (next.context)
            QMetaObject::invokeMethod(next.context, std::move(next.fn), Qt::QueuedConnection);
    }
}

int ManualClock::sleepers() const
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

int ManualClock::pendingCalls() const
{
    std::lock_guard lock(m_mutex);
    return int(m_pending.size());
}

} // namespace vq
