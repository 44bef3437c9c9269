/*
 * Counts SMS events per phone and per minute on a thread of its own. run() wakes on request or
 * every kFlushMs, drains the tally into per-phone and pool minute buckets, and adds each batch to
 * a StatsStore when one opened. Snapshots built there reach the object's thread through a queued
 * call. Other threads only set flags under m_mutex and wake the loop; flushAndWait waits until a
 * batch that began after its request has been counted. Buckets older than kKeepMinutes are pruned,
 * on disk and in memory, at most once every 60 minutes.
 */
#include "merchant/stats/PoolStats.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <utility>

namespace vq {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
const QString kQuietHoursKey = QStringLiteral("quiet_hours");
const QString kSinceKey = QStringLiteral("since_ms");

// Local midnight of the day containing epochMs, in epoch ms, so "today" follows the system time
// zone.
qint64 localDayStartMs(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs).date().startOfDay().toMSecsSinceEpoch();
}

} // namespace

PoolStats::PoolStats(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // The thread starts at construction and opens the store itself, so the opening happens off the
    // caller's thread.
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

PoolStats::~PoolStats()
{
    m_thread.request_stop();
    // wake sets m_pending so the loop's wait returns at once; join then waits for the final count.
    wake();
    m_thread.join();
}

void PoolStats::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    m_wakeUp.notify_all();
}

void PoolStats::requestSnapshot()
{
    {
        std::lock_guard lock(m_mutex);
        m_snapshotWanted = true;
    }
    wake();
}

void PoolStats::setQuietHours(int hours)
{
    {
        std::lock_guard lock(m_mutex);
        m_newQuietHours = qMax(1, hours);
    }
    wake();
}

bool PoolStats::flushAndWait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // Each call takes its own number and is answered only by a batch that read m_flushAsked at or
    // after it, not by one already under way; false means the timeout passed first.
    const quint64 wanted = ++m_flushAsked;
    m_pending = true;
    m_wakeUp.notify_all();
    return m_flushed.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return m_flushDone >= wanted; });
}

void PoolStats::run(std::stop_token stop)
{
    open(stop);
    while (true) {
        // Batching is paced in real time, not by the client's clock: the counts take their
        // times from that clock when they happen, and a thread asleep on it would be one more
        // sleeper for whoever drives it.
        {
            std::unique_lock lock(m_mutex);
            // Skips the wait when work is already pending; otherwise it returns on m_pending, on
            // stop, or after kFlushMs, whichever comes first.
            if (!m_pending && !stop.stop_requested())
                m_wakeUp.wait_for(lock, stop, std::chrono::milliseconds(kFlushMs), [this] { return m_pending; });
            m_pending = false;
        }
        bool wanted = false;
        int quietHours = -1;
        quint64 asked = 0;
        {
            std::lock_guard lock(m_mutex);
            wanted = std::exchange(m_snapshotWanted, false);
            quietHours = std::exchange(m_newQuietHours, -1);
            // Read before the tally is taken, so m_flushDone never claims a request made after
            // this batch began.
            asked = m_flushAsked;
        }
        if (quietHours > 0) {
            m_quietHours = quietHours;
            if (m_store)
                m_store->setValue(kQuietHoursKey, QString::number(quietHours));
        }
        // Counting also runs on the pass that sees the stop, so a flush asked just before shutdown
        // is still answered.
        count(m_tally->take());
        {
            std::lock_guard lock(m_mutex);
            m_flushDone = asked;
        }
        m_flushed.notify_all();
        if (wanted && !stop.stop_requested()) {
            std::shared_ptr<const PoolSnapshot> made = snapshot();
            // The snapshot is shared and immutable, so the queued call carries it to the receiving
            // thread without copying the figures.
            QMetaObject::invokeMethod(this, [this, made] { emit snapshotReady(made); }, Qt::QueuedConnection);
        }
        if (stop.stop_requested())
            break;
    }
    // What came since the last batch (the forwarder is gone by now).
    count(m_tally->take());
}

