#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QTimer>
#include <array>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace vq {

// What the poll worker needs of a waiting row. Rows are named by their serial, an identity
// given when the row is taken (with its order id and phone), never by their position.
struct PollTarget
{
    quint64 serial = 0;
    QString phone;
    QString orderId; // already cut by orderIdText
    qint64 takenAtMs = 0; // Clock reading when the number was taken
};

// The waiting rows of the list, readable from any thread. The list model (GUI thread) keeps
// it current; the poll worker takes a snapshot at the start of each scan and checks a row
// again right before asking about it.
class WaitingRows final
{
public:
    void add(const PollTarget &target);
    void remove(quint64 serial);
    void clear();
    bool isWaiting(quint64 serial) const;
    std::vector<PollTarget> snapshot() const; // in list order
    int size() const;
    // Blocks until at least one row waits; false when the stop is requested first.
    bool waitForRows(std::stop_token stop) const;
    // Threads blocked in waitForRows: an idle poller sends nothing until a row is added.
    int idleWaiters() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    mutable int m_idleWaiters = 0;
    std::map<quint64, PollTarget> m_rows; // serials grow in list order
};

// A number just taken, before it becomes a row.
struct TakenNumber
{
    QString phone;
    QString price;
    QString region;
    QString orderId;
    QString channel; // "大厅号" / "专属号"; empty for a re-acquired number
    QString project; // the project's name as the buyer chose it (not a column of the list)
    QDateTime takenAt; // local time shown in the row
    qint64 takenAtMs = 0; // Clock reading for the time-out
    // A number brought back with its code already in (after a restart).
    QString code;
    QString sms;
};

// The outcome of one poll of a row, made by the poll worker.
struct PollOutcome
{
    quint64 serial = 0;
    bool gotCode = false;
    QString code;
    QString sms;
    bool timedOut = false; // more than 300 s without a code; the number was released
    bool releaseAnswered = true; // with timedOut: whether the platform answered the release
};

// "取码_列表": one row per taken number. Lives on the GUI thread and is changed only there;
// workers hand their results in by serial, and a result for a row that is gone or no longer
// waiting is dropped. Cell changes are announced in coalesced batches, so a burst of results
// over thousands of rows costs one repaint.
class TakenNumberModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Seq = 0,
        Phone = 1,
        Price = 2,
        Region = 3,
        Code = 4,
        Sms = 5,
        OrderId = 6,
        Status = 7,
        Attempts = 8,
        TakenAt = 9,
        Channel = 10,
        Countdown = 11, // time left until the automatic release, m:ss; empty once the row stops waiting
        ColumnCount = 12,
    };

    static constexpr qint64 kAutoReleaseSeconds = 300;
    static inline const QString kTimedOutText = QStringLiteral("超时已自动释放");
    static inline const QString kReleasedText = QStringLiteral("已释放");
    static inline const QString kBlacklistedText = QStringLiteral("已拉黑");
    static inline const QString kCodeStatus = QStringLiteral("已取码");
    static inline const QString kTimedOutStatus = QStringLiteral("超时");

    explicit TakenNumberModel(QObject *parent = nullptr);
    ~TakenNumberModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Appends rows in one insertion; returns the serial of the first.
    quint64 append(const TakenNumber &number);
    quint64 append(const QList<TakenNumber> &numbers);

    // Applies a poll result; false when it was dropped. `codeArrived` is emitted for a code.
    bool applyPoll(const PollOutcome &outcome);
    // Sets the final text of a row released or blacklisted by "release all"/"blacklist all".
    bool setFinalText(quint64 serial, const QString &text);

    bool removeSerial(quint64 serial);
    void removeSerials(const QSet<quint64> &serials);
    void clear();

    int rowOf(quint64 serial) const; // -1 when gone
    quint64 serialAt(int row) const;
    QString cell(int row, int column) const;
    QString cellOf(quint64 serial, int column) const;
    // The project a row was taken for (empty when unknown).
    QString projectAt(int row) const;
    QList<quint64> serials() const;
    bool isWaiting(int row) const;

    // Headers 4 and 5 read "发送内容"/"发送状态" for a send-code project.
    void setSendCodeHeaders(bool sendCode);
    bool sendCodeHeaders() const { return m_sendCodeHeaders; }

    std::shared_ptr<WaitingRows> waitingRows() const { return m_waiting; }

    // Rows the model holds room for; grows geometrically (tests, measurements).
    std::size_t rowCapacity() const { return m_rows.capacity(); }

    // Sends the pending change notifications now (tests; the view gets them within a frame).
    void flushChanges();

    // Announces the countdown column anew (one dataChanged over the column). The model's single
    // one-second timer calls it while any row waits; public for tests.
    void refreshCountdown();
    const QTimer &countdownTimer() const { return m_countdownTimer; }
    // The countdown text of a row at clock reading `nowMs` (m:ss, never below 0:00).
    static QString countdownText(qint64 takenAtMs, qint64 nowMs);

    // The text form of the taking time (converts back without loss of whole seconds).
    static QString takenAtText(const QDateTime &time);

signals:
    void codeArrived(quint64 serial);
    // A row stopped waiting: code, time-out, release or blacklisting.
    void rowFinished(quint64 serial);
    // Just before rowFinished: the row timed out, but its release got no answer, so the
    // number may still be held.
    void releaseUnanswered(quint64 serial);

private:
    struct Row
    {
        quint64 serial = 0;
        qint64 takenAtMs = 0;
        QString project;
        std::array<QString, ColumnCount> cells;
    };

    void markChanged(int row, int firstColumn, int lastColumn);
    void updateCountdownTimer();
    void syncWaiting(const Row &row);
    static bool rowWaits(const Row &row);

    std::vector<Row> m_rows;
    quint64 m_nextSerial = 1;
    bool m_sendCodeHeaders = false;
    std::shared_ptr<WaitingRows> m_waiting;

    // One timer for every row's countdown; runs only while some row waits.
    QTimer m_countdownTimer;

    // Coalesced dataChanged: one rectangle of pending changes, sent by a short timer.
    QTimer m_flushTimer;
    int m_dirtyTop = -1;
    int m_dirtyBottom = -1;
    int m_dirtyLeft = ColumnCount;
    int m_dirtyRight = -1;
};

} // namespace vq
