#pragma once

#include <QString>

// Cutting replies and labels apart by marker texts. Positions are QString indices (UTF-16
// code units), counted from 0. None of these fail: a missing marker gives the empty text,
// or the whole text when wholeText is set.
namespace vq {

// The text before the first occurrence of sep (with sep when include is set). When sep does
// not occur, or its first occurrence is at the very start of the text, the result is empty
// (the whole text when wholeText is set). An empty sep returns the whole text.
QString textBefore(const QString &text, const QString &sep, bool include = false, bool wholeText = false,
    bool ignoreCase = false);

// The text after the last occurrence of sep (with sep when include is set). When sep does
// not occur the result is empty (the whole text when wholeText is set). An empty text or an
// empty sep returns the text unchanged.
QString textAfter(const QString &text, const QString &sep, bool include = false, bool wholeText = false,
    bool ignoreCase = false);

// The text between the first left marker found at or after index startPos (0-based; a
// negative startPos searches from the start of the text) and the first right marker after
// that left marker. include keeps both markers in the result. When a marker is missing or
// empty, or startPos lies past the end of the text, the result is empty (the whole text
// when wholeText is set).
QString textBetween(const QString &text, const QString &left, const QString &right, qsizetype startPos = -1,
    bool include = false, bool wholeText = false, bool ignoreCase = false);

// Platform text bound for a message box, balloon, label or log line: a reply can carry
// megabytes, and a widget laying out that much freezes the window. Text up to max UTF-16
// units comes back unchanged; longer text keeps its first max units (one fewer when the cut
// would split a surrogate pair) followed by "…".
inline constexpr qsizetype kDisplayTextMax = 4000;
// For one-line places: window titles, status bar parts, balance labels.
inline constexpr qsizetype kLineTextMax = 200;
QString cutForDisplay(const QString &text, qsizetype max = kDisplayTextMax);

} // namespace vq