void PoolStats::open(std::stop_token stop)
{
    const qint64 now = Clock::instance().epochMs();
    m_sinceMs = now;
    if (m_options.path.isEmpty())
        return;
    // When the allowance check refuses, no store is opened: counting goes on in memory only, with
    // since set to now.
    if (m_options.allowed && !m_options.allowed(stop))
        return; // another copy counts for this account
    auto store = std::make_unique<StatsStore>(m_options.path);
    if (!store->isOpen())
        return;
    const qint64 nowMinute = now / kMinuteMs;
    store->pruneBefore(nowMinute - kKeepMinutes);
    m_lastPruneMinute = nowMinute;
    for (const StatsStore::Bucket &bucket : store->load(nowMinute - kKeepMinutes)) {
        m_byPhone[bucket.phone][bucket.minute].add(bucket.counts);
        m_pool[bucket.minute].add(bucket.counts);
    }
    // A missing or non-positive stored value keeps the default; since_ms is written on the first
    // open and kept from then on.
    if (const std::optional<QString> hours = store->value(kQuietHoursKey); hours && hours->toInt() > 0)
        m_quietHours = hours->toInt();
    if (const std::optional<QString> since = store->value(kSinceKey); since && since->toLongLong() > 0)
        m_sinceMs = since->toLongLong();
    else
        store->setValue(kSinceKey, QString::number(m_sinceMs));
    // m_store is set only after loading, so a null m_store means memory-only counting.
    m_store = std::move(store);
}

void PoolStats::count(const QList<SmsTally::Event> &events)
{
    if (events.isEmpty())
        return;
    // One bucket per phone and minute for the whole batch: a burst is one small write.
    QHash<QString, std::map<qint64, MinuteCounts>> batch;
    for (const SmsTally::Event &event : events) {
        const qint64 minute = event.epochMs / kMinuteMs;
        MinuteCounts one;
        switch (event.kind) {
        case SmsTally::Kind::Arrived:
            // Arrived both joins the phone's waiting list and counts as received; NotKept only
            // counts as received; Leftover only joins the waiting list.
            m_waiting[event.phone].push_back(event.epochMs);
            [[fallthrough]];
        case SmsTally::Kind::NotKept:
            one.received = 1;
            one.lastMs = event.epochMs;
            break;
        case SmsTally::Kind::Leftover:
            m_waiting[event.phone].push_back(event.epochMs);
            continue;
        case SmsTally::Kind::Answered: {
            // A phone's answers come in the order its SMS arrived: the oldest is answered.
            const auto waiting = m_waiting.find(event.phone);
            if (waiting != m_waiting.end()) {
                // An answer for a phone with nothing waiting removes nothing; an emptied list is
                // erased, so snapshots show no zero waits from it.
                if (!waiting->empty())
                    waiting->pop_front();
                if (waiting->empty())
                    m_waiting.erase(waiting);
            }
            (event.outcome == SmsOutcome::Taken       ? one.taken
                    : event.outcome == SmsOutcome::Unmatched ? one.unmatched
                                                             : one.refused)
                = 1;
            break;
        }
        }
        // Events of one phone in the same minute merge here, so a burst becomes a single bucket
        // per phone and minute.
        batch[event.phone][minute].add(one);
    }
    QList<StatsStore::Bucket> buckets;
    for (auto phone = batch.cbegin(); phone != batch.cend(); ++phone) {
        std::map<qint64, MinuteCounts> &history = m_byPhone[phone.key()];
        for (const auto &[minute, counts] : phone.value()) {
            history[minute].add(counts);
            m_pool[minute].add(counts);
            buckets.append(StatsStore::Bucket{phone.key(), minute, counts});
        }
    }
    m_countedEvents += events.size();
    if (m_store) {
        QElapsedTimer spent;
        spent.start();
        m_store->add(buckets);
        m_storeMicros += spent.nsecsElapsed() / 1000;
    }
    prune(Clock::instance().epochMs() / kMinuteMs);
}

