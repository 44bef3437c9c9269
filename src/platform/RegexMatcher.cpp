#include "platform/RegexMatcher.h"

#include <QStringList>
#include <algorithm>

namespace vq {

namespace {

// "." of ECMAScript: anything but its four line terminators \n, \r, U+2028, U+2029.
const QLatin1String anyButTerminator("[^\\n\\r\\x{2028}\\x{2029}]");
// Lookarounds instead of PCRE's "^"/"$": PCRE's idea of a line break depends on how the
// library was built and treats \r\n as one break; ECMAScript's does neither.
const QLatin1String lineStart("(?<![^\\n\\r\\x{2028}\\x{2029}])");
const QLatin1String lineEnd("(?![^\\n\\r\\x{2028}\\x{2029}])");

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Value of exactly four hex digits at pattern[at], or -1.
int fourHex(const QString &pattern, qsizetype at)
{
    if (at + 4 > pattern.size())
        return -1;
    int value = 0;
    for (qsizetype k = at; k < at + 4; ++k) {
        const int digit = hexValue(pattern[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

QString hexEscape(uint codePoint)
{
    return QLatin1String("\\x{") + QString::number(codePoint, 16) + QLatin1Char('}');
}

// PCRE2 has no "\u"; turns "\uXXXX" (a surrogate pair written as two of them included) and
// "\u{X...}" into "\x{...}". i points at the backslash; returns how many characters it used,
// or 0 when the escape is not one of those.
qsizetype translateUnicodeEscape(const QString &pattern, qsizetype i, QString &out)
{
    if (pattern.mid(i + 2, 1) == QLatin1String("{")) {
        const qsizetype close = pattern.indexOf(QLatin1Char('}'), i + 3);
        if (close < 0 || close == i + 3)
            return 0;
        for (qsizetype k = i + 3; k < close; ++k) {
            if (hexValue(pattern[k]) < 0)
                return 0;
        }
        out += QLatin1String("\\x{");
        out += QStringView(pattern).sliced(i + 3, close - i - 3);
        out += QLatin1Char('}');
        return close + 1 - i;
    }
    const int unit = fourHex(pattern, i + 2);
    if (unit < 0)
        return 0;
    if (QChar::isHighSurrogate(char16_t(unit)) && pattern.mid(i + 6, 2) == QLatin1String("\\u")) {
        const int low = fourHex(pattern, i + 8);
        if (low >= 0 && QChar::isLowSurrogate(char16_t(low))) {
            out += hexEscape(QChar::surrogateToUcs4(char16_t(unit), char16_t(low)));
            return 12;
        }
    }
    out += hexEscape(uint(unit));
    return 6;
}

// ECMAScript pattern -> PCRE2 pattern with the same capture groups.
QString toPcre(const QString &pattern, bool multiLine)
{
    QString out;
    out.reserve(pattern.size() * 2);
    bool inClass = false;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= pattern.size()) {
                out += c; // a trailing backslash is an error in both dialects
                break;
            }
            if (pattern[i + 1] == QLatin1Char('u')) {
                const qsizetype used = translateUnicodeEscape(pattern, i, out);
                if (used == 0) {
                    out += QLatin1Char('u'); // ECMAScript's identity escape
                    i += 2;
                } else {
                    i += used;
                }
                continue;
            }
            out += c;
            out += pattern[i + 1];
            i += 2;
            continue;
        }
        if (inClass) {
            if (c == QLatin1Char(']'))
                inClass = false;
            // A "[" in a class is a plain character in ECMAScript but may start "[:alpha:]" in PCRE.
            out += c == QLatin1Char('[') ? QStringLiteral("\\[") : QString(c);
            ++i;
            continue;
        }
        if (c == QLatin1Char('[')) {
            // ECMAScript's "[]" never matches and "[^]" matches anything; in PCRE a "]" right
            // after the opening bracket would be taken as a member of the class instead.
            if (pattern.mid(i, 2) == QLatin1String("[]")) {
                out += QLatin1String("(?!)");
                i += 2;
                continue;
            }
            if (pattern.mid(i, 3) == QLatin1String("[^]")) {
                out += QLatin1String("[\\s\\S]");
                i += 3;
                continue;
            }
            inClass = true;
            out += c;
            ++i;
            if (pattern.mid(i, 1) == QLatin1String("^")) {
                out += pattern[i];
                ++i;
            }
            continue;
        }
        if (c == QLatin1Char('.'))
            out += anyButTerminator;
        else if (c == QLatin1Char('^'))
            out += multiLine ? lineStart : QLatin1String("\\A");
        else if (c == QLatin1Char('$'))
            out += multiLine ? lineEnd : QLatin1String("\\z");
        else
            out += c;
        ++i;
    }
    return out;
}

// Index just past the character at index at (a surrogate pair counts as one character).
qsizetype nextCharacter(const QString &text, qsizetype at)
{
    if (at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())
        return at + 2;
    return at + 1;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

bool RegexMatcher::compileAndMatch(const QString &pattern, const QString &input, bool caseSensitive,
    bool multiLine, bool global, bool quoteMarker)
{
    m_pattern = pattern;
    if (quoteMarker)
        m_pattern.replace(QStringLiteral("#引号"), QStringLiteral("\""));
    m_input = input;
    m_matches.clear();

    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (!caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    m_regex = QRegularExpression(toPcre(m_pattern, multiLine), options);
    m_valid = m_regex.isValid();
    if (!m_valid)
        return false;

    qsizetype offset = 0;
    while (offset <= m_input.size()) {
        QRegularExpressionMatch match = m_regex.match(m_input, offset);
        if (!match.hasMatch())
            break;
        const qsizetype start = match.capturedStart(0);
        const qsizetype end = match.capturedEnd(0);
        m_matches.append(std::move(match));
        if (!global)
            break;
        offset = end > start ? end : nextCharacter(m_input, end);
    }
    return true;
}

int RegexMatcher::matchCount() const
{
    return int(m_matches.size());
}

QString RegexMatcher::matchText(int i, int *position) const
{
    if (position)
        *position = -1;
    if (i < 1 || i > m_matches.size())
        return {};
    const QRegularExpressionMatch &match = m_matches[i - 1];
    if (position)
        *position = int(match.capturedStart(0));
    return match.captured(0);
}

QString RegexMatcher::subMatch(int i, int j) const
{
    if (i < 1 || i > m_matches.size() || j < 1 || j > m_regex.captureCount())
        return {};
    return m_matches[i - 1].captured(j);
}

int RegexMatcher::subMatchCount() const
{
    return m_matches.isEmpty() ? 0 : m_regex.captureCount();
}

QString RegexMatcher::replace(const QString &replacement) const
{
    if (!m_valid)
        return {};
    QString out;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch &match : m_matches) {
        out += QStringView(m_input).sliced(copied, match.capturedStart(0) - copied);
        out += expand(replacement, match);
        copied = match.capturedEnd(0);
    }
    out += QStringView(m_input).sliced(copied);
    return out;
}

QString RegexMatcher::expand(const QString &replacement, const QRegularExpressionMatch &match) const
{
    const int groups = m_regex.captureCount();
    QString out;
    qsizetype i = 0;
    while (i < replacement.size()) {
        const QChar c = replacement[i];
        if (c != QLatin1Char('$') || i + 1 >= replacement.size()) {
            out += c;
            ++i;
            continue;
        }
        const QChar next = replacement[i + 1];
        if (next == QLatin1Char('$')) {
            out += QLatin1Char('$');
            i += 2;
        } else if (next == QLatin1Char('&')) {
            out += match.captured(0);
            i += 2;
        } else if (next == QLatin1Char('`')) {
            out += QStringView(m_input).first(match.capturedStart(0));
            i += 2;
        } else if (next == QLatin1Char('\'')) {
            out += QStringView(m_input).sliced(match.capturedEnd(0));
            i += 2;
        } else if (isAsciiDigit(next)) {
            // Two digits when they name a group, else one digit; "$0" and unknown groups stay.
            const int one = next.digitValue();
            const bool hasSecond = i + 2 < replacement.size() && isAsciiDigit(replacement[i + 2]);
            const int two = hasSecond ? one * 10 + replacement[i + 2].digitValue() : 0;
            if (hasSecond && two >= 1 && two <= groups) {
                out += match.captured(two);
                i += 3;
            } else if (one >= 1 && one <= groups) {
                out += match.captured(one);
                i += 2;
            } else {
                out += c;
                ++i;
            }
        } else if (next == QLatin1Char('<')) {
            const qsizetype close = replacement.indexOf(QLatin1Char('>'), i + 2);
            const QStringList names = m_regex.namedCaptureGroups();
            const bool named = std::any_of(
                names.cbegin(), names.cend(), [](const QString &name) { return !name.isEmpty(); });
            if (!named || close < 0) {
                out += c;
                ++i;
            } else {
                out += match.captured(replacement.mid(i + 2, close - i - 2));
                i = close + 1;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace vq
