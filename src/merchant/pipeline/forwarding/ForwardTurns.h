#pragma once

#include "merchant/pipeline/forwarding/ForwardJob.h"

#include <QHash>
#include <QString>
#include <map>
#include <mutex>

namespace vq {

class ForwardRetryLoop;
class ForwardWorkers;

// Per-phone turns: kept SMS of a phone that met a failure (and what an earlier run left) go
// one at a time, in arrival order, so the platform gets them in the order they came (backoffs
// of different lengths, or leftovers and new SMS sent together, would mix them up). New SMS of
// such a phone join the line. State under the forwarder's mutex; run by the callers, the
// workers and the forwarder's thread (at a turn's marker).
class ForwardTurns final
{
public:
    ForwardTurns(std::mutex &mutex, ForwardRetryLoop &retryLoop, ForwardWorkers &workers);

    // Under the mutex, for what an earlier run left: true when the SMS goes now as its
    // phone's turn; otherwise it waits in its phone's line.
    bool replayLocked(ForwardJob &job);
    // Under the mutex: a new SMS of a phone whose SMS wait their turn joins the line.
    // Answers whether it joined; `job.announced` then says whether it waits for a failure.
    bool joinLocked(ForwardJob &job);
    // A kept SMS that was not taken waits for its phone's next turn, due at `due`.
    void waitForTurn(ForwardJob job, qint64 due);
    // The phone's next SMS in line goes now (its turn came, or the last one was answered).
    void nextTurn(const QString &phone, bool fromMarker);

private:
    struct PhoneTurns
    {
        std::map<quint64, ForwardJob> waiting; // by sequence
        bool scheduled = false; // a marker is in the retry queue
        bool running = false; // a turn is being sent
        bool failed = false; // the line formed because an SMS was not taken (not a replay)
    };

    std::mutex &m_mutex;
    ForwardRetryLoop &m_retryLoop;
    ForwardWorkers &m_workers;
    QHash<QString, PhoneTurns> m_turns; // phones whose kept SMS go one at a time
};

} // namespace vq
