#include "merchant/bridge/LogView.h"

#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>

namespace vq {

LogView::LogView(LogBox &log, QWidget *parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("日志框"));
    setAccessibleName(QStringLiteral("日志框"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: #ffffff; }"));
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const LogBox::Line &line : log.shownLines())
        appendLine(cursor, line);
    cursor.endEditBlock();
    connect(&log, &LogBox::changed, this, &LogView::apply);
}

void LogView::apply(const QList<LogBox::Change> &changes)
{
    // Lines before the last clear of a batch would be removed at once: skip them.
    qsizetype from = 0;
    for (qsizetype i = changes.size() - 1; i >= 0; --i) {
        if (changes.at(i).clear) {
            clear();
            m_empty = true;
            from = i;
            break;
        }
    }
    // One edit block: the document is laid out once per batch, not once per line.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (qsizetype i = from; i < changes.size(); ++i)
        appendLine(cursor, changes.at(i).line);
    cursor.endEditBlock();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::appendLine(QTextCursor &cursor, const LogBox::Line &line)
{
    QTextCharFormat format;
    format.setFontFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
    format.setFontPointSize(9);
    format.setForeground(QColor::fromRgb(QRgb(line.rgb)));
    cursor.movePosition(QTextCursor::End);
    QString text = line.text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The document already ends in an empty block; the line's own break opens the next one.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!m_empty)
        cursor.insertBlock();
    cursor.insertText(text, format);
    m_empty = false;
}

} // namespace vq
