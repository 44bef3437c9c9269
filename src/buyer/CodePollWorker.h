#pragma once

#include "buyer/TakenNumberModel.h"
#include "platform/ApiClient.h"

#include <QObject>
#include <memory>
#include <optional>
#include <thread>

namespace vq {

// Asks the platform about every waiting row of the taken-number list, one row per second:
// each request is preceded by a 1000 ms wait on the process clock. A scan covers the rows
// waiting when it starts; rows taken meanwhile come in the next scan. A row without a code
// more than 300 s after it was taken is released at its next unsuccessful poll. With no
// waiting row the thread sleeps until one is added.
//
// Results reach the GUI thread through `polled`; the thread never touches the model.
class CodePollWorker final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kPollWaitMs = 1000;

    CodePollWorker(std::shared_ptr<WaitingRows> rows, ApiClient api, QObject *parent = nullptr);
    // Stops the thread (aborting a request under way) and joins it.
    ~CodePollWorker() override;

    void start();
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

signals:
    void polled(const vq::PollOutcome &outcome);

private:
    void run(std::stop_token stop);
    PollOutcome pollOnce(const PollTarget &target, std::stop_token stop) const;

    std::shared_ptr<WaitingRows> m_rows;
    ApiClient m_api;
    std::jthread m_thread;
    std::optional<std::stop_callback<std::function<void()>>> m_onShutdown;
};

} // namespace vq
