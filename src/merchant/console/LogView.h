#pragma once

#include "merchant/pipeline/LogBox.h"

#include <QHash>
#include <QList>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>

namespace vq {

// "日志框": shows a LogBox as formatted text ("宋体" 9 pt, each line in its colour) and keeps
// the newest line in view. Changes are shown at most once per frame, whole lines in order.
// A plain-text view: it lays out only the lines on screen, not every line that arrives.
class LogView final : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LogView(LogBox &log, QWidget *parent = nullptr);

    static constexpr int kFrameMs = 16;
    // While the box empties itself between two frames its lines come faster than anyone can
    // read them; the view then refreshes this often, so the lines it lays out per second stay
    // bounded however fast they come (each refresh lays out at most a box's worth).
    static constexpr int kBusyFrameMs = 100;
    void setFrameInterval(int ms) // tests
    {
        m_frameMs = ms;
        m_frame.setInterval(ms);
    }

private:
    void take(const QList<LogBox::Change> &changes);
    void apply();
    void appendLine(QTextCursor &cursor, const LogBox::Line &line);
    const QTextCharFormat &formatFor(quint32 rgb);

    bool m_empty = true;
    QList<LogBox::Change> m_pending;
    QTimer m_frame;
    int m_frameMs = kFrameMs;
    // One format per line colour, built once: a fresh one per line costs its font and hash.
    QHash<quint32, QTextCharFormat> m_formats;
};

} // namespace vq
