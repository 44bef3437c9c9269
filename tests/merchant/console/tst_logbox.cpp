#include "merchant/pipeline/LogBox.h"
#include "platform/TextCut.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace vq;

class TestLogBox final : public QObject
{
    Q_OBJECT
private slots:
    void lineForms_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("matched") << QStringLiteral("1") << QStringLiteral("[匹配成功]手机号:138,短信:a\r\n");
        QTest::newRow("not matched") << QStringLiteral("0")
                                     << QStringLiteral("[匹配失败]手机号:138,短信:a\r\n");
        QTest::newRow("no status") << QString() << QStringLiteral("手机号:138,短信:a\r\n");
        // Every digit is mapped, in the order zeros first, then ones.
        QTest::newRow("several") << QStringLiteral("10")
                                 << QStringLiteral("[匹配成功匹配失败]手机号:138,短信:a\r\n");
        QTest::newRow("other text") << QStringLiteral("x") << QStringLiteral("[x]手机号:138,短信:a\r\n");
    }
    void lineForms()
    {
        QFETCH(QString, status);
        QFETCH(QString, line);
        LogBox log;
        log.append(QStringLiteral("手机号:138,短信:a"), status);
        QCOMPARE(log.text(), line);
    }

    void coloursAndDelivery()
    {
        LogBox log;
        QSignalSpy changed(&log, &LogBox::changed);
        log.append(QStringLiteral("公告"), {}, LogBox::kBlue);
        log.append(QStringLiteral("新酷卡链接成功"));
        log.append(QStringLiteral("x"), QStringLiteral("1"));
        // The GUI side gets the three lines in one batch, in order.
        QTRY_COMPARE(changed.count(), 1);
        const auto changes = changed.at(0).at(0).value<QList<LogBox::Change>>();
        QCOMPARE(changes.size(), 3);
        QCOMPARE(changes.at(0).line.rgb, LogBox::kBlue);
        QCOMPARE(changes.at(1).line.rgb, 0xFF8000u);
        QCOMPARE(changes.at(2).line.text, QStringLiteral("[匹配成功]x\r\n"));
        QCOMPARE(log.shownLines().size(), 3);
    }

    // The box counts lines as an edit control does (the empty line after the last line end
    // included) and empties itself before an append once it holds more than 100.
    void clearsPastHundredLines_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("linesAfter");
        QTest::newRow("99 lines, 100 shown: kept") << 99 << 101;
        QTest::newRow("100 lines, 101 shown: cleared") << 100 << 2;
        QTest::newRow("250 lines") << 250 << 51 + 1;
    }
    void clearsPastHundredLines()
    {
        QFETCH(int, before);
        QFETCH(int, linesAfter);
        LogBox log;
        for (int i = 0; i < before; ++i)
            log.append(QStringLiteral("line %1").arg(i));
        log.append(QStringLiteral("newest"));
        QCOMPARE(log.lineCount(), linesAfter);
        QVERIFY(log.text().endsWith(QStringLiteral("newest\r\n")));
        if (linesAfter == 2)
            QCOMPARE(log.text(), QStringLiteral("newest\r\n"));
        // The view sees the same: a clear, then only what followed it.
        QTRY_COMPARE(log.shownLines().size(), linesAfter - 1);
    }

    void multiLineTextCountsItsLines()
    {
        LogBox log;
        for (int i = 0; i < 97; ++i)
            log.append(QStringLiteral("x"));
        log.append(QStringLiteral("a\r\n\r\nb")); // an announcement with its spaces made paragraph breaks
        QCOMPARE(log.lineCount(), 97 + 3 + 1);
        log.append(QStringLiteral("y"));
        QCOMPARE(log.text(), QStringLiteral("y\r\n"));
    }

    // A ten-megabyte text (an SMS, a platform message) is one bounded line, status kept.
    void hugeTextIsCut()
    {
        LogBox log;
        QSignalSpy changed(&log, &LogBox::changed);
        log.append(QString(10 * 1000 * 1000, QLatin1Char('m')), QStringLiteral("1"));
        const QString line = QStringLiteral("[匹配成功]") + QString(kDisplayTextMax, QLatin1Char('m'))
            + QChar(0x2026) + QStringLiteral("\r\n");
        QCOMPARE(log.text(), line);
        QTRY_COMPARE(log.shownLines().size(), 1);
        QCOMPARE(log.shownLines().first().text, line);
    }

    void threadsAppendWholeLines()
    {
        LogBox log;
        QStringList seen;
        log.setLineObserver([&seen](const LogBox::Line &line) { seen.append(line.text); });
        constexpr int kPerThread = 2000;
        const auto writer = [&log](const QString &who) {
            for (int i = 0; i < kPerThread; ++i)
                log.append(
                    QStringLiteral("%1-%2-").arg(who).arg(i) + QString(40, who.at(0)), QStringLiteral("1"));
        };
        std::thread a(writer, QStringLiteral("A"));
        std::thread b(writer, QStringLiteral("B"));
        a.join();
        b.join();
        QCOMPARE(seen.size(), 2 * kPerThread);
        static const QRegularExpression whole(
            QStringLiteral("^\\[匹配成功\\]([AB])-(\\d+)-(\\1{40})\\r\\n$"));
        int lastA = -1;
        int lastB = -1;
        for (const QString &line : seen) {
            const auto match = whole.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            int &last = match.captured(1) == QLatin1String("A") ? lastA : lastB;
            QCOMPARE(match.captured(2).toInt(), last + 1); // each writer's lines in its order
            last = match.captured(2).toInt();
        }
        // Whatever the box holds now are whole lines too.
        for (const QString &line : log.text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            QVERIFY(whole.match(line + QStringLiteral("\r\n")).hasMatch());
    }

    // A line after a quiet spell is delivered at once; lines that keep coming wait for the
    // frame, so the GUI thread wakes once per frame, not once per line. Order is kept.
    void linesThatKeepComingWaitForTheFrame()
    {
        LogBox log;
        QSignalSpy changed(&log, &LogBox::changed);
        log.append(QStringLiteral("a"));
        QTRY_COMPARE(changed.count(), 1);
        log.append(QStringLiteral("b"));
        log.append(QStringLiteral("c"));
        QCoreApplication::sendPostedEvents(); // nothing was posted: the frame takes them
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(changed.count(), 2);
        const auto changes = changed.at(1).at(0).value<QList<LogBox::Change>>();
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).line.text, QStringLiteral("b\r\n"));
        QCOMPARE(changes.at(1).line.text, QStringLiteral("c\r\n"));
        QCOMPARE(log.shownLines().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestLogBox)
#include "tst_logbox.moc"
