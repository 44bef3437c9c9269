#pragma once

#include "merchant/bridge/BridgeHost.h"
#include "merchant/outbox/SmsOutbox.h"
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
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

namespace vq {

class LogBox;

// Forwards every SMS a bridge hands over to the platform and writes its line to the log.
//
// Each SMS is uploaded on its own worker, independently of the others; the caller never
// waits. An upload the platform did not take (no answer, an error page, anything but its
// reply; see classifyUploadReply) is tried again after a growing pause, for as long as the
// forwarder lives: an SMS once accepted is never given up, and its line, with the status of
// the platform's reply, is written only once the platform answered (a refusal is as final as
// a success). Each SMS gets exactly one such line, and the lines of one phone appear in the
// order its SMS arrived (a retrying SMS holds back the lines of later SMS of the same phone;
// without an outbox, not their uploads).
//
// With an outbox, every SMS is kept on disk from its arrival until the platform answered it,
// and what an earlier run left in the outbox is sent first, in arrival order. A write the file
// refuses (a full disk) keeps the SMS in memory, where it goes on being tried; the next write
// (a later SMS, or a retry every kStoreRetryMs) takes it along, and the log says once that the
// file fails and once that it works again. Once an SMS of a phone was not taken (and for what
// an earlier run left), that phone's SMS go one at a time in arrival order until its line is
// empty. The outbox is opened on the forwarder's own thread; forward() never waits and never
// touches the disk: it fixes the SMS's place in the arrival order (its outbox id) and queues
// it, and the worker stores it before its first attempt (forwardAndStore's caller may store it
// first; while no worker is free, the forwarder's own thread stores it within kStoreLagMs).
// SMS forwarded before the outbox is open and its leftovers under way are held, and go on in
// order after them.
class SmsForwarder final
{
public:
    struct Options
    {
        qint64 firstRetryMs = 500; // doubled after every failure...
        qint64 maxRetryMs = 8000; // ...up to this, for an SMS that is not kept on disk
        int workers = 8;
    };

    // Where the system has nice values (Linux), the upload threads run at this one: uploads
    // are background work, and the GUI thread that shows their lines goes first.
    static constexpr int kWorkerNice = 5;
    // The longest pause between two attempts of an SMS kept in the outbox.
    static constexpr qint64 kDurableMaxRetryMs = 60000;
    // While every worker is busy (a platform that hangs holds them all), an SMS waiting for
    // one is written to the outbox by the forwarder's own thread after at most this long.
    static constexpr qint64 kStoreLagMs = 20;
    // While the file refuses writes, SMS kept only in memory are offered to it again this often.
    static constexpr qint64 kStoreRetryMs = 2000;
    // The status of the line an SMS writes when it first has to wait for another attempt.
    static QString waitingStatus();
    static QString outboxFullStatus();
    // The log's lines when the outbox's file stops taking writes, and when it takes them again.
    static QString outboxFailingLine(const QString &path, const QString &reason);
    static QString outboxWritingAgainLine(const QString &path);

    // Uploads one SMS and answers the reply with its HTTP status (0: no answer came).
    using Upload = std::function<ApiReply(const QString &phone, const QString &content, std::stop_token)>;

    // The default upload posts to the platform of the session.
    explicit SmsForwarder(LogBox &log, Upload upload = {});
    SmsForwarder(LogBox &log, Upload upload, Options options);
    // Keeps every SMS in `outbox` until answered; starts with what the outbox still holds.
    SmsForwarder(LogBox &log, Upload upload, Options options, std::shared_ptr<SmsOutbox> outbox);
    // Opens the outbox on the forwarder's thread; an outbox that is null or did not open
    // means forwarding without one.
    using OutboxOpener = std::function<std::shared_ptr<SmsOutbox>()>;
    SmsForwarder(LogBox &log, Upload upload, Options options, OutboxOpener openOutbox);
    // Stops retries and aborts uploads in flight; waits for the workers (bounded by their abort).
    ~SmsForwarder();

    // Any thread; returns at once.
    void forward(const QString &phone, const QString &content);
    // For a bridge's thread, which may wait for the disk: as forward(), and when nothing else
    // is under way the SMS is written to the outbox here while a worker wakes for it, so its
    // upload does not wait for that write after the wake. (Under load the workers write in
    // groups, as for forward().)
    void forwardAndStore(const QString &phone, const QString &content);
    // Forwards the batch in its order and keeps `cursor` under `key` in the same outbox
    // transaction as the SMS. Waits for the outbox to be open (bounded by `stop`), so it is
    // for a bridge's thread, not the GUI's. Answers whether the cursor was kept; without an
    // outbox, or when the store failed, the SMS go on all the same.
    bool forwardBatch(
        const SmsBatch &batch, const QString &key, const SmsCursor &cursor, std::stop_token stop);
    // The cursor kept under `key`; waits for the outbox to be open, as forwardBatch.
    std::optional<SmsCursor> keptCursor(const QString &key, std::stop_token stop);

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
        bool store = false; // still to be written to the outbox before the first attempt
        bool turn = false; // sent as its phone's turn: the next of that phone waits for its answer
        bool marker = false; // in the retry queue: no SMS, the phone's next turn is due
        bool announced = false; // its waiting is in the log already
    };
    // Kept SMS of a phone that met a failure go one at a time, in arrival order, so the
    // platform gets them in the order they came (backoffs of different lengths, or leftovers
    // and new SMS sent together, would mix them up). New SMS of such a phone join the line.
    struct PhoneTurns
    {
        std::map<quint64, Job> waiting; // by sequence
        bool scheduled = false; // a marker is in the retry queue
        bool running = false; // a turn is being sent
        bool failed = false; // the line formed because an SMS was not taken (not a replay)
    };
    struct Slot
    {
        quint64 sequence = 0;
        bool done = false;
        QString status;
        QString line;
    };

