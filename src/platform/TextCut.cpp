/*
 * Cuts text around marker strings by searching QString indices, with case sensitivity chosen per
 * call and one shared miss rule: notFound gives the empty text or, with wholeText, the input
 * itself. cutForDisplay separately shortens long text to a bound and appends an ellipsis.
 */
#include "platform/TextCut.h"

namespace vq {

namespace {

Qt::CaseSensitivity sensitivity(bool ignoreCase)
{
    return ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

QString notFound(const QString &text, bool wholeText)
{
    return wholeText ? text : QString();
}

} // namespace

QString textBefore(const QString &text, const QString &sep, bool include, bool wholeText, bool ignoreCase)
{
    if (sep.isEmpty())
        return text;
    const qsizetype at = text.indexOf(sep, 0, sensitivity(ignoreCase));
    // A separator at the very start leaves nothing before it; callers treat that like a miss.
    if (at <= 0)
        return notFound(text, wholeText);
    // Example: textBefore("a=b=c", "=") finds at=1 and gives "a", or "a=" with include.
    return text.left(include ? at + sep.size() : at);
}

QString textAfter(const QString &text, const QString &sep, bool include, bool wholeText, bool ignoreCase)
{
    if (text.isEmpty() || sep.isEmpty())
        return text;
    // Searches from the end, so textAfter("a=b=c", "=") gives "c"; include starts the result at
    // the separator instead of after it.
    const qsizetype at = text.lastIndexOf(sep, sensitivity(ignoreCase));
    if (at < 0)
        return notFound(text, wholeText);
    return text.mid(include ? at : at + sep.size());
}

QString textBetween(const QString &text, const QString &left, const QString &right, qsizetype startPos,
    bool include, bool wholeText, bool ignoreCase)
{
    // A startPos equal to the size passes this test; the search from there simply finds no left
    // marker.
    if (left.isEmpty() || right.isEmpty() || startPos > text.size())
        return notFound(text, wholeText);
    const Qt::CaseSensitivity cs = sensitivity(ignoreCase);
    const qsizetype leftAt = text.indexOf(left, startPos < 0 ? 0 : startPos, cs);
    if (leftAt < 0)
        return notFound(text, wholeText);
    const qsizetype innerAt = leftAt + left.size();
    // The right marker is searched only after the whole left marker, so one character never serves
    // as both: textBetween("[x]", "[", "]") gives "x".
    const qsizetype rightAt = text.indexOf(right, innerAt, cs);
    if (rightAt < 0)
        return notFound(text, wholeText);
    if (include)
        return text.mid(leftAt, rightAt + right.size() - leftAt);
    return text.mid(innerAt, rightAt - innerAt);
}

QString cutForDisplay(const QString &text, qsizetype max)
{
    if (max < 0)
        max = 0;
    if (text.size() <= max)
        return text;
    qsizetype keep = max;
    // Steps back one unit so a pair stays whole: with max 3, "ab" followed by a surrogate pair and
    // "c" keeps "ab" and appends U+2026.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

} // namespace vq
