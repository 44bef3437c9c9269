// The log's window: whole lines in order, one layout per frame, formats made once per colour.
#include "merchant/console/LogView.h"
#include "merchant/pipeline/LogBox.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace vq;

namespace {

QTextCharFormat formatOfBlock(const QTextBlock &block)
{
    return block.begin().fragment().charFormat();
}

} // namespace

class TestLogView final : public QObject
{
    Q_OBJECT
private slots:
    void linesInOrderWithTheirColours_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("shown"); // blocks once the burst is shown
        QTest::newRow("a few") << 5 << 5;
        QTest::newRow("exactly a hundred") << 100 << 100;
        // The box empties itself before the 101st line: only what followed stays.
        QTest::newRow("past the cap") << 250 << 50;
    }
    void linesInOrderWithTheirColours()
    {
        QFETCH(int, lines);
        QFETCH(int, shown);
        LogBox log;
        LogView view(log);
        for (int i = 0; i < lines; ++i) {
            if (i % 3 == 0)
                log.append(QStringLiteral("公告 %1").arg(i), {}, LogBox::kBlue);
            else
                log.append(QStringLiteral("手机号:%1").arg(i), QStringLiteral("1"));
        }
        QTRY_COMPARE(view.document()->blockCount(), shown);
        const int firstShown = lines - shown;
        int i = firstShown;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next(), ++i) {
            const bool blue = i % 3 == 0;
            QCOMPARE(block.text(),
                blue ? QStringLiteral("公告 %1").arg(i) : QStringLiteral("[匹配成功]手机号:%1").arg(i));
            const QTextCharFormat format = formatOfBlock(block);
            QCOMPARE(format.fontFamilies().toStringList().first(), QStringLiteral("宋体"));
            QCOMPARE(format.fontPointSize(), 9.0);
            QCOMPARE(format.foreground().color(), blue ? QColor(0, 0, 255) : QColor(255, 128, 0));
        }
        QCOMPARE(i, lines);
    }

    // Batches delivered within one frame are laid out together: one document change, not one
    // per batch.
    void batchesOfAFrameAreOneLayout()
    {
        LogBox log;
        LogView view(log);
        view.setFrameInterval(400); // far longer than the few deliveries below take
        QSignalSpy changes(view.document(), &QTextDocument::contentsChange);
        QSignalSpy delivered(&log, &LogBox::changed);
        for (int batch = 0; batch < 3; ++batch) {
            log.append(QStringLiteral("a%1").arg(batch));
            log.append(QStringLiteral("b%1").arg(batch));
            QTRY_COMPARE(delivered.count(), batch + 1);
        }
        QTRY_COMPARE(view.toPlainText(), QStringLiteral("a0\nb0\na1\nb1\na2\nb2"));
        QCOMPARE(changes.count(), 1);
    }

    // A box full of lines costs the GUI thread the lines on screen, not all of them: lines
    // scrolled out of view are not laid out, and the newest line is shown.
    void onlyLinesInViewAreLaidOut()
    {
        LogBox log;
        LogView view(log);
        view.resize(440, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (int i = 0; i < LogBox::kMaxLines; ++i)
            log.append(QStringLiteral("手机号:%1,短信:验证码 %2").arg(13900000000LL + i).arg(i), QStringLiteral("1"));
        QTRY_COMPARE(view.document()->blockCount(), LogBox::kMaxLines);
        QTRY_VERIFY(view.document()->lastBlock().layout()->lineCount() > 0);
        QVERIFY(view.document()->lastBlock().isVisible());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        int laidOut = 0;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            laidOut += block.layout()->lineCount() > 0 ? 1 : 0;
        QVERIFY2(laidOut < LogBox::kMaxLines / 2, qPrintable(QString::number(laidOut)));
    }

    // A view made after lines were shown starts with them, and goes on from there.
    void lateViewShowsEarlierLines()
    {
        LogBox log;
        log.append(QStringLiteral("one"));
        QTRY_COMPARE(log.shownLines().size(), 1);
        LogView view(log);
        QCOMPARE(view.toPlainText(), QStringLiteral("one"));
        log.append(QStringLiteral("two"), {}, LogBox::kBlue);
        QTRY_COMPARE(view.toPlainText(), QStringLiteral("one\ntwo"));
        QCOMPARE(formatOfBlock(view.document()->lastBlock()).foreground().color(), QColor(0, 0, 255));
    }
};

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
