#pragma once

#include "platform/ApiClient.h"

#include <QHash>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vq {

class LogBox;
class SmsOutbox;

// Forwards every SMS a bridge hands over to the platform and writes its line to the log.
//
// Each SMS is uploaded on its own worker, independently of the others; the caller never
// waits. An upload the platform did not take (no answer, an error page, anything but its
// reply; see classifyUploadReply) is tried again after a growing pause, a bounded number of
// times; the platform's reply, a refusal included, is final. Each SMS gets exactly one log
// line, with its final status, and the lines of one
// phone appear in the order its SMS arrived (a retrying SMS holds back the lines of later
// SMS of the same phone, not their uploads).
//
// With an outbox, every SMS is kept on disk from its arrival until the platform answered it:
// a transport failure is then tried again for as long as the forwarder lives (the pause
// doubling up to kDurableMaxRetryMs), and what an earlier run left in the outbox is sent
// first, in arrival order.
class SmsForwarder final
{
public:
    struct Options
    {
        int maxAttempts = 6;
        qint64 firstRetryMs = 500; // doubled after every failure...
        qint64 maxRetryMs = 8000; // ...up to this
        int workers = 8;
    };

    // Where the system has nice values (Linux), the upload threads run at this one: uploads
    // are background work, and the GUI thread that shows their lines goes first.
    static constexpr int kWorkerNice = 5;
    // The longest pause between two attempts of an SMS kept in the outbox.
    static constexpr qint64 kDurableMaxRetryMs = 60000;
    // The status of the line an SMS writes when it first has to wait for another attempt.
    static QString waitingStatus();
    static QString outboxFullStatus();

    // Uploads one SMS and answers the reply with its HTTP status (0: no answer came).
    using Upload = std::function<ApiReply(const QString &phone, const QString &content, std::stop_token)>;

    // The default upload posts to the platform of the session.
    explicit SmsForwarder(LogBox &log, Upload upload = {});
    SmsForwarder(LogBox &log, Upload upload, Options options);
    // Keeps every SMS in `outbox` until answered; starts with what the outbox still holds.
    SmsForwarder(LogBox &log, Upload upload, Options options, std::shared_ptr<SmsOutbox> outbox);
    // Stops retries and aborts uploads in flight; waits for the workers (bounded by their abort).
    ~SmsForwarder();

    // Any thread; returns at once.
    void forward(const QString &phone, const QString &content);

    // SMS whose line has been written / SMS still under way / uploads repeated.
    qint64 finished() const;
    qint64 outstanding() const;
    qint64 retries() const;
    int workers() const { return m_options.workers; }

    // Blocks until nothing is outstanding or the time is up (tests, measurements).
    bool waitUntilIdle(int timeoutMs) const;

private:
    struct Job
    {
        QString phone;
        QString content;
        quint64 sequence = 0; // arrival order within the phone
        int attempt = 0;
        qint64 outboxId = -1;
    };
    struct Slot
    {
        quint64 sequence = 0;
        bool done = false;
        QString status;
        QString line;
    };

    void replayOutbox(std::stop_token stop);
    void enqueue(Job job);
    void start(Job job);
    void attempt(Job job);
    void finish(const Job &job, const QString &status);
    void retryLoop(std::stop_token stop);
    qint64 retryDelay(int attempt, qint64 cap) const;

    LogBox &m_log;
    Upload m_upload;
    Options m_options;
    std::shared_ptr<SmsOutbox> m_outbox;
    // New SMS wait until what the outbox held is under way.
    std::mutex m_replayMutex;
    std::condition_variable m_replayDone;
    std::atomic<bool> m_replayed{true};
    QThreadPool m_pool;
    std::stop_source m_stop;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    QHash<QString, quint64> m_nextSequence;
    QHash<QString, std::deque<Slot>> m_pendingLines; // per phone, in arrival order
    // Changed under m_mutex; read without it, so a caller polling them (the GUI thread) never
    // waits behind a worker that holds the lock.
    std::atomic<qint64> m_outstanding{0};
    std::atomic<qint64> m_finished{0};
    std::atomic<qint64> m_retries{0};

    // Retries wait here instead of on a worker, so a pause never holds a worker back.
    std::multimap<qint64, Job> m_retryQueue; // due time -> job
    std::stop_source m_retryWake;
    std::condition_variable_any m_retryChanged;
    std::jthread m_retryThread;
};

} // namespace vq
