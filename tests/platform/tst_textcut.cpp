/*
 * Data-driven Qt tests pin down the string-cutting helpers textBefore, textAfter, textBetween and
 * cutForDisplay from vq. Each *_data slot builds a table whose columns follow the helper's
 * parameter order and end with the expected result. The matching slot fetches one row and compares
 * the helper's output with it. The rows cover which match is used (first or last), whether the
 * separator is kept, the wholeText fallback, case folding, start positions, and cutting that never
 * splits a surrogate pair.
 */
#include "platform/TextCut.h"

#include <QTest>

using namespace vq;

class TestTextcut final : public QObject
{
    Q_OBJECT
private slots:
    // The columns follow the argument order of textBefore: text, separator, include flag,
    // wholeText flag, ignoreCase flag, then the expected result.
    void before_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<bool>("include");
        QTest::addColumn<bool>("wholeText");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("result");
        const QString label = QStringLiteral("2/7");
        const QString slash = QStringLiteral("/");
        // "2/7" cut before "/" gives "2", and with include (next row) the separator stays on the
        // piece, giving "2/".
        QTest::newRow("page label") << label << slash << false << false << false << QStringLiteral("2");
        QTest::newRow("include") << label << slash << true << false << false << QStringLiteral("2/");
        // Only the first separator counts: "a/b/c" gives "a", not "a/b".
        QTest::newRow("first of two")
            << QStringLiteral("a/b/c") << slash << false << false << false << QStringLiteral("a");
        // A separator at index 0 acts like a missing one. The result is empty even with include,
        // and with wholeText the whole text comes back, exactly as in the "missing, whole" row.
        QTest::newRow("at start") << QStringLiteral("/2/7") << slash << false << false << false << QString();
        QTest::newRow("at start, include")
            << QStringLiteral("/2/7") << slash << true << false << false << QString();
        QTest::newRow("at start, whole")
            << QStringLiteral("/2/7") << slash << false << true << false << QStringLiteral("/2/7");
        QTest::newRow("missing") << QStringLiteral("abc") << slash << false << false << false << QString();
        QTest::newRow("missing, whole")
            << QStringLiteral("abc") << slash << false << true << false << QStringLiteral("abc");
        // An empty separator returns the whole text even though wholeText is false. A separator
        // that is simply absent gives an empty result instead.
        QTest::newRow("empty sep") << QStringLiteral("abc") << QString() << false << false << false
                                   << QStringLiteral("abc");
        // Empty text gives an empty result.
        QTest::newRow("empty text") << QString() << slash << false << false << false << QString();
        QTest::newRow("multi-char sep") << QStringLiteral("a--b--c") << QStringLiteral("--") << false << false
                                        << false << QStringLiteral("a");
        // The comparison is case-sensitive by default, so "x" does not match "X". With ignoreCase
        // (next row) it matches at index 3, giving "abc".
        QTest::newRow("case kept") << QStringLiteral("abcXdef") << QStringLiteral("x") << false << false
                                   << false << QString();
        QTest::newRow("ignore case") << QStringLiteral("abcXdef") << QStringLiteral("x") << false << false
                                     << true << QStringLiteral("abc");
        // A non-ASCII full-width separator is matched like any other UTF-16 text.
        QTest::newRow("chinese") << QStringLiteral("余额：12.5元") << QStringLiteral("：") << false << false
                                 << false << QStringLiteral("余额");
    }
    void before()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(bool, include);
        QFETCH(bool, wholeText);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, result);
        // The helper is called with the row's values in table order.
        QCOMPARE(textBefore(text, sep, include, wholeText, ignoreCase), result);
    }

    // These columns match the before table, but they drive textAfter.
    void after_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<bool>("include");
        QTest::addColumn<bool>("wholeText");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("result");
        const QString slash = QStringLiteral("/");
        QTest::newRow("page label") << QStringLiteral("2/7") << slash << false << false << false
                                    << QStringLiteral("7");
        // textAfter cuts at the last separator: "a/b/c" gives "c", and with include (next row) the
        // separator leads the piece, giving "/c".
        QTest::newRow("two separators")
            << QStringLiteral("a/b/c") << slash << false << false << false << QStringLiteral("c");
        QTest::newRow("include") << QStringLiteral("a/b/c") << slash << true << false << false
                                 << QStringLiteral("/c");
        // A separator at the end leaves nothing after it. Unlike textBefore, a separator at index
        // 0 is an ordinary match, so "/abc" gives "abc".
        QTest::newRow("at end") << QStringLiteral("abc/") << slash << false << false << false << QString();
        QTest::newRow("at start") << QStringLiteral("/abc") << slash << false << false << false
                                  << QStringLiteral("abc");
        QTest::newRow("missing") << QStringLiteral("abc") << slash << false << false << false << QString();
        QTest::newRow("missing, whole")
            << QStringLiteral("abc") << slash << false << true << false << QStringLiteral("abc");
        // Empty text stays empty even with wholeText set.
        QTest::newRow("empty text") << QString() << slash << false << true << false << QString();
        QTest::newRow("empty sep") << QStringLiteral("abc") << QString() << false << false << false
                                   << QStringLiteral("abc");
        // In "aaab", "aa" matches at index 0 and at index 1. The result "b" means the overlapping
        // match at index 1 is used; the one at 0 would leave "ab".
        QTest::newRow("overlapping sep") << QStringLiteral("aaab") << QStringLiteral("aa") << false << false
                                         << false << QStringLiteral("b");
        // Case-sensitive, only "X" at index 1 matches, leaving "bxc". With ignoreCase the "x" at
        // index 3 is the last match, leaving "c".
        QTest::newRow("case kept") << QStringLiteral("aXbxc") << QStringLiteral("X") << false << false
                                   << false << QStringLiteral("bxc");
        QTest::newRow("ignore case") << QStringLiteral("aXbxc") << QStringLiteral("X") << false << false
                                     << true << QStringLiteral("c");
    }
    void after()
    {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(bool, include);
        QFETCH(bool, wholeText);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, result);
        QCOMPARE(textAfter(text, sep, include, wholeText, ignoreCase), result);
    }

    // startPos is a qsizetype column. The rows use -1 and 0 as the default start of the search.
    void between_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<qsizetype>("startPos");
        QTest::addColumn<bool>("include");
        QTest::addColumn<bool>("wholeText");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("result");
        // In "a[1]b[2]", "[" sits at indices 1 and 5 and "]" at 3 and 7.
        const QString text = QStringLiteral("a[1]b[2]");
        const QString open = QStringLiteral("[");
        const QString close = QStringLiteral("]");
        // With no start position the first pair gives "1", and include keeps both markers, giving
        // "[1]".
        QTest::newRow("first pair") << text << open << close << qsizetype(-1) << false << false << false
                                    << QStringLiteral("1");
        QTest::newRow("include") << text << open << close << qsizetype(-1) << true << false << false
                                 << QStringLiteral("[1]");
        QTest::newRow("start 0") << text << open << close << qsizetype(0) << false << false << false
                                 << QStringLiteral("1");
        // Starting at 2 skips the "[" at 1, so the "[" at 5 is found and "2" is returned. Starting
        // at 5 (next row) finds the marker at 5 itself, so the start index is included in the
        // search.
        QTest::newRow("start past first left")
            << text << open << close << qsizetype(2) << false << false << false << QStringLiteral("2");
        QTest::newRow("start on left marker")
            << text << open << close << qsizetype(5) << false << false << false << QStringLiteral("2");
        // No "[" exists at or after index 6, so the result is empty.
        QTest::newRow("start past last left")
            << text << open << close << qsizetype(6) << false << false << false << QString();
        // A start of 99, past the end, with wholeText returns the text unchanged.
        QTest::newRow("start past end, whole")
            << text << open << close << qsizetype(99) << false << true << false << text;
        QTest::newRow("left missing") << QStringLiteral("a1]") << open << close << qsizetype(-1) << false
                                      << false << false << QString();
        QTest::newRow("left missing, whole") << QStringLiteral("a1]") << open << close << qsizetype(-1)
                                             << false << true << false << QStringLiteral("a1]");
        QTest::newRow("right missing") << QStringLiteral("a[1") << open << close << qsizetype(-1) << false
                                       << false << false << QString();
        // In "]x[", the "]" before the "[" does not count, so the right marker is searched only
        // after the left one and nothing is found.
        QTest::newRow("right only before left") << QStringLiteral("]x[") << open << close << qsizetype(-1)
                                                << false << false << false << QString();
        // Both markers are found, so the empty content between them is returned. wholeText does
        // not replace an empty match with the text.
        QTest::newRow("empty between, whole") << QStringLiteral("x[]y") << open << close << qsizetype(-1)
                                              << false << true << false << QString();
        // An empty left marker gives an empty result, unlike the empty separator of textBefore and
        // textAfter, which returns the whole text.
        QTest::newRow("empty left marker")
            << text << QString() << close << qsizetype(-1) << false << false << false << QString();
        // The right search starts after the left marker, so with "|" on both sides "|a|b|" gives
        // "a" rather than an empty string.
        QTest::newRow("same marker both sides")
            << QStringLiteral("|a|b|") << QStringLiteral("|") << QStringLiteral("|") << qsizetype(-1) << false
            << false << false << QStringLiteral("a");
        // Multi-character markers find the first cell only, since the right marker is taken as the
        // first one after the left.
        QTest::newRow("multi-char markers")
            << QStringLiteral("<td>余额</td><td>5</td>") << QStringLiteral("<td>") << QStringLiteral("</td>")
            << qsizetype(-1) << false << false << false << QStringLiteral("余额");
        // "name=" does not match "NAME=" unless ignoreCase is set. With it set (next row) the
        // result is "bob".
        QTest::newRow("case kept") << QStringLiteral("NAME=bob;") << QStringLiteral("name=")
                                   << QStringLiteral(";") << qsizetype(-1) << false << false << false
                                   << QString();
        QTest::newRow("ignore case") << QStringLiteral("NAME=bob;") << QStringLiteral("name=")
                                     << QStringLiteral(";") << qsizetype(-1) << false << false << true
                                     << QStringLiteral("bob");
    }
    void between()
    {
        QFETCH(QString, text);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(qsizetype, startPos);
        QFETCH(bool, include);
        QFETCH(bool, wholeText);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, result);
        // startPos is passed between the markers and the flags, as in the table.
        QCOMPARE(textBetween(text, left, right, startPos, include, wholeText, ignoreCase), result);
    }
    // max counts UTF-16 units. Each result that is cut ends with the single-unit ell appended
    // after the kept part.
    void cutForDisplay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("max");
        QTest::addColumn<QString>("result");
        const QString ell(QChar(0x2026));
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two UTF-16 units
        QTest::newRow("short") << QStringLiteral("余额不足") << qsizetype(10) << QStringLiteral("余额不足");
        QTest::newRow("empty") << QString() << qsizetype(10) << QString();
        QTest::newRow("exact limit") << QStringLiteral("abcde") << qsizetype(5) << QStringLiteral("abcde");
        // "abcdef" with max 5 keeps five units and appends ell, so a cut result is max + 1 units
        // long.
        QTest::newRow("one over") << QStringLiteral("abcdef") << qsizetype(5) << QStringLiteral("abcde") + ell;
        QTest::newRow("far over") << QString(100000, QLatin1Char('x')) << qsizetype(4000)
                                  << QString(4000, QLatin1Char('x')) + ell;
        // "ab" + face + "c" is five units. A cut after 3 units would fall between the pair's two
        // halves, so the whole pair goes and "ab" + ell remains.
        QTest::newRow("pair inside the cut") << QStringLiteral("ab") + face + QStringLiteral("c") << qsizetype(3)
                                             << QStringLiteral("ab") + ell;
        // "ab" + face + "cd" is six units. Cutting after 4 ends just past the pair, so the pair is
        // kept in full.
        QTest::newRow("pair just before the cut")
            << QStringLiteral("ab") + face + QStringLiteral("cd") << qsizetype(4) << QStringLiteral("ab") + face + ell;
        // With max 1 no whole code point fits, so only ell is left. The zero row gives the same
        // result for plain letters.
        QTest::newRow("pair at the very start") << face + face << qsizetype(1) << ell;
        QTest::newRow("zero") << QStringLiteral("abc") << qsizetype(0) << ell;
    }
    void cutForDisplay()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, max);
        QFETCH(QString, result);
        // The free function is qualified with vq:: because the slot named cutForDisplay hides it
        // inside the class.
        QCOMPARE(vq::cutForDisplay(text, max), result);
    }

    // The one-argument overload uses kDisplayTextMax as its limit. A ten-million-unit input comes
    // back as that many units plus one ell.
    void cutForDisplayDefaultIsAFewThousand()
    {
        const QString huge(10 * 1000 * 1000, QLatin1Char('m'));
        const QString cut = vq::cutForDisplay(huge);
        QCOMPARE(cut.size(), kDisplayTextMax + 1);
        QVERIFY(cut.endsWith(QChar(0x2026)));
    }
};

QTEST_GUILESS_MAIN(TestTextcut)
#include "tst_textcut.moc"
