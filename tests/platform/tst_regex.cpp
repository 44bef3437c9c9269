/*
 * Tests RegexMatcher, which compiles a pattern under ECMAScript-style line and escape rules, runs
 * it over an input and keeps the matches for later reads. compileAndMatch takes the pattern, the
 * input and flags for case sensitivity, multi-line, global and quote-marker rewriting, and returns
 * false on a pattern it cannot compile. matchCount, matchText, subMatch, subMatchCount, pattern
 * and replace then read that stored result, with match and group indices starting at 1. The data
 * rows pin down line breaks, empty matches and escapes. The other slots check out-of-range reads,
 * replacement syntax, and that a failed compile clears every earlier match.
 */
#include "platform/RegexMatcher.h"

#include <QTest>

using namespace vq;

namespace {

// Collects the stored matches in order from index 1 and records each one's position. The position
// starts at -2, so a position matchText never wrote would not equal any expected value.
QStringList allMatches(const RegexMatcher &matcher, QList<int> *positions)
{
    QStringList texts;
    for (int i = 1; i <= matcher.matchCount(); ++i) {
        int position = -2;
        texts << matcher.matchText(i, &position);
        positions->append(position);
    }
    return texts;
}

} // namespace

class TestRegex final : public QObject
{
    Q_OBJECT
private slots:
    void matches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<bool>("global");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("positions");

        // One or more digits, written without "+".
        const QString digits = QStringLiteral("[0-9][0-9]{0,}");
        // Positions count UTF-16 units, so "123456" after six Chinese characters starts at 6, and
        // the lone "5" after the full-width comma starts at 13.
        QTest::newRow("code digits") << digits << QStringLiteral("您的验证码是123456，5分钟内有效") << false
                                     << true << true
                                     << QStringList{QStringLiteral("123456"), QStringLiteral("5")}
                                     << QList<int>{6, 13};
        // With global off only the first match is kept, so "22" is never reported.
        QTest::newRow("first only") << digits << QStringLiteral("a1b22") << false << true << false
                                    << QStringList{QStringLiteral("1")} << QList<int>{1};
        QTest::newRow("no match") << digits << QStringLiteral("abc") << false << true << true << QStringList()
                                  << QList<int>();
        // The flag order is case-sensitive, multi-line, global. With the first flag false, "abc"
        // matches "ABC".
        QTest::newRow("ignore case by default")
            << QStringLiteral("abc") << QStringLiteral("xABC") << false << true << true
            << QStringList{QStringLiteral("ABC")} << QList<int>{1};
        QTest::newRow("case sensitive") << QStringLiteral("abc") << QStringLiteral("xABC") << true << true
                                        << true << QStringList() << QList<int>();

        // ECMAScript's "." stops at \r, \n, U+2028 and U+2029 (PCRE's may not stop at \r).
        QTest::newRow("dot stops at CR") << QStringLiteral("a.b") << QStringLiteral("a\rb") << false << true
                                         << true << QStringList() << QList<int>();
        QTest::newRow("dot stops at U+2028") << QStringLiteral("a.b") << QStringLiteral("a\u2028b") << false
                                             << true << true << QStringList() << QList<int>();
        // \v and U+0085 are not line terminators under these rules, so "." matches both and the
        // whole input is one match.
        QTest::newRow("dot takes other controls")
            << QStringLiteral("a.b.c") << QStringLiteral("a\vb\u0085c") << false << true << true
            << QStringList{QStringLiteral("a\vb\u0085c")} << QList<int>{0};
        // With multi-line on, a lone \r ends a line for both "^" and "$", splitting "ab\rcd" into
        // matches at 0 and 3.
        QTest::newRow("lines end at CR")
            << QStringLiteral("^.+$") << QStringLiteral("ab\rcd") << false << true << true
            << QStringList{QStringLiteral("ab"), QStringLiteral("cd")} << QList<int>{0, 3};

