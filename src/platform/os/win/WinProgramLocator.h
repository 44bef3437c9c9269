#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Running programs and their windows on Windows, without Qt: process snapshot, image path and
// the top-level window lookup by title part, class and child order. Text is UTF-8.
namespace vq::win {

struct ProcessEntry
{
    std::uint32_t pid = 0;
    std::string exeName; // file name of the executable, e.g. "叮叮摩卡.exe"
};

// This user's running processes, in the order the snapshot lists them. Processes of other
// users (or that cannot be asked who runs them) never count: anyone can start a program
// under any name.
std::vector<ProcessEntry> processes();

// The first of this user's processes whose executable is called exeName (letter case
// ignored), or 0.
std::uint32_t findProcess(const std::string &exeName);

// Full path of the process's executable, or the empty text when it is not this user's or
// cannot be found out.
std::string imagePath(std::uint32_t pid);

// The first visible top-level window of the first process called exeName, or 0.
std::uintptr_t mainWindow(const std::string &exeName);

// A top-level window whose title contains `title` (letter case ignored) and whose class is
// `windowClass` when that is not empty.
struct TitleRule
{
    std::string title;
    std::string windowClass;
};

// The rules are tried in order; for each, the top-level windows in their order; the first
// window from which `childPath` leads to a window wins (each step the n-th child, 1-based:
// the first child followed by n-1 steps to the next sibling).
struct WindowPlace
{
    std::vector<TitleRule> titles;
    std::vector<int> childPath;
};

// The window at that place, or 0.
std::uintptr_t findWindow(const WindowPlace &place);

// The n-th child (1-based) of a window, or 0.
std::uintptr_t nthChild(std::uintptr_t window, int n);

// Whether `text` contains `part`, letter case ignored (the system's rule, any script).
bool containsIgnoringCase(const std::string &text, const std::string &part);

} // namespace vq::win
