/*
 * Implements the page arithmetic and label parsing declared in the header. nextPage and
 * previousPage parse the label text again on every call, so the label text stays the only record
 * of the current and total page.
 */
#include "platform/PagedList.h"

#include "platform/TextCut.h"

#include <limits>

namespace vq {

namespace {

const QString separator = QStringLiteral("/");

// Empty or non-numeric text reads as 0. With "x/5", nextPage sees current 0 below total 5 and
// loads page 1.
int readInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

int totalPages(qint64 count, const QString &pageSize)
{
    bool ok = false;
    const qint64 size = pageSize.trimmed().toLongLong(&ok);
    if (!ok || size <= 0 || count <= 0)
        return 0;
    // This is ceiling division without computing count + size - 1, which could overflow: 57 at 10
    // gives 5 + 1 = 6.
    const qint64 pages = count / size + (count % size != 0 ? 1 : 0);
    // Clamped so that a huge count with a page size of 1 still fits in an int.
    return pages > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(pages);
}

QString pageLabel(int current, int total)
{
    return QString::number(current) + separator + QString::number(total);
}

PageLabel parsePageLabel(const QString &label)
{
    return {readInt(textBefore(label, separator)), readInt(textAfter(label, separator))};
}

PageMove nextPage(const QString &label)
{
    const PageLabel page = parsePageLabel(label);
    if (page.current < page.total)
        // A label never holds a page below 1 after a load; should one appear, start at 1.
        return {PageStep::Load, page.current < 1 ? 1 : page.current + 1};
    return {PageStep::AtEnd, page.current};
}

PageMove previousPage(const QString &label)
{
    const PageLabel page = parsePageLabel(label);
    if (page.current > 1)
        return {PageStep::Load, page.current - 1};
    return {PageStep::AtStart, page.current};
}

} // namespace vq
