/*
 * Holds the taken numbers as a table model on the GUI thread and mirrors the rows still waiting
 * for a code into WaitingRows, a mutex-guarded map that poll workers read from other threads. Each
 * appended row gets a growing serial, and workers hand results back by serial through applyPoll,
 * which updates cells, resyncs the waiting map and emits releaseUnanswered, rowFinished and
 * codeArrived. Cell changes are merged into one dirty rectangle sent by a 30 ms single-shot timer,
 * while a one-second timer repaints the countdown column only while some row waits. Removals flush
 * pending changes first so the rectangle never names rows that have since moved.
 */
#include "buyer/TakenNumberModel.h"

#include "buyer/NumberRequests.h"
#include "platform/Clock.h"

#include <algorithm>

namespace vq {

// ---- WaitingRows ---------------------------------------------------------------------------

void WaitingRows::add(const PollTarget &target)
{
    {
        std::lock_guard lock(m_mutex);
        // Serials grow: a new row goes last, and the hint makes that constant time.
        m_rows.insert_or_assign(m_rows.end(), target.serial, target);
    }
    // Notifies after the lock is released; woken waiters recheck the non-empty predicate under the
    // lock.
    m_changed.notify_all();
}

// No notification is needed here: waiters only wait for the map to become non-empty, which a
// removal can never cause.
void WaitingRows::remove(quint64 serial)
{
    std::lock_guard lock(m_mutex);
    m_rows.erase(serial);
}

void WaitingRows::clear()
{
    std::lock_guard lock(m_mutex);
    m_rows.clear();
}

bool WaitingRows::isWaiting(quint64 serial) const
{
    std::lock_guard lock(m_mutex);
    return m_rows.count(serial) != 0;
}

// Copies under the lock so the worker can scan without holding the mutex. Map key order gives list
// order, since serials grow with appends.
std::vector<PollTarget> WaitingRows::snapshot() const
{
    std::lock_guard lock(m_mutex);
    std::vector<PollTarget> targets;
    targets.reserve(m_rows.size());
    for (const auto &entry : m_rows)
        targets.push_back(entry.second);
    return targets;
}

int WaitingRows::size() const
{
    std::lock_guard lock(m_mutex);
    return int(m_rows.size());
}

// The stop_token overload of wait also wakes on a stop request and returns the predicate's value,
// so the result is false only when stopped while the map is still empty. The idle count changes
// under the same lock, which is why the member is mutable in a const method.
bool WaitingRows::waitForRows(std::stop_token stop) const
{
    std::unique_lock lock(m_mutex);
    ++m_idleWaiters;
    const bool found = m_changed.wait(lock, stop, [this] { return !m_rows.empty(); });
    --m_idleWaiters;
    return found;
}

int WaitingRows::idleWaiters() const
{
    std::lock_guard lock(m_mutex);
    return m_idleWaiters;
}

// ---- TakenNumberModel ----------------------------------------------------------------------

namespace {
// Repaints follow results at most this often; a burst of results becomes one update.
constexpr int kFlushIntervalMs = 30;
// One tick per second matches the m:ss resolution of countdownText.
constexpr int kCountdownIntervalMs = 1000;
} // namespace

TakenNumberModel::TakenNumberModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_waiting(std::make_shared<WaitingRows>())
{
    // Single-shot, and markChanged starts it only when idle, so the first change of a burst fixes
    // when the batch goes out; later changes within 30 ms ride along.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &TakenNumberModel::flushChanges);
    m_countdownTimer.setInterval(kCountdownIntervalMs);
    connect(&m_countdownTimer, &QTimer::timeout, this, &TakenNumberModel::refreshCountdown);
}

TakenNumberModel::~TakenNumberModel()
{
    // The poll worker may outlive the model by a moment: leave it nothing to ask about.
    m_waiting->clear();
}

int TakenNumberModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TakenNumberModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TakenNumberModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indexes and any index with a parent.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The tooltip shows the same text as the cell.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return cell(index.row(), index.column());
    return {};
}

