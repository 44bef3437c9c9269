#include "merchant/pipeline/LogBox.h"

#include "platform/TextCut.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace vq {

LogBox::LogBox(QObject *parent)
    : QObject(parent)
{
    m_pace.setSingleShot(true);
    m_pace.setInterval(kDeliveryMs);
    connect(&m_pace, &QTimer::timeout, this, &LogBox::deliver);
}

QString LogBox::formatLine(const QString &text, const QString &status)
{
    if (status.isEmpty())
        return text + QStringLiteral("\r\n");
    // The forwarder's statuses, every SMS: no replacing.
    if (status.size() == 1 && (status.at(0) == QLatin1Char('0') || status.at(0) == QLatin1Char('1'))) {
        return (status.at(0) == QLatin1Char('1') ? QStringLiteral("[匹配成功]")
                                                 : QStringLiteral("[匹配失败]"))
            + text + QStringLiteral("\r\n");
    }
    QString bracket = status;
    bracket.replace(QLatin1Char('0'), QStringLiteral("匹配失败"));
    bracket.replace(QLatin1Char('1'), QStringLiteral("匹配成功"));
    return QLatin1Char('[') + bracket + QLatin1Char(']') + text + QStringLiteral("\r\n");
}

void LogBox::append(const QString &text, const QString &status, std::optional<quint32> rgb)
{
    // Lines carry platform and modem texts of any size; the box shows a bounded part.
    Line line{formatLine(cutForDisplay(text), status), rgb.value_or(kOrange)};
    const int breaks = int(line.text.count(QLatin1Char('\n')));
    // The GUI thread takes this lock for every delivery: only the bookkeeping happens under
    // it; emptied lines are freed and the delivery is posted after it is released.
    QList<Line> dropped;
    bool post = false;
    {
        QMutexLocker lock(&m_lock);
        Change change;
        if (m_lineBreaks + 1 > kMaxLines) {
            dropped.swap(m_lines);
            m_lineBreaks = 0;
            change.clear = true;
        }
        m_lineBreaks += breaks;
        m_lines.append(line);
        change.line = line;
        // One delivery per batch: the GUI thread takes everything pending at once, so a burst
        // of lines costs it one update, not one per line; while lines keep coming, one per
        // frame.
        m_pending.append(std::move(change));
        if (!m_deliveryArmed) {
            m_deliveryArmed = true;
            post = true;
        }
        if (m_observer)
            m_observer(line);
    }
    if (post)
        QMetaObject::invokeMethod(this, &LogBox::deliver, Qt::QueuedConnection);
}

QString LogBox::text() const
{
    QMutexLocker lock(&m_lock);
    QString all;
    for (const Line &line : m_lines)
        all += line.text;
    return all;
}

int LogBox::lineCount() const
{
    QMutexLocker lock(&m_lock);
    return m_lineBreaks + 1;
}

void LogBox::setLineObserver(std::function<void(const Line &)> observer)
{
    QMutexLocker lock(&m_lock);
    m_observer = std::move(observer);
}

void LogBox::deliver()
{
    QList<Change> changes;
    {
        QMutexLocker lock(&m_lock);
        changes.swap(m_pending);
        // Nothing came since the last delivery: the next line is posted at once again.
        // Otherwise the next delivery waits for the frame, taking whatever came meanwhile.
        m_deliveryArmed = !changes.isEmpty();
    }
    if (changes.isEmpty())
        return;
    m_pace.start();
    for (const Change &change : changes) {
        if (change.clear)
            m_shown.clear();
        m_shown.append(change.line);
    }
    emit changed(changes);
}

} // namespace vq
