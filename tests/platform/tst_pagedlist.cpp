/*
 * Tests the vq paging helpers. totalPages turns a record count and a page-size string into a page
 * count, and pageLabel and parsePageLabel convert between page numbers and "current/total" text.
 * nextPage and previousPage read such a label and decide whether to load another page or report an
 * edge. Data slots feed QTest rows into one shared check each. walkThroughList chains all the
 * helpers the way a caller would, so a change to any one's edge behaviour shows up there too.
 */
#include "platform/PagedList.h"

#include <QTest>
#include <limits>

using namespace vq;

class TestPagedlist final : public QObject
{
    Q_OBJECT
private slots:
    // Counts round up, so 57 at 10 gives 6 and 50 gives exactly 5. A page size that is not a whole
    // positive number after trimming blanks gives 0 pages, and so does a count at or below zero.
    void totalPages_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<int>("pages");
        const QString ten = QStringLiteral("10");
        QTest::newRow("57 at 10") << qint64(57) << ten << 6;
        QTest::newRow("50 at 10") << qint64(50) << ten << 5;
        QTest::newRow("7 at 10") << qint64(7) << ten << 1;
        QTest::newRow("0 at 10") << qint64(0) << ten << 0;
        QTest::newRow("1 at 10") << qint64(1) << ten << 1;
        QTest::newRow("30 at 10") << qint64(30) << ten << 3;
        QTest::newRow("blanks around size") << qint64(57) << QStringLiteral(" 10 ") << 6;
        QTest::newRow("negative count") << qint64(-5) << ten << 0;
        QTest::newRow("size 0") << qint64(57) << QStringLiteral("0") << 0;
        QTest::newRow("negative size") << qint64(57) << QStringLiteral("-10") << 0;
        QTest::newRow("empty size") << qint64(57) << QString() << 0;
        QTest::newRow("text size") << qint64(57) << QStringLiteral("ten") << 0;
        QTest::newRow("size with junk") << qint64(57) << QStringLiteral("10条") << 0;
        // With a page size of 1 the page count would be the qint64 maximum, which does not fit in
        // an int, so the result is expected to stop at the int maximum.
        QTest::newRow("huge count clamps")
            << std::numeric_limits<qint64>::max() << QStringLiteral("1") << std::numeric_limits<int>::max();
    }
    void totalPages()
    {
        QFETCH(qint64, count);
        QFETCH(QString, pageSize);
        QFETCH(int, pages);
        QCOMPARE(vq::totalPages(count, pageSize), pages);
    }

    // Only the first and last slash matter, so "1/2/3" reads as 1 of 3. A side that is missing or
    // not a number reads as 0 while the other side is kept.
    void parseLabel_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("total");
        QTest::newRow("2/7") << QStringLiteral("2/7") << 2 << 7;
        QTest::newRow("0/0") << QStringLiteral("0/0") << 0 << 0;
        QTest::newRow("many digits") << QStringLiteral("12/345") << 12 << 345;
        QTest::newRow("empty") << QString() << 0 << 0;
        QTest::newRow("no slash") << QStringLiteral("5") << 0 << 0;
        QTest::newRow("current missing") << QStringLiteral("/7") << 0 << 7;
        QTest::newRow("total missing") << QStringLiteral("2/") << 2 << 0;
        QTest::newRow("unreadable") << QStringLiteral("x/y") << 0 << 0;
        QTest::newRow("first and last slash") << QStringLiteral("1/2/3") << 1 << 3;
    }
    void parseLabel()
    {
        QFETCH(QString, label);
        QFETCH(int, current);
        QFETCH(int, total);
        const PageLabel page = parsePageLabel(label);
        QCOMPARE(page.current, current);
        QCOMPARE(page.total, total);
    }

    void label()
    {
        QCOMPARE(pageLabel(2, 7), QStringLiteral("2/7"));
        QCOMPARE(pageLabel(0, 0), QStringLiteral("0/0"));
    }

    // When the step is not Load, the page stays at the parsed current value; for example "5/3"
    // going forward gives AtEnd with page 5.
    void steps_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<PageStep>("step");
        QTest::addColumn<int>("page");
        QTest::newRow("next from 1/3") << QStringLiteral("1/3") << true << PageStep::Load << 2;
        QTest::newRow("next from 2/3") << QStringLiteral("2/3") << true << PageStep::Load << 3;
        QTest::newRow("next at 3/3") << QStringLiteral("3/3") << true << PageStep::AtEnd << 3;
        QTest::newRow("next past total") << QStringLiteral("5/3") << true << PageStep::AtEnd << 5;
        QTest::newRow("next at 0/0") << QStringLiteral("0/0") << true << PageStep::AtEnd << 0;
        // A total of 0 counts as no pages, so going forward stops even though the current page is
        // 1.
        QTest::newRow("next, no count") << QStringLiteral("1/0") << true << PageStep::AtEnd << 1;
        QTest::newRow("next, empty label") << QString() << true << PageStep::AtEnd << 0;
        // "/3" parses as page 0 of 3, so forward gives page 1 and a load is still allowed.
        QTest::newRow("next, broken label") << QStringLiteral("/3") << true << PageStep::Load << 1;
        QTest::newRow("previous at 1/3") << QStringLiteral("1/3") << false << PageStep::AtStart << 1;
        QTest::newRow("previous from 3/3") << QStringLiteral("3/3") << false << PageStep::Load << 2;
        QTest::newRow("previous from 2/7") << QStringLiteral("2/7") << false << PageStep::Load << 1;
        // Going back stops whenever the current page is 1 or below, including a label that parses
        // as 0.
        QTest::newRow("previous at 0/0") << QStringLiteral("0/0") << false << PageStep::AtStart << 0;
        QTest::newRow("previous, empty label") << QString() << false << PageStep::AtStart << 0;
    }
    void steps()
    {
        QFETCH(QString, label);
        QFETCH(bool, forward);
        QFETCH(PageStep, step);
        QFETCH(int, page);
        const PageMove move = forward ? nextPage(label) : previousPage(label);
        QCOMPARE(move.step, step);
        QCOMPARE(move.page, page);
    }

    // A list of 30 records at 10 a page, walked the way the buttons do it.
    void walkThroughList()
    {
        // 30 records at 10 a page gives 3 pages. The label is rebuilt from each move's page, so
        // the next call starts from the new position.
        const int total = vq::totalPages(30, QStringLiteral("10"));
        QString label = pageLabel(1, total);
        QCOMPARE(label, QStringLiteral("1/3"));
        QCOMPARE(previousPage(label).step, PageStep::AtStart);
        for (int expected = 2; expected <= 3; ++expected) {
            const PageMove move = nextPage(label);
            QCOMPARE(move.step, PageStep::Load);
            QCOMPARE(move.page, expected);
            label = pageLabel(move.page, total);
        }
        QCOMPARE(label, QStringLiteral("3/3"));
        QCOMPARE(nextPage(label).step, PageStep::AtEnd);
    }

    // Both hints are fixed texts, and these checks fail if either string changes.
    void hintTexts()
    {
        QCOMPARE(pageAtEndText, QStringLiteral("到底了亲"));
        QCOMPARE(pageAtStartText, QStringLiteral("到头了亲"));
    }
};

QTEST_GUILESS_MAIN(TestPagedlist)
#include "tst_pagedlist.moc"