QVariant TakenNumberModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Seq:
        return QStringLiteral("序号");
    case Phone:
        return QStringLiteral("手机号码");
    case Price:
        return QStringLiteral("价格");
    case Region:
        return QStringLiteral("归属地");
    case Code:
        // Only these two headers depend on setSendCodeHeaders, which announces a change for just
        // Code..Sms.
        return m_sendCodeHeaders ? QStringLiteral("发送内容") : QStringLiteral("验证码");
    case Sms:
        return m_sendCodeHeaders ? QStringLiteral("发送状态") : QStringLiteral("短信内容");
    case Channel:
        return QStringLiteral("取号通道");
    case Countdown:
        return QStringLiteral("剩余时间");
    default:
        return QString();
    }
}

QString TakenNumberModel::takenAtText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

quint64 TakenNumberModel::append(const TakenNumber &number)
{
    return append(QList<TakenNumber>{number});
}

// For empty input this returns the next serial, which no row holds yet.
quint64 TakenNumberModel::append(const QList<TakenNumber> &numbers)
{
    const quint64 first = m_nextSerial;
    if (numbers.isEmpty())
        return first;
    const int start = int(m_rows.size());
    // beginInsertRows must come before m_rows changes, and endInsertRows after.
    beginInsertRows({}, start, start + int(numbers.size()) - 1);
    // Geometric growth: a reserve to the exact new size would move every row on each append.
    const size_t needed = m_rows.size() + size_t(numbers.size());
    // For example, with capacity 8 holding 8 rows, appending 1 reserves 16, not 9.
    if (needed > m_rows.capacity())
        m_rows.reserve(std::max(needed, m_rows.capacity() * 2));
    for (const TakenNumber &number : numbers) {
        Row row;
        row.serial = m_nextSerial++;
        row.takenAtMs = number.takenAtMs;
        row.project = number.project;
        // Seq is the 1-based position at insertion time and is not renumbered after removals.
        row.cells[Seq] = QString::number(m_rows.size() + 1);
        row.cells[Phone] = number.phone;
        row.cells[Price] = number.price;
        row.cells[Region] = number.region;
        row.cells[OrderId] = number.orderId;
        row.cells[TakenAt] = takenAtText(number.takenAt);
        row.cells[Channel] = number.channel;
        // A restored row whose code is already in gets kCodeStatus, so rowWaits is false and
        // syncWaiting keeps it out of the poll set.
        if (!number.code.isEmpty()) {
            row.cells[Code] = number.code;
            row.cells[Sms] = number.sms;
            row.cells[Status] = kCodeStatus;
        }
        m_rows.push_back(std::move(row));
        syncWaiting(m_rows.back());
    }
    endInsertRows();
    return first;
}

// A row waits until Sms reads timed out, blacklisted or released, or Status reads code or timed
// out. Every other state, a fresh row included, counts as waiting.
bool TakenNumberModel::rowWaits(const Row &row)
{
    const QString &sms = row.cells[Sms];
    const QString &status = row.cells[Status];
    return sms != kTimedOutText && sms != kBlacklistedText && sms != kReleasedText && status != kCodeStatus
        && status != kTimedOutStatus;
}

// Called after each change to a row's cells; the waiting map and the countdown timer follow from
// rowWaits alone.
void TakenNumberModel::syncWaiting(const Row &row)
{
    if (rowWaits(row))
        m_waiting->add({row.serial, row.cells[Phone], orderIdText(row.cells[OrderId]), row.takenAtMs});
    else
        m_waiting->remove(row.serial);
    updateCountdownTimer();
}

void TakenNumberModel::updateCountdownTimer()
{
    // An idle list costs no wake-ups.
    const bool anyWaiting = m_waiting->size() > 0;
    if (anyWaiting && !m_countdownTimer.isActive())
        m_countdownTimer.start();
    else if (!anyWaiting)
        m_countdownTimer.stop();
}

