#include "merchant/bridge/LogBox.h"

#include "platform/TextCut.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace vq {

LogBox::LogBox(QObject *parent)
    : QObject(parent)
{ }

QString LogBox::formatLine(const QString &text, const QString &status)
{
    if (status.isEmpty())
        return text + QStringLiteral("\r\n");
    QString bracket = status;
    bracket.replace(QLatin1Char('0'), QStringLiteral("匹配失败"));
    bracket.replace(QLatin1Char('1'), QStringLiteral("匹配成功"));
    return QLatin1Char('[') + bracket + QLatin1Char(']') + text + QStringLiteral("\r\n");
}

void LogBox::append(const QString &text, const QString &status, std::optional<quint32> rgb)
{
    // Lines carry platform and modem texts of any size; the box shows a bounded part.
    Line line{formatLine(cutForDisplay(text), status), rgb.value_or(kOrange)};
    QMutexLocker lock(&m_lock);
    Change change;
    if (m_lineBreaks + 1 > kMaxLines) {
        m_lines.clear();
        m_lineBreaks = 0;
        change.clear = true;
    }
    m_lineBreaks += int(line.text.count(QLatin1Char('\n')));
    m_lines.append(line);
    change.line = line;
    // One delivery per batch: the GUI thread takes everything pending at once, so a burst of
    // lines costs it one update, not one per line.
    const bool first = m_pending.isEmpty();
    m_pending.append(change);
    if (first)
        QMetaObject::invokeMethod(this, &LogBox::deliver, Qt::QueuedConnection);
    if (m_observer)
        m_observer(line);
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
    }
    if (changes.isEmpty())
        return;
    for (const Change &change : changes) {
        if (change.clear)
            m_shown.clear();
        m_shown.append(change.line);
    }
    emit changed(changes);
}

} // namespace vq
