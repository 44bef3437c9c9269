#pragma once

#include "merchant/bridge/DatabaseBridge.h"
#include "merchant/bridge/DeviceSource.h"

#include <QHash>
#include <functional>
#include <optional>
#include <stop_token>

namespace vq {

// Polls 叮叮摩卡's receive-record files ("接收记录/COM<port>接收.txt" in its folder, GBK, one
// line per SMS: at least six comma-separated fields, the third the time, the sixth and the
// rest of the line the text) for the numbers of its list, and forwards new SMS through the
// host. Every cycle reads what each file gained since the previous one, however many lines
// that is. An SMS is known by its number, time and whole text, so the same time and text on
// two SIMs are two SMS. The first look at each port's file only takes note of what it holds,
// so the first cycle forwards nothing.
class RecordFilePoller final
{
public:
    // The rows of the program's list as last read (port and phone), in list order.
    using Rows = std::function<QList<DeviceEntry>()>;

    struct RecordLine
    {
        QString time;
        QString text;
    };

    RecordFilePoller(QString programFolder, Rows rows, BridgeHost &host);

    // One cycle; answers the batch it forwarded. False in `ended` when the numbers are gone
    // (the stop line is logged and the flag cleared).
    SmsBatch cycle(bool *ended = nullptr);
    // Cycles with a random 1-3 s pause between them, until the numbers are gone or a stop.
    void run(std::stop_token stop);

    // The port of a list cell: the text after its last "COM", used only when it is all
    // digits (it becomes part of a file name); empty otherwise.
    static QString portOf(const QString &cell);
    // The receive-record file of a port.
    static QString recordFile(const QString &programFolder, const QString &port);
    // A line's time and text, when it has at least five commas.
    static std::optional<RecordLine> parseLine(const QString &line);

private:
    struct FileState
    {
        qint64 offset = 0; // bytes read up to the end of the last whole line
        qint64 tailSize = -1; // file size when an unfinished last line was seen
    };

    // The lines the file gained since the last cycle, oldest first.
    // A fresh file (its first look) gives its unfinished last line at once.
    QStringList newLines(const QString &path, bool fresh);

    QString m_folder;
    Rows m_rows;
    BridgeHost &m_host;
    QHash<QString, FileState> m_files;
};

} // namespace vq