// With takenAtMs 0, nowMs 10000 leaves 290000 ms and gives "4:50". nowMs 299500 leaves 500 ms,
// rounded up to "0:01". Anything past 300 s clamps to "0:00".
QString TakenNumberModel::countdownText(qint64 takenAtMs, qint64 nowMs)
{
    const qint64 leftMs = std::max<qint64>(0, kAutoReleaseSeconds * 1000 - (nowMs - takenAtMs));
    const qint64 seconds = (leftMs + 999) / 1000; // a started second still counts
    return QString::number(seconds / 60) + QLatin1Char(':') + QString::number(seconds % 60).rightJustified(2, u'0');
}

// The countdown is computed in cell at read time, so announcing the column is enough; no stored
// value changes.
void TakenNumberModel::refreshCountdown()
{
    if (m_rows.empty())
        return;
    emit dataChanged(index(0, Countdown), index(int(m_rows.size()) - 1, Countdown), {Qt::DisplayRole, Qt::ToolTipRole});
}

bool TakenNumberModel::isWaiting(int row) const
{
    return row >= 0 && row < rowCount() && rowWaits(m_rows[size_t(row)]);
}

int TakenNumberModel::rowOf(quint64 serial) const
{
    // Rows are only appended and removed, never reordered, so serials stay sorted.
    const auto it = std::lower_bound(
        m_rows.begin(), m_rows.end(), serial, [](const Row &row, quint64 s) { return row.serial < s; });
    // -1 for a serial no longer present; the search is logarithmic in the row count.
    return it != m_rows.end() && it->serial == serial ? int(it - m_rows.begin()) : -1;
}

quint64 TakenNumberModel::serialAt(int row) const
{
    // m_nextSerial starts at 1, so 0 is never a row's serial and stands for "no row".
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].serial : 0;
}

QString TakenNumberModel::cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount)
        return {};
    const Row &r = m_rows[size_t(row)];
    // The countdown is never stored in cells; it is blank once the row stops waiting.
    if (column == Countdown)
        return rowWaits(r) ? countdownText(r.takenAtMs, Clock::instance().nowMs()) : QString();
    return r.cells[size_t(column)];
}

QString TakenNumberModel::cellOf(quint64 serial, int column) const
{
    return cell(rowOf(serial), column);
}

QString TakenNumberModel::projectAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].project : QString();
}

QList<quint64> TakenNumberModel::serials() const
{
    QList<quint64> list;
    list.reserve(qsizetype(m_rows.size()));
    for (const Row &row : m_rows)
        list.append(row.serial);
    return list;
}

bool TakenNumberModel::applyPoll(const PollOutcome &outcome)
{
    const int r = rowOf(outcome.serial);
    if (r < 0)
        return false;
    Row &row = m_rows[size_t(r)];
    // Released, blacklisted or answered while the request was under way: the row has moved on.
    if (!rowWaits(row))
        return false;
    if (outcome.gotCode) {
        row.cells[Code] = outcome.code;
        row.cells[Sms] = outcome.sms;
        row.cells[Status] = kCodeStatus;
        markChanged(r, Code, Status);
    } else {
        // Attempts counts polls without a code: the third such poll writes the third-attempt
        // waiting text into Sms.
        const int attempts = row.cells[Attempts].toInt() + 1;
        row.cells[Attempts] = QString::number(attempts);
        row.cells[Sms] = QStringLiteral("第") + QString::number(attempts) + QStringLiteral("次:等待获取短信");
        // A time-out overwrites the attempt text just written, and its status makes rowWaits
        // false.
        if (outcome.timedOut) {
            row.cells[Sms] = kTimedOutText;
            row.cells[Status] = kTimedOutStatus;
        }
        markChanged(r, Sms, Attempts);
    }
    if (!rowWaits(row))
        markChanged(r, Countdown, Countdown); // the countdown goes blank
    syncWaiting(row);
    // releaseUnanswered is emitted before rowFinished, so a listener handling both knows the
    // release state when the finish arrives.
    if (!rowWaits(row)) {
        if (outcome.timedOut && !outcome.releaseAnswered)
            emit releaseUnanswered(outcome.serial);
        emit rowFinished(outcome.serial);
    }
    if (outcome.gotCode)
        emit codeArrived(outcome.serial);
    return true;
}

