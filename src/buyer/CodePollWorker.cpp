#include "buyer/CodePollWorker.h"

#include "buyer/NumberRequests.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QMetaObject>

namespace vq {

CodePollWorker::CodePollWorker(std::shared_ptr<WaitingRows> rows, ApiClient api, QObject *parent)
    : QObject(parent)
    , m_rows(std::move(rows))
    , m_api(std::move(api))
{ }

CodePollWorker::~CodePollWorker()
{
    stop();
}

void CodePollWorker::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    // The program's shutdown ends the loop too, even before this object is destroyed.
    m_onShutdown.emplace(Shutdown::token(), std::function<void()>([this] { m_thread.request_stop(); }));
}

void CodePollWorker::stop()
{
    m_onShutdown.reset();
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_thread = std::jthread();
}

void CodePollWorker::run(std::stop_token stop)
{
    Clock &clock = Clock::instance();
    while (!stop.stop_requested()) {
        const std::vector<PollTarget> targets = m_rows->snapshot();
        if (targets.empty()) {
            if (!m_rows->waitForRows(stop))
                return;
            continue;
        }
        for (const PollTarget &target : targets) {
            if (stop.stop_requested())
                return;
            if (!m_rows->isWaiting(target.serial))
                continue;
            if (!clock.sleepFor(kPollWaitMs, stop))
                return;
            // Released, cleared or answered during the wait: no request for it.
            if (!m_rows->isWaiting(target.serial))
                continue;
            const PollOutcome outcome = pollOnce(target, stop);
            if (stop.stop_requested())
                return;
            // A finished row leaves the waiting set at once, so the next scan skips it even
            // before the GUI thread has shown the result.
            if (outcome.gotCode || outcome.timedOut)
                m_rows->remove(target.serial);
            QMetaObject::invokeMethod(
                this, [this, outcome] { emit polled(outcome); }, Qt::QueuedConnection);
        }
    }
}

PollOutcome CodePollWorker::pollOnce(const PollTarget &target, std::stop_token stop) const
{
    PollOutcome outcome;
    outcome.serial = target.serial;
    const PollReply reply = pollCode(m_api, target.orderId, target.phone, stop);
    if (reply.succeeded) {
        outcome.gotCode = true;
        outcome.code = reply.code;
        outcome.sms = reply.sms;
        return outcome;
    }
    const qint64 elapsedSeconds = (Clock::instance().nowMs() - target.takenAtMs) / 1000;
    if (elapsedSeconds > TakenNumberModel::kAutoReleaseSeconds) {
        // The row ends as timed out either way; a release without an answer is kept and
        // tried again by the page.
        outcome.releaseAnswered
            = finishOrder(m_api, OrderAction::Release, target.orderId, target.phone, stop).answered;
        outcome.timedOut = true;
    }
    return outcome;
}

} // namespace vq
