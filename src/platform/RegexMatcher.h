#pragma once

#include <QList>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>

namespace vq {

// One pattern in ECMAScript syntax, its last input text and the matches found in it.
//
// PCRE2 (through QRegularExpression) does the matching. The pattern is rewritten first so
// that ".", "^" and "$" behave as in ECMAScript whatever newline convention PCRE2 was built
// with: "." matches anything but \n, \r, U+2028 and U+2029; with multiLine "^"/"$" match at
// the start/end of the input and next to any of those four terminators (also between \r
// and \n); without multiLine they match only at the very start/end of the input (no match
// before a final newline). "\uXXXX" and "\u{X...}" escapes are accepted.
//
// In global mode matching goes on from the end of each match; after an empty match it goes
// on one character further, so an empty match cannot repeat forever.
class RegexMatcher final
{
public:
    // Every "#引号" in pattern becomes a double quote first when quoteMarker is set.
    // Returns whether the pattern compiled, whether or not anything matched. A pattern that
    // does not compile leaves no matches, and every read gives the empty text.
    bool compileAndMatch(const QString &pattern, const QString &input, bool caseSensitive = false,
        bool multiLine = true, bool global = true, bool quoteMarker = false);

    int matchCount() const;
    // The i-th match (from 1). position, when given, receives its index in the input (from
    // 0), or -1 when there is no such match.
    QString matchText(int i, int *position = nullptr) const;
    // Capture group j (from 1) of match i (from 1); a group that took no part gives empty.
    QString subMatch(int i, int j) const;
    // Capture groups of the pattern when there is at least one match, otherwise 0.
    int subMatchCount() const;
    // The input with every match (only the first when global is off) replaced. The
    // replacement uses ECMAScript syntax: $$ a dollar, $& the match, $` the text before it,
    // $' the text after it, $1..$99 a group, $<name> a named group. A "$" that starts none
    // of these stays as it is. Nothing matched: the input unchanged. Bad pattern: empty.
    QString replace(const QString &replacement) const;
    // The pattern as compiled (after the quote marker was replaced).
    QString pattern() const { return m_pattern; }

private:
    QString expand(const QString &replacement, const QRegularExpressionMatch &match) const;

    QString m_pattern;
    QString m_input;
    QRegularExpression m_regex;
    bool m_valid = false;
    QList<QRegularExpressionMatch> m_matches;
};

} // namespace vq
