#pragma once

#include "platform/os/ForeignListView.h"

#include <QStringList>
#include <chrono>

namespace vq {

// Reading the list of a Windows program that runs under Wine. A Linux process cannot read
// such a window (Wine does not put it on the accessibility bus), so a small Windows helper,
// vq-listview-reader.exe, is started with the program's own Wine loader in the program's own
// prefix and asked over a pipe: the window by its title rules and child path, the row count,
// the cells. The helper is bounded in every way: it must greet and answer within the time-outs,
// an answer line is at most a few KiB, anything unexpected ends it, and it is always reaped.
struct WineListViewOptions
{
    // The helper (a Windows .exe) run by the program's loader; empty: no helper is available.
    QString helper;
    // Instead of loader + helper (tests: a stand-in of the helper).
    QStringList command;
    std::chrono::milliseconds startTimeout{15000}; // until the helper has greeted
    std::chrono::milliseconds answerTimeout{3000}; // for each answer after that
    QString procRoot = QStringLiteral("/proc");
};

// Null when there is no helper to run.
std::shared_ptr<ForeignListView> makeWineListView(WineListViewOptions options);

// The Wine prefix a process runs in: its WINEPREFIX, else the .wine folder of its HOME (else of
// ours). Empty when the process's environment cannot be read (it is not ours, or gone).
QString winePrefixOf(const QString &procRoot, qint64 pid);

// Where the helper is: beside the program, in ../libexec/vq/ of an installed one, else the
// build's; empty when none exists.
QString locateListViewReader(const QString &appDir);

// Every reader of this system: the accessibility bus for native programs, the helper for
// Windows programs under Wine.
std::shared_ptr<ForeignListView> makeAtspiListView();

} // namespace vq