    void openAndReplay();
    // Once the workers are gone: what never reached the disk goes there, and the outbox closes.
    void closeDown();
    // Waits until the outbox is open or known not to be; answers it (null: none).
    std::shared_ptr<SmsOutbox> readyOutbox(std::stop_token stop);
    // Under m_mutex: the SMS's place in the outbox (false: past the bound) and in its phone's lines.
    bool placeLocked(Job &job);
    void slotLocked(Job &job);
    void refuse(const Job &job);
    // Group commits: the worker that gets to the outbox first writes every SMS waiting to be
    // stored and removes every one answered at that moment, in one transaction; a worker
    // whose SMS was taken along finds it done. Each returns once its own SMS is dealt with.
    // What the file refuses waits in memory for the next write.
    void storeWithOthers(qint64 id);
    void removeWithOthers(qint64 id);
    // Writes what waits to be written unless a worker is writing already (never waits for one).
    void storePending();
    // When no worker is free, has the forwarder's thread write what waits within kStoreLagMs.
    void storeLaterIfBusy();
    // Under m_mutex: everything waiting to be written.
    void takeWritesLocked(QList<SmsOutbox::Entry> &entries, QList<qint64> &removals);
    // Removals the file refused wait for the next write.
    void retainRemovals(const QList<qint64> &ids);
    // Entries the file refused wait in memory for the next write (unless answered meanwhile).
    void retainEntries(const QList<SmsOutbox::Entry> &entries);
    // Under m_writeMutex.
    void writeOutbox(const QList<SmsOutbox::Entry> &entries, const QList<qint64> &removals);
    // Under m_writeMutex: the log hears of the file failing, and of it working again, once each.
    void noteWriteOutcome(bool ok);
    void start(Job job);
    void attempt(Job job);
    void finish(const Job &job, const QString &status);
    void retryLoop(std::stop_token stop);
    // Under m_mutex: a new SMS of a phone whose SMS wait their turn joins the line.
    // Answers whether it joined; `job.announced` then says whether it waits for a failure.
    bool joinTurnsLocked(Job &job);
    void announceWaiting(const Job &job);
    // Writes an SMS that joined a line now, rather than when its turn comes.
    void storeSoon(qint64 id);
    // A kept SMS that was not taken waits for its phone's next turn, due at `due`.
    void waitForTurn(Job job, qint64 due);
    // The phone's next SMS in line goes now (its turn came, or the last one was answered).
    void nextTurn(const QString &phone, bool fromMarker);
    qint64 retryDelay(int attempt, qint64 cap) const;

    LogBox &m_log;
    Upload m_upload;
    Options m_options;
    OutboxOpener m_openOutbox;
    // Set on the forwarder's thread before m_ready; read by others after it.
    std::shared_ptr<SmsOutbox> m_outbox;
    QThreadPool m_pool;
    std::stop_source m_stop;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    QHash<QString, quint64> m_nextSequence;
    QHash<QString, std::deque<Slot>> m_pendingLines; // per phone, in arrival order
    // The outbox is open and its leftovers are under way; until then new SMS are held.
    bool m_ready = false;
    std::condition_variable_any m_readyChanged;
    std::deque<Job> m_held;
    qint64 m_nextOutboxId = 1; // arrival order, above every id the outbox had
    // Entries in the outbox or on their way there; grows under m_mutex.
    std::atomic<qint64> m_kept{0};
    // Placed, not yet written (or refused by the file and kept in memory meanwhile); by outbox id.
    std::map<qint64, Job> m_unstored;
    std::vector<qint64> m_answered; // to be removed
    quint64 m_answeredPushed = 0;
    quint64 m_answeredTaken = 0;
    std::mutex m_writeMutex; // held by the worker writing a group; taken before m_mutex
    bool m_writeFailing = false; // under m_writeMutex: the last write was refused
    // Changed under m_mutex; read without it, so a caller polling them (the GUI thread) never
    // waits behind a worker that holds the lock.
    std::atomic<qint64> m_outstanding{0};
    std::atomic<qint64> m_finished{0};
    std::atomic<qint64> m_retries{0};

    // Retries wait here instead of on a worker, so a pause never holds a worker back.
    std::multimap<qint64, Job> m_retryQueue; // due time -> job
    qint64 m_storeDueMs = -1; // when the forwarder's thread writes what waits (-1: not asked)
    QHash<QString, PhoneTurns> m_turns; // phones whose kept SMS go one at a time
    std::stop_source m_retryWake;
    std::condition_variable_any m_retryChanged;
    std::jthread m_retryThread;
};

} // namespace vq
