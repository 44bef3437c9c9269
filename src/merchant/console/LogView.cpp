#include "merchant/console/LogView.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <utility>

namespace vq {

LogView::LogView(LogBox &log, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("日志框"));
    setAccessibleName(QStringLiteral("日志框"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // White through the palette, not a style sheet: a sheet puts the view and its scroll bars
    // on the (much slower) style-sheet painting path, and the view repaints every frame.
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    m_frame.setSingleShot(true);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &LogView::apply);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const LogBox::Line &line : log.shownLines())
        appendLine(cursor, line);
    cursor.endEditBlock();
    connect(&log, &LogBox::changed, this, &LogView::take);
}

void LogView::take(const QList<LogBox::Change> &changes)
{
    m_pending.append(changes);
    // A burst of batches is laid out once per frame; a lone line waits at most one frame.
    if (!m_frame.isActive())
        m_frame.start();
}

void LogView::apply()
{
    const QList<LogBox::Change> changes = std::exchange(m_pending, {});
    if (changes.isEmpty()) {
        m_frame.setInterval(m_frameMs);
        return;
    }
    // Lines before the last clear would be removed at once: skip them.
    qsizetype from = -1;
    for (qsizetype i = changes.size() - 1; i >= 0; --i) {
        if (changes.at(i).clear) {
            clear();
            m_empty = true;
            from = i;
            break;
        }
    }
    m_frame.setInterval(from >= 0 ? qMax(m_frameMs, kBusyFrameMs) : m_frameMs);
    from = qMax<qsizetype>(from, 0);
    // One edit block: the document is laid out once per batch, not once per line.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (qsizetype i = from; i < changes.size(); ++i)
        appendLine(cursor, changes.at(i).line);
    cursor.endEditBlock();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

const QTextCharFormat &LogView::formatFor(quint32 rgb)
{
    auto it = m_formats.find(rgb);
    if (it == m_formats.end()) {
        QTextCharFormat format;
        format.setFontFamilies(
            {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
        format.setFontPointSize(9);
        format.setForeground(QColor::fromRgb(QRgb(rgb)));
        it = m_formats.insert(rgb, format);
    }
    return *it;
}

void LogView::appendLine(QTextCursor &cursor, const LogBox::Line &line)
{
    QString text = line.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The document already ends in an empty block; the line's own break opens the next one.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!m_empty)
        cursor.insertBlock();
    cursor.insertText(text, formatFor(line.rgb));
    m_empty = false;
}

} // namespace vq
