#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace vq {

// The merchant log "日志框": whole lines, appended from any thread, kept in the order their
// appends took the log's lock. The box empties itself instead of growing past about 100
// lines. This object holds the text; a view on the GUI thread shows it (see changed()).
class LogBox final : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kOrange = 0xFF8000; // every line unless told otherwise
    static constexpr quint32 kBlue = 0x0000FF; // announcements and help texts
    static constexpr int kMaxLines = 100;
    // Lines that keep coming are delivered at most this often: one wake of the GUI thread
    // per frame, not per line. A line after a quiet spell goes at once.
    static constexpr int kDeliveryMs = 16;

    struct Line
    {
        QString text; // with its status bracket and the closing "\r\n"
        quint32 rgb = kOrange;
    };

    // What the view must do, in order: empty itself first when `clear`, then add the line.
    struct Change
    {
        bool clear = false;
        Line line;
    };

    explicit LogBox(QObject *parent = nullptr);

    // Any thread. A non-empty status has every "0" replaced by "匹配失败" and every "1" by
    // "匹配成功" and goes in square brackets before the text. A text longer than a few
    // thousand characters is cut (cutForDisplay).
    void append(const QString &text, const QString &status = {}, std::optional<quint32> rgb = {});

    static QString formatLine(const QString &text, const QString &status);

    // The whole text and the line count as the box has them now (any thread). Like an edit
    // control, the count includes the empty line after the last line end.
    QString text() const;
    int lineCount() const;

    // Called for every line after it has been placed (on the appending thread, in order,
    // under the log's lock: keep it short). For tests and measurements.
    void setLineObserver(std::function<void(const Line &)> observer);

    // GUI thread: the lines a view shows once every delivered change is applied.
    const QList<Line> &shownLines() const { return m_shown; }

signals:
    // GUI thread, batched: apply in order.
    void changed(const QList<vq::LogBox::Change> &changes);

private:
    void deliver();

    mutable QMutex m_lock; // the log's lock: held for a whole append, clear included
    QList<Line> m_lines;
    int m_lineBreaks = 0;
    QList<Change> m_pending;
    bool m_deliveryArmed = false; // a delivery is posted or the pacing timer runs (under m_lock)
    QTimer m_pace; // the log's thread
    std::function<void(const Line &)> m_observer;
    QList<Line> m_shown;
};

} // namespace vq
