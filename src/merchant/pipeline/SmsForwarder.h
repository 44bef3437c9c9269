#pragma once

#include "merchant/bridge/BridgeHost.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/forwarding/ForwardJob.h"
#include "merchant/pipeline/forwarding/ForwardLines.h"
#include "merchant/pipeline/forwarding/ForwardOutboxWriter.h"
#include "merchant/pipeline/forwarding/ForwardRetryLoop.h"
#include "merchant/pipeline/forwarding/ForwardTurns.h"
#include "merchant/pipeline/forwarding/ForwardWorkers.h"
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
        // Hears of every arrival and answer, for the pool's statistics (null: nobody counts).
        std::shared_ptr<SmsTally> tally;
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
    using Upload = ForwardUpload;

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
    void openAndReplay();
    // Once the workers are gone: what never reached the disk goes there, and the outbox closes.
    void closeDown();
    // Waits until the outbox is open or known not to be; answers it (null: none).
    std::shared_ptr<SmsOutbox> readyOutbox(std::stop_token stop);
    // Under m_mutex: the SMS's place in the outbox (false: past the bound) and in its phone's lines.
    bool placeLocked(ForwardJob &job);
    // When no worker is free, has the forwarder's thread write what waits within kStoreLagMs.
    void storeLaterIfBusy();

    Options m_options;
    OutboxOpener m_openOutbox;
    // One lock for all the parts' state; a part's own write mutex is taken before it.
    mutable std::mutex m_mutex;
    ForwardLines m_lines;
    ForwardOutboxWriter m_writer;
    ForwardTurns m_turns;
    ForwardRetryLoop m_retryLoop;
    ForwardWorkers m_workers;
    // The outbox is open and its leftovers are under way; until then new SMS are held.
    bool m_ready = false;
    std::condition_variable_any m_readyChanged;
    std::deque<ForwardJob> m_held;
    // Opens the outbox, runs the retry loop, closes down.
    std::jthread m_retryThread;
};

} // namespace vq
