#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <stop_token>

namespace vq {

// One way to recognise a program's main window: a top-level window whose title contains
// `title` (letter case ignored) and, where windows have classes, whose class is `windowClass`
// when one is given.
struct WindowTitleRule
{
    QString title;
    QString windowClass;
};

// Where a program shows its list: below the first main window (by the rules, in order) that
// leads to a list. `childPath` is the list's place below that window where windows have a
// child order (each step the n-th child, 1-based); readers without one take the first table
// or list found below the window.
struct ListLocation
{
    QList<WindowTitleRule> titles;
    QList<int> childPath;
    // The program's process where it is known (0: not known). A Windows program under a
    // compatibility layer is read inside that layer, which is found through its process.
    qint64 pid = 0;
    bool windowsCompat = false;
};

// A list of another program, opened for reading. The program may close it at any time: a
// read then answers -1 rows or empty cells. Cells outside the list are empty. Safe to call
// from one thread at a time.
class ForeignList
{
public:
    virtual ~ForeignList() = default;
    virtual int rowCount() = 0;
    virtual QString cell(int row, int column) = 0;
};

// Reads the list control of another program's window. One implementation per system.
class ForeignListView
{
public:
    virtual ~ForeignListView() = default;

    // The list at that place, or null when no such window or no list below it is found.
    virtual std::shared_ptr<ForeignList> locate(const ListLocation &location, std::stop_token stop) = 0;

    // The reader of the system the program runs on; null where this build has none.
    static std::shared_ptr<ForeignListView> createForThisSystem();
};

} // namespace vq
