#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <stop_token>
#include <utility>

namespace vq {

// The process-wide stop request: set once when the program shuts down, so workers end their
// waits and abort requests in flight.
class Shutdown final
{
public:
    static std::stop_token token();
    static void request();
    static bool requested();
    // Requests the stop and waits for the shared worker pool to drain.
    static void requestAndWait(int timeoutMs = 5000);
    // A fresh, unrequested stop (tests that run several application lifetimes in one process).
    static void resetForTesting();

    Shutdown() = delete;
};

// Runs `work(stop)` on the shared worker pool and hands its result to `done` on the GUI
// thread. `done` is dropped when `context` (a GUI-thread object) is gone by then. Workers
// never touch widgets: everything visible happens in `done`.
template <typename Work, typename Done>
void runInBackground(QObject *context, Work work, Done done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work(Shutdown::token());
        // The guard is checked on the GUI thread, where the context is destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace vq
