#pragma once

#include "merchant/bridge/LogBox.h"

#include <QTextEdit>

namespace vq {

// "日志框": shows a LogBox as rich text ("宋体" 9 pt, each line in its colour) and keeps the
// newest line in view.
class LogView final : public QTextEdit
{
    Q_OBJECT
public:
    explicit LogView(LogBox &log, QWidget *parent = nullptr);

private:
    void apply(const QList<LogBox::Change> &changes);
    void appendLine(QTextCursor &cursor, const LogBox::Line &line);

    bool m_empty = true;
};

} // namespace vq