// Only kReleasedText or kBlacklistedText end the wait; any other text leaves the row waiting and
// emits no rowFinished.
bool TakenNumberModel::setFinalText(quint64 serial, const QString &text)
{
    const int r = rowOf(serial);
    if (r < 0)
        return false;
    Row &row = m_rows[size_t(r)];
    row.cells[Sms] = text;
    markChanged(r, Sms, Sms);
    if (!rowWaits(row))
        markChanged(r, Countdown, Countdown);
    syncWaiting(row);
    if (!rowWaits(row))
        emit rowFinished(serial);
    return true;
}

bool TakenNumberModel::removeSerial(quint64 serial)
{
    const int r = rowOf(serial);
    if (r < 0)
        return false;
    // Flushed first so the pending rectangle, which names positions, goes out while those
    // positions still point at the right rows.
    flushChanges();
    beginRemoveRows({}, r, r);
    m_waiting->remove(serial);
    m_rows.erase(m_rows.begin() + r);
    endRemoveRows();
    updateCountdownTimer();
    return true;
}

void TakenNumberModel::removeSerials(const QSet<quint64> &serials)
{
    if (serials.isEmpty())
        return;
    // When every row is in the set, a single reset replaces many removals.
    if (serials.size() >= qsizetype(m_rows.size())) {
        bool all = true;
        for (const Row &row : m_rows)
            all = all && serials.contains(row.serial);
        if (all) {
            clear();
            return;
        }
    }
    flushChanges();
    // Contiguous runs from the bottom up, so the positions above stay valid.
    int r = int(m_rows.size()) - 1;
    while (r >= 0) {
        if (!serials.contains(m_rows[size_t(r)].serial)) {
            --r;
            continue;
        }
        const int last = r;
        while (r >= 0 && serials.contains(m_rows[size_t(r)].serial))
            --r;
        const int first = r + 1;
        beginRemoveRows({}, first, last);
        for (int i = first; i <= last; ++i)
            m_waiting->remove(m_rows[size_t(i)].serial);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
    }
    updateCountdownTimer();
}

void TakenNumberModel::clear()
{
    // The pending rectangle is dropped rather than flushed, since the reset repaints everything.
    m_flushTimer.stop();
    m_dirtyTop = m_dirtyBottom = m_dirtyRight = -1;
    m_dirtyLeft = ColumnCount;
    beginResetModel();
    m_rows.clear();
    m_waiting->clear();
    endResetModel();
    updateCountdownTimer();
}

void TakenNumberModel::setSendCodeHeaders(bool sendCode)
{
    if (m_sendCodeHeaders == sendCode)
        return;
    m_sendCodeHeaders = sendCode;
    emit headerDataChanged(Qt::Horizontal, Code, Sms);
}

// Grows one rectangle over every change since the last flush. Row 3 Code..Status followed by row
// 10 Sms..Attempts gives rows 3–10, columns 4–8, so unchanged cells inside are repainted too.
void TakenNumberModel::markChanged(int row, int firstColumn, int lastColumn)
{
    if (m_dirtyTop < 0) {
        m_dirtyTop = m_dirtyBottom = row;
    } else {
        m_dirtyTop = std::min(m_dirtyTop, row);
        m_dirtyBottom = std::max(m_dirtyBottom, row);
    }
    m_dirtyLeft = std::min(m_dirtyLeft, firstColumn);
    m_dirtyRight = std::max(m_dirtyRight, lastColumn);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

// The rectangle is reset before emitting, so changes marked by a slot start a fresh batch.
void TakenNumberModel::flushChanges()
{
    m_flushTimer.stop();
    if (m_dirtyTop < 0)
        return;
    const QModelIndex topLeft = index(m_dirtyTop, m_dirtyLeft);
    const QModelIndex bottomRight = index(m_dirtyBottom, m_dirtyRight);
    m_dirtyTop = m_dirtyBottom = m_dirtyRight = -1;
    m_dirtyLeft = ColumnCount;
    emit dataChanged(topLeft, bottomRight, {Qt::DisplayRole, Qt::ToolTipRole});
}

} // namespace vq
