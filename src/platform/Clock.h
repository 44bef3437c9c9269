#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>

namespace vq {

// Every wait and every "now" of the client goes through one clock, so tests can run a
// 20-second cycle or a 300-second time-out in milliseconds.
class Clock
{
public:
    virtual ~Clock() = default;

    // Milliseconds on a monotonic scale.
    virtual qint64 nowMs() const = 0;

    // Runs `fn` on `context`'s thread after `ms` (a timer continuation, never a nested loop).
    // Dropped when `context` is destroyed first.
    virtual void callAfter(QObject *context, qint64 ms, std::function<void()> fn) = 0;

    // Blocks a worker for `ms`; returns early with false when a stop is requested.
    virtual bool sleepFor(qint64 ms, std::stop_token stop) = 0;

    // Wall-clock milliseconds since the epoch, for times that must outlive the process (the
    // monotonic scale starts again with it). The system time unless a clock says otherwise.
    virtual qint64 epochMs() const;

    // The process clock; the system clock unless a test installs another.
    static Clock &instance();
    static void setInstance(Clock *clock); // nullptr restores the system clock
};

class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override;
    void callAfter(QObject *context, qint64 ms, std::function<void()> fn) override;
    bool sleepFor(qint64 ms, std::stop_token stop) override;
};

// A clock that moves only when told to: advance() fires due continuations (in due order)
// and wakes sleeping workers whose time has come.
class ManualClock final : public Clock
{
public:
    ManualClock(); // its wall time starts at the system time
    qint64 nowMs() const override;
    void callAfter(QObject *context, qint64 ms, std::function<void()> fn) override;
    bool sleepFor(qint64 ms, std::stop_token stop) override;

    void advance(qint64 ms);
    // epochMs() moves with advance(); this sets what it reads now.
    qint64 epochMs() const override;
    void setEpochMs(qint64 epochMs);
    // Number of workers currently blocked in sleepFor (lets a test wait until a worker sleeps).
    int sleepers() const;
    int pendingCalls() const;

private:
    struct Pending
    {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    qint64 m_now = 0;
    qint64 m_epochAtZero = 0; // epochMs() when m_now was 0
    int m_sleepers = 0;
    std::multimap<qint64, Pending> m_pending;
};

// Waits `ms` while the GUI keeps running, then continues with `then` on `context`'s thread.
inline void pumpingDelay(QObject *context, qint64 ms, std::function<void()> then)
{
    Clock::instance().callAfter(context, ms, std::move(then));
}

} // namespace vq