        // The pattern that trims one leading CR or one trailing LF of a line.
        const QString edges = QStringLiteral("(?:^\\r|\\n$)");
        // The \n at 1 is followed by text and the \r at 5 follows text, so only the outer \r at 0
        // and \n at 6 match.
        QTest::newRow("edges, CRLF text")
            << edges << QStringLiteral("\r\nabc\r\n") << false << true << true
            << QStringList{QStringLiteral("\r"), QStringLiteral("\n")} << QList<int>{0, 6};
        // "^" matches after the \n and "$" before the \r of a break, as in ECMAScript.
        QTest::newRow("edges, blank line")
            << edges << QStringLiteral("abc\r\n\r\ndef") << false << true << true
            << QStringList{QStringLiteral("\n"), QStringLiteral("\r")} << QList<int>{4, 5};
        // Without multi-line, "^" and "$" see only the two ends of the input, so only the final \n
        // at 4 matches.
        QTest::newRow("edges, single line") << edges << QStringLiteral("a\n\rb\n") << false << false << true
                                            << QStringList{QStringLiteral("\n")} << QList<int>{4};
        // With multi-line, the \n at 1 sits right before the \r break and the \r at 2 right after
        // the \n break, so both match as well.
        QTest::newRow("edges, multi-line")
            << edges << QStringLiteral("a\n\rb\n") << false << true << true
            << QStringList{QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\n")}
            << QList<int>{1, 2, 4};
        // Without multi-line "$" is the very end, not also before a final newline.
        QTest::newRow("end, single line") << QStringLiteral("c$") << QStringLiteral("abc\n") << false << false
                                          << true << QStringList() << QList<int>();
        // With multi-line, "$" also matches before the \n, so "c" at 2 is found.
        QTest::newRow("end, multi-line") << QStringLiteral("c$") << QStringLiteral("abc\n") << false << true
                                         << true << QStringList{QStringLiteral("c")} << QList<int>{2};
        // U+2029 is a line terminator, so "^" matches right after it at position 2.
        QTest::newRow("start after U+2029")
            << QStringLiteral("^b") << QStringLiteral("a\u2029b") << false << true << true
            << QStringList{QStringLiteral("b")} << QList<int>{2};

        // Empty matches move on by one character, a surrogate pair counting as one.
        QTest::newRow("empty matches")
            << QStringLiteral("x*") << QStringLiteral("ab") << false << true << true
            << QStringList{QString(), QString(), QString()} << QList<int>{0, 1, 2};
        // A non-empty match does not block an empty one where it ends. "12" ends at 3, so an empty
        // match follows at 3 and another at the end, 4.
        QTest::newRow("empty then digits")
            << QStringLiteral("\\d*") << QStringLiteral("a12b") << false << true << true
            << QStringList{QString(), QStringLiteral("12"), QString(), QString()} << QList<int>{0, 1, 3, 4};
        // The emoji is one surrogate pair, so after the empty match at 0 the search jumps to 2,
        // never stopping between the halves.
        QTest::newRow("empty over emoji") << QStringLiteral("x*") << QStringLiteral("😀") << false << true
                                          << true << QStringList{QString(), QString()} << QList<int>{0, 2};

        // The two escapes match the third and fourth characters of the input, found at position 2.
        QTest::newRow("\\u escape") << QStringLiteral("\\u9A8C\\u8BC1") << QStringLiteral("短信验证码")
                                    << false << true << true << QStringList{QStringLiteral("验证")}
                                    << QList<int>{2};
        QTest::newRow("\\u pair") << QStringLiteral("\\uD83D\\uDE00") << QStringLiteral("a😀") << false << true
                                  << true << QStringList{QStringLiteral("😀")} << QList<int>{1};
        // "[^]" is an empty negated class, matching any one character including \n.
        QTest::newRow("[^] takes newlines")
            << QStringLiteral("a[^]b") << QStringLiteral("a\nb") << false << true << true
            << QStringList{QStringLiteral("a\nb")} << QList<int>{0};
        // "[]" is an empty class that matches nothing, so the pattern compiles but never matches.
        QTest::newRow("[] never matches") << QStringLiteral("a[]") << QStringLiteral("a") << false << true
                                          << true << QStringList() << QList<int>();
        // Inside a class, ".", a "^" that is not first, and "$" are plain characters.
        QTest::newRow("dot in class is literal")
            << QStringLiteral("[.^$]+") << QStringLiteral("a.^$b") << false << true << true
            << QStringList{QStringLiteral(".^$")} << QList<int>{1};
    }
    // Every row must compile, and texts and positions are compared in match order.
    void matches()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, input);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, multiLine);
        QFETCH(bool, global);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, positions);
        RegexMatcher matcher;
        QVERIFY(matcher.compileAndMatch(pattern, input, caseSensitive, multiLine, global));
        QList<int> found;
        QCOMPARE(allMatches(matcher, &found), texts);
        QCOMPARE(found, positions);
    }

    // The five lazy groups take the first five comma-separated fields, and the last greedy group
    // takes the rest, commas included. A group index past the count reads as empty.
    void sixFieldLine()
    {
        RegexMatcher matcher;
        const QString line
            = QStringLiteral("1,13800138000,2024-05-01 12:00:00,10690,0,【某站】验证码1234,请勿泄露,谢谢");
        QVERIFY(matcher.compileAndMatch(
            QStringLiteral("(.*?),(.*?),(.*?),(.*?),(.*?),(.*)"), line, false, true, false));
        QCOMPARE(matcher.matchCount(), 1);
        QCOMPARE(matcher.subMatchCount(), 6);
        const QStringList fields{QStringLiteral("1"), QStringLiteral("13800138000"),
            QStringLiteral("2024-05-01 12:00:00"), QStringLiteral("10690"), QStringLiteral("0"),
            QStringLiteral("【某站】验证码1234,请勿泄露,谢谢")};
        for (int j = 1; j <= 6; ++j)
            QCOMPARE(matcher.subMatch(1, j), fields[j - 1]);
        QCOMPARE(matcher.subMatch(1, 7), QString());
    }

    // Each line of a CRLF text is its own match; the last group ends before the \r.
    void sixFieldLinesWithCrLf()
    {
        RegexMatcher matcher;
        // Called with only pattern and input, the matcher still finds one match per line. "."
        // stops at \r, so the sixth group ends before it, and line one's extra field stays in
        // group 6 as "f,g".
        QVERIFY(matcher.compileAndMatch(QStringLiteral("(.*?),(.*?),(.*?),(.*?),(.*?),(.*)"),
            QStringLiteral("a,b,c,d,e,f,g\r\nh,i,j,k,l,m")));
        QCOMPARE(matcher.matchCount(), 2);
        QCOMPARE(matcher.subMatch(1, 6), QStringLiteral("f,g"));
        QCOMPARE(matcher.subMatch(2, 1), QStringLiteral("h"));
        QCOMPARE(matcher.subMatch(2, 6), QStringLiteral("m"));
    }

    // A group that took no part in the match reads as an empty string, while subMatchCount still
    // counts both groups.
    void unmatchedGroup()
    {
        RegexMatcher matcher;
        QVERIFY(matcher.compileAndMatch(QStringLiteral("(a)|(b)"), QStringLiteral("b")));
        QCOMPARE(matcher.subMatchCount(), 2);
        QCOMPARE(matcher.subMatch(1, 1), QString());
        QCOMPARE(matcher.subMatch(1, 2), QStringLiteral("b"));
    }

    // Index 0 and indices past matchCount return empty text and set the position to -1. Group 0
    // reads as empty here rather than as the whole match. A run with no match leaves subMatchCount
    // at 0.
    void readsOutOfRange()
    {
        RegexMatcher matcher;
        QVERIFY(matcher.compileAndMatch(QStringLiteral("(\\d)"), QStringLiteral("a1")));
        int position = 7;
        QCOMPARE(matcher.matchText(0, &position), QString());
        QCOMPARE(position, -1);
        QCOMPARE(matcher.matchText(2), QString());
        QCOMPARE(matcher.subMatch(1, 0), QString());
        QCOMPARE(matcher.subMatch(2, 1), QString());
        QVERIFY(matcher.compileAndMatch(QStringLiteral("(\\d)"), QStringLiteral("abc")));
        QCOMPARE(matcher.subMatchCount(), 0);
    }

    // With the sixth argument true, each "#引号" in the pattern becomes a double quote before
    // compiling. With it false, the marker is matched literally, nothing is found, and pattern()
    // returns the text unchanged.
    void quoteMarker()
    {
        const QString pattern = QStringLiteral("code=#引号(\\d+)#引号");
        const QString input = QStringLiteral("{\"code=\"4321\"}");
        RegexMatcher matcher;
        QVERIFY(matcher.compileAndMatch(pattern, input, false, true, true, false));
        QCOMPARE(matcher.matchCount(), 0);
        QCOMPARE(matcher.pattern(), pattern);
        QVERIFY(matcher.compileAndMatch(pattern, input, false, true, true, true));
        QCOMPARE(matcher.subMatch(1, 1), QStringLiteral("4321"));
        QCOMPARE(matcher.pattern(), QStringLiteral("code=\"(\\d+)\""));
    }

    void badPattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("open group") << QStringLiteral("(abc");
        QTest::newRow("open class") << QStringLiteral("[abc");
        QTest::newRow("nothing to repeat") << QStringLiteral("*a");
        QTest::newRow("trailing backslash") << QStringLiteral("a\\");
    }
    // After a failed compile every reader returns its empty value, and replace gives an empty
    // string rather than the input. pattern() still returns the rejected text.
    void badPattern()
    {
        QFETCH(QString, pattern);
        RegexMatcher matcher;
        // A good pattern first, so stale matches would show.
        QVERIFY(matcher.compileAndMatch(QStringLiteral("(a)"), QStringLiteral("aaa")));
        QVERIFY(!matcher.compileAndMatch(pattern, QStringLiteral("abc aaa")));
        QCOMPARE(matcher.matchCount(), 0);
        int position = 7;
        QCOMPARE(matcher.matchText(1, &position), QString());
        QCOMPARE(position, -1);
        QCOMPARE(matcher.subMatch(1, 1), QString());
        QCOMPARE(matcher.subMatchCount(), 0);
        QCOMPARE(matcher.replace(QStringLiteral("x")), QString());
        QCOMPARE(matcher.pattern(), pattern);
    }

    // The replacement syntax follows ECMAScript. $n is a group, $& the whole match, $$ a dollar
    // sign, $` the text before the match and $' the text after it. $<name> is a named group.
    void replace_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("global");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("result");
        const QString pair = QStringLiteral("(\\w+)@(\\w+)");
        const QString input = QStringLiteral("a@b c@d");
        QTest::newRow("groups") << pair << input << true << QStringLiteral("$2@$1")
                                << QStringLiteral("b@a d@c");
        QTest::newRow("first only") << pair << input << false << QStringLiteral("$2@$1")
                                    << QStringLiteral("b@a c@d");
        QTest::newRow("whole match") << pair << input << true << QStringLiteral("[$&]")
                                     << QStringLiteral("[a@b] [c@d]");
        // "$$1" yields a literal "$" then "1", and with global off only "a@b" is replaced.
        QTest::newRow("dollar") << pair << input << false << QStringLiteral("$$1")
                                << QStringLiteral("$1 c@d");
        // The text before the single "-" is "ab" and after it is "cd", so "<$`|$'>" expands to
        // "<ab|cd>" between them.
        QTest::newRow("before and after") << QStringLiteral("-") << QStringLiteral("ab-cd") << true
                                          << QStringLiteral("<$`|$'>") << QStringLiteral("ab<ab|cd>cd");
        // $3 names a group the pattern does not have and $0 is not a group reference, so both are
        // copied as written.
        QTest::newRow("unknown group stays")
            << pair << input << false << QStringLiteral("$3$0") << QStringLiteral("$3$0 c@d");
        // With only one group, "$10" is read as $1 followed by "0", giving "a0".
        QTest::newRow("one digit of two") << QStringLiteral("(a)") << QStringLiteral("a") << true
                                          << QStringLiteral("$10") << QStringLiteral("a0");
        QTest::newRow("named group") << QStringLiteral("(?<code>\\d+)") << QStringLiteral("x12") << true
                                     << QStringLiteral("<$<code>>") << QStringLiteral("x<12>");
        // When the pattern has no named groups, "$<a>" is kept as literal text.
        QTest::newRow("no names, literal") << QStringLiteral("(\\d+)") << QStringLiteral("x12") << true
                                           << QStringLiteral("$<a>") << QStringLiteral("x$<a>");
        QTest::newRow("unmatched group empty") << QStringLiteral("(a)|(b)") << QStringLiteral("b") << true
                                               << QStringLiteral("[$1]") << QStringLiteral("[]");
        // A "$" with nothing after it is copied as is.
        QTest::newRow("lone dollar at end") << QStringLiteral("b") << QStringLiteral("abc") << true
                                            << QStringLiteral("$") << QStringLiteral("a$c");
        QTest::newRow("no match keeps input") << QStringLiteral("z") << QStringLiteral("abc") << true
                                              << QStringLiteral("y") << QStringLiteral("abc");
        // Each empty match before, between and after the three letters becomes a "-", four in all.
        QTest::newRow("empty matches") << QStringLiteral("x*") << QStringLiteral("abc") << true
                                       << QStringLiteral("-") << QStringLiteral("-a-b-c-");
        // Removing the two edge matches found in "edges, CRLF text" leaves "\nabc\r".
        QTest::newRow("trim line edges") << QStringLiteral("(?:^\\r|\\n$)") << QStringLiteral("\r\nabc\r\n")
                                         << true << QString() << QStringLiteral("\nabc\r");
    }
    // Every row compiles case-insensitive and multi-line, and varies only whether all matches or
    // just the first are replaced.
    void replace()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, input);
        QFETCH(bool, global);
        QFETCH(QString, replacement);
        QFETCH(QString, result);
        RegexMatcher matcher;
        QVERIFY(matcher.compileAndMatch(pattern, input, false, true, global));
        QCOMPARE(matcher.replace(replacement), result);
    }
};

QTEST_GUILESS_MAIN(TestRegex)
#include "tst_regex.moc"