void PoolStats::prune(qint64 nowMinute)
{
    // At most one prune per 60 minutes of clock time; a clock set back also skips it, since the
    // difference goes negative.
    if (nowMinute - m_lastPruneMinute < 60)
        return;
    m_lastPruneMinute = nowMinute;
    const qint64 cutoff = nowMinute - kKeepMinutes;
    if (m_store)
        m_store->pruneBefore(cutoff);
    // lower_bound keeps the cutoff minute itself; only earlier minutes are erased.
    m_pool.erase(m_pool.begin(), m_pool.lower_bound(cutoff));
    for (auto phone = m_byPhone.begin(); phone != m_byPhone.end();) {
        phone->erase(phone->begin(), phone->lower_bound(cutoff));
        if (phone->empty())
            phone = m_byPhone.erase(phone);
        else
            ++phone;
    }
}

std::shared_ptr<const PoolSnapshot> PoolStats::snapshot() const
{
    auto made = std::make_shared<PoolSnapshot>();
    const qint64 now = Clock::instance().epochMs();
    const qint64 nowMinute = now / kMinuteMs;
    // Minutes since epoch of local midnight; today uses minutes at or after it, and the last hour
    // uses nowMinute-59 through nowMinute.
    const qint64 dayStart = localDayStartMs(now) / kMinuteMs;
    const qint64 hourStart = nowMinute - 59;
    made->atMs = now;
    made->currentMinute = nowMinute;
    made->currentHour = nowMinute / 60;
    made->sinceMs = m_sinceMs;
    made->quietHours = m_quietHours;
    made->counted = m_countedEvents.load();
    for (auto phone = m_byPhone.cbegin(); phone != m_byPhone.cend(); ++phone) {
        CardFigures card;
        card.phone = phone.key();
        // Starts at the earlier of the two bounds so one pass fills both; just after midnight the
        // last hour reaches back before dayStart.
        for (auto it = phone->lower_bound(qMin(dayStart, hourStart)); it != phone->end(); ++it) {
            const MinuteCounts &c = it->second;
            if (it->first >= dayStart) {
                card.today += c.received;
                card.taken += c.taken;
                card.unmatched += c.unmatched;
                card.refused += c.refused;
            }
            if (it->first >= hourStart)
                card.lastHour += c.received;
        }
        // The newest minute whose lastMs is set gives the card's last SMS; minutes with lastMs 0
        // are passed over.
        for (auto it = phone->rbegin(); it != phone->rend(); ++it) {
            if (it->second.lastMs > 0) {
                card.lastSmsMs = it->second.lastMs;
                break;
            }
        }
        made->today += card.today;
        made->lastHour += card.lastHour;
        made->lastPoolSmsMs = qMax(made->lastPoolSmsMs, card.lastSmsMs);
        made->cards.insert(card.phone, std::move(card));
    }
    for (auto phone = m_waiting.cbegin(); phone != m_waiting.cend(); ++phone) {
        // operator[] adds a card for a phone that waits but has no bucket left.
        CardFigures &card = made->cards[phone.key()];
        card.phone = phone.key();
        card.waiting = int(phone->size());
        made->waiting += card.waiting;
        // front is the first timestamp pushed for the phone, which is what the answers pop.
        if (!phone->empty() && (made->oldestWaitingMs == 0 || phone->front() < made->oldestWaitingMs))
            made->oldestWaitingMs = phone->front();
    }
    made->perMinute.fill(0, 60);
    // Index is minutes since hourStart: nowMinute-59 lands in slot 0 and nowMinute in slot 59;
    // buckets dated after now are left out.
    for (auto it = m_pool.lower_bound(hourStart); it != m_pool.end() && it->first <= nowMinute; ++it)
        made->perMinute[int(it->first - hourStart)] += it->second.received;
    made->perHour.fill(0, 168);
    const qint64 firstHour = made->currentHour - 167;
    // Each minute adds to its hour's slot: with currentHour H, slot 0 is hour H-167 and slot 167
    // is H, which covers 7 days.
    for (auto it = m_pool.lower_bound(firstHour * 60); it != m_pool.end() && it->first <= nowMinute; ++it)
        made->perHour[int(it->first / 60 - firstHour)] += it->second.received;
    return made;
}

} // namespace vq
