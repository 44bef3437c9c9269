#pragma once

#include <QString>

// The paging rule shared by every paged list. The page label beside a list ("2/7": current
// page, "/", total pages) is the only store of the paging state; these helpers read it and
// decide what the previous/next buttons do. Showing the hint and loading are the caller's.
namespace vq {

// Balloon hints for a refused page step.
inline const QString pageAtEndText = QStringLiteral("到底了亲");
inline const QString pageAtStartText = QStringLiteral("到头了亲");

// Record count divided by the page size, rounded up: 57 at 10 -> 6, 50 -> 5, 7 -> 1, 0 -> 0.
// A page size that is not a positive decimal integer (0, negative, empty, text) gives 0
// pages, and so does a count below 1: such a list then refuses both page steps.
int totalPages(qint64 count, const QString &pageSize);

// "current/total", e.g. "2/7".
QString pageLabel(int current, int total);

struct PageLabel
{
    int current = 0;
    int total = 0;
};

// current = the integer before the first "/", total = the integer after the last "/"; an
// empty or unreadable part counts as 0.
PageLabel parsePageLabel(const QString &label);

enum class PageStep {
    Load, // load PageMove::page
    AtEnd, // show pageAtEndText
    AtStart, // show pageAtStartText
};

struct PageMove
{
    PageStep step = PageStep::AtStart;
    int page = 0; // the page to load for Load; the current page otherwise
};

// "下一页": Load current + 1 while current < total, otherwise AtEnd ("0/0", a list without
// records, is AtEnd).
PageMove nextPage(const QString &label);
// "上一页": Load current - 1 when current is above 1, otherwise AtStart. Page 1 is AtStart,
// and so is "0/0" (a list without records), so page 0 or -1 is never requested.
PageMove previousPage(const QString &label);

} // namespace vq
