// The taken-number list model, the request helpers and the poll worker (against the emulator).
#include "SimServer.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "buyer/CodePollWorker.h"
#include "buyer/NumberRequests.h"
#include "buyer/TakenNumberModel.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "platform/UrlEncoding.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace vq;

namespace {

// Builds a row whose price, region, channel and wall-clock taking time are the same for every
// call, so rows differ only by phone, order id and takenAtMs. The TakenAt cell can then be
// compared against one known text.
TakenNumber number(const QString &phone, const QString &orderId, qint64 takenAtMs = 0)
{
    TakenNumber n;
    n.phone = phone;
    n.price = QStringLiteral("0.80");
    n.region = QStringLiteral("广东");
    n.orderId = orderId;
    n.channel = QStringLiteral("大厅号");
    n.takenAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15));
    n.takenAtMs = takenAtMs;
    return n;
}

// Gathers the "id" form fields of every /api/user/quma request in the emulator's journal, in the
// order they were sent. The poll tests compare this list with the order ids they expect to be
// asked about.
QStringList polledIds(sim::SimServer &server)
{
    QStringList ids;
    for (const sim::SimRequest &request : server.journal().entriesFor("/api/user/quma")) {
        // A request with several id fields adds each of them, and one with none adds nothing.
        for (const auto &[name, value] : formDecode(request.content)) {
            if (name == QLatin1String("id"))
                ids.append(value);
        }
    }
    return ids;
}

} // namespace

class TestTakenNumbers final : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin a 300000 ms wait. At 61000 ms elapsed, 239 s are left, shown as 3:59. At 299001
    // ms, 999 ms are left and show as 0:01, so a started second counts as a whole one. At or past
    // 300000 ms the text stays at 0:00.
    void countdownText_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("just taken") << qint64(0) << QStringLiteral("5:00");
        QTest::newRow("started second counts") << qint64(500) << QStringLiteral("5:00");
        QTest::newRow("one second") << qint64(1000) << QStringLiteral("4:59");
        QTest::newRow("61 s") << qint64(61000) << QStringLiteral("3:59");
        QTest::newRow("last second") << qint64(299001) << QStringLiteral("0:01");
        QTest::newRow("due") << qint64(300000) << QStringLiteral("0:00");
        QTest::newRow("overdue") << qint64(400000) << QStringLiteral("0:00");
    }
    void countdownText()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        // Both arguments are offsets from the same base, so only their difference decides the
        // text.
        QCOMPARE(TakenNumberModel::countdownText(1000000, 1000000 + elapsedMs), text);
    }

    // The countdown column follows the injected clock; one timer refreshes the whole column
    // with a dataChanged over that column (no reset), and only while some row waits.
    void countdownColumn()
    {
        // Installs the manual clock globally, so countdown cells read its time instead of the wall
        // clock. The inner block destroys the model before the instance is cleared.
        ManualClock clock;
        Clock::setInstance(&clock);
        clock.advance(5000);
        {
            TakenNumberModel model;
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            QCOMPARE(model.headerData(TakenNumberModel::Countdown, Qt::Horizontal).toString(),
                QStringLiteral("剩余时间"));
            // An empty model has no waiting row, so its countdown timer is not running.
            QVERIFY(!model.countdownTimer().isActive());
            QList<TakenNumber> numbers;
            for (int i = 0; i < 40; ++i)
                numbers.append(number(QStringLiteral("138000001%1").arg(i, 2, 10, QLatin1Char('0')),
                    QString::number(700 + i), clock.nowMs()));
            // append returns the serial of the first new row, and the following rows get
            // consecutive serials. Later steps rely on this as first + i.
            const quint64 first = model.append(numbers);
            QVERIFY(model.countdownTimer().isActive());
            QCOMPARE(model.countdownTimer().interval(), 1000);
            QCOMPARE(model.cell(0, TakenNumberModel::Countdown), QStringLiteral("5:00"));
            QCOMPARE(model.data(model.index(39, TakenNumberModel::Countdown)).toString(), QStringLiteral("5:00"));

            // A row that got its code shows no countdown.
            QVERIFY(model.applyPoll({first, true, QStringLiteral("1234"), QStringLiteral("【QQ】1234"), false}));
            QCOMPARE(model.cell(0, TakenNumberModel::Countdown), QString());

            // Flushing the queued cell change first means the spy below sees only the timer's
            // column refresh.
            model.flushChanges();
            // After this step, row 1 has waited 61000 ms, leaving 239 s, which shows as 3:59.
            clock.advance(61000);
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
            // The timer's own tick (real time, about a second).
            QVERIFY(changed.wait(5000));
            const QModelIndex topLeft = changed.first().at(0).value<QModelIndex>();
            const QModelIndex bottomRight = changed.first().at(1).value<QModelIndex>();
            QCOMPARE(topLeft.column(), int(TakenNumberModel::Countdown));
            QCOMPARE(bottomRight.column(), int(TakenNumberModel::Countdown));
            QCOMPARE(topLeft.row(), 0);
            // The refresh spans all 40 rows, including the answered row 0, so a single signal
            // covers the whole column.
            QCOMPARE(bottomRight.row(), 39);
            QCOMPARE(reset.count(), 0);
            QCOMPARE(model.cell(1, TakenNumberModel::Countdown), QStringLiteral("3:59"));
            QCOMPARE(model.cell(0, TakenNumberModel::Countdown), QString());

            // Total elapsed time is now 361000 ms, past the wait. The cell already reads 0:00
            // without another tick, because cell takes the clock's current time.
            clock.advance(300000);
            QCOMPARE(model.cell(1, TakenNumberModel::Countdown), QStringLiteral("0:00"));

            // Nothing waits any more: the timer stops.
            QSet<quint64> waiting;
            for (int i = 1; i < 40; ++i)
                waiting.insert(first + quint64(i));
            // This leaves only the answered row 0. With no row waiting, the countdown timer must
            // stop.
            model.removeSerials(waiting);
            QCOMPARE(model.rowCount(), 1);
            QVERIFY(!model.countdownTimer().isActive());
        }
        // Cleared only after the model is gone, so nothing else reads this test's clock object
        // afterwards.
        Clock::setInstance(nullptr);
    }

    // orderIdText keeps the text before the first dash. A leading dash or an empty column gives an
    // empty id.
    void orderIdText_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << QStringLiteral("123") << QStringLiteral("123");
        QTest::newRow("suffix") << QStringLiteral("123-4") << QStringLiteral("123");
        QTest::newRow("two dashes") << QStringLiteral("12-3-4") << QStringLiteral("12");
        QTest::newRow("leading dash") << QStringLiteral("-5") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void orderIdText()
    {
        QFETCH(QString, column);
        QFETCH(QString, id);
        QCOMPARE(vq::orderIdText(column), id);
    }

    // Each row lists the three texts shown and the three values expected to be sent. In the
    // placeholders row all three filters come out empty. An operator text the filter does not know
    // also sends an empty value, while the card and region texts pass through.
    void filters_data()
    {
        QTest::addColumn<QString>("operatorText");
        QTest::addColumn<QString>("cardText");
        QTest::addColumn<QString>("regionText");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("placeholders")
            << QStringLiteral("运营商") << QStringLiteral("卡型") << QStringLiteral("地区")
            << QStringList{QString(), QString(), QString()};
        QTest::newRow("chosen") << QStringLiteral("移动") << QStringLiteral("实卡") << QStringLiteral("广东")
                                << QStringList{QStringLiteral("移动"), QStringLiteral("实卡"),
                                       QStringLiteral("广东")};
        QTest::newRow("unknown operator") << QStringLiteral("电信2") << QStringLiteral("虚拟") << QString()
                                          << QStringList{QString(), QStringLiteral("虚拟"), QString()};
    }
    void filters()
    {
        QFETCH(QString, operatorText);
        QFETCH(QString, cardText);
        QFETCH(QString, regionText);
        QFETCH(QStringList, sent);
        QCOMPARE(operatorFilter(operatorText), sent.at(0));
        QCOMPARE(cardTypeFilter(cardText), sent.at(1));
        QCOMPARE(regionFilter(regionText), sent.at(2));
    }

    // takeCount allows spaces around the number but returns 0 for any other stray character. A
    // negative number is returned as it is.
    void takeCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("100") << QStringLiteral("100") << 100;
        QTest::newRow("spaces") << QStringLiteral(" 5 ") << 5;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("letters") << QStringLiteral("abc") << 0;
        QTest::newRow("trailing letters") << QStringLiteral("5x") << 0;
        QTest::newRow("negative") << QStringLiteral("-3") << -3;
    }
    void takeCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(vq::takeCount(text), count);
    }

    void rowsAndStates()
    {
        TakenNumberModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The second order column carries a dash suffix, which the waiting-row snapshot below cuts
        // down to 12.
        const quint64 first = model.append({number(QStringLiteral("13800000001"), QStringLiteral("11")),
            number(QStringLiteral("13800000002"), QStringLiteral("12-3"))});
        const quint64 second = first + 1;
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), int(TakenNumberModel::ColumnCount));
        // Seq shows the row's 1-based position.
        QCOMPARE(model.cell(0, TakenNumberModel::Seq), QStringLiteral("1"));
        QCOMPARE(model.cell(1, TakenNumberModel::Seq), QStringLiteral("2"));
        QCOMPARE(model.cell(1, TakenNumberModel::TakenAt), QStringLiteral("2024-05-01 09:30:15"));
        // The taking time converts back with its whole seconds.
        QCOMPARE(QDateTime::fromString(
                     model.cell(1, TakenNumberModel::TakenAt), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15)));
        // waitingRows is the list the poll worker reads. Its entries hold the order id already cut
        // by orderIdText.
        QCOMPARE(model.waitingRows()->size(), 2);
        QCOMPARE(model.waitingRows()->snapshot().at(1).orderId, QStringLiteral("12"));

        // Two failed polls count up; a code ends the waiting.
        QVERIFY(model.applyPoll({first, false, {}, {}, false}));
        QVERIFY(model.applyPoll({first, false, {}, {}, false}));
        QCOMPARE(model.cell(0, TakenNumberModel::Attempts), QStringLiteral("2"));
        QCOMPARE(model.cell(0, TakenNumberModel::Sms), QStringLiteral("第2次:等待获取短信"));
        // codeArrived is expected exactly once, for the poll that brings the code.
        QSignalSpy arrived(&model, &TakenNumberModel::codeArrived);
        QVERIFY(model.applyPoll({first, true, QStringLiteral("4829"), QStringLiteral("【QQ】4829"), false}));
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(model.cell(0, TakenNumberModel::Code), QStringLiteral("4829"));
        QCOMPARE(model.cell(0, TakenNumberModel::Status), QStringLiteral("已取码"));
        QVERIFY(!model.waitingRows()->isWaiting(first));
        // A late result for a finished row is dropped.
        QVERIFY(!model.applyPoll({first, false, {}, {}, true}));
        QCOMPARE(model.cell(0, TakenNumberModel::Sms), QStringLiteral("【QQ】4829"));

        // A time-out leaves the progress count and the final texts.
        QVERIFY(model.applyPoll({second, false, {}, {}, true}));
        QCOMPARE(model.cell(1, TakenNumberModel::Attempts), QStringLiteral("1"));
        QCOMPARE(model.cell(1, TakenNumberModel::Sms), QStringLiteral("超时已自动释放"));
        QCOMPARE(model.cell(1, TakenNumberModel::Status), QStringLiteral("超时"));
        QCOMPARE(model.waitingRows()->size(), 0);

        // A result for a removed row is dropped; the rows after it keep their identity.
        const quint64 third = model.append(number(QStringLiteral("13800000003"), QStringLiteral("13")));
        QVERIFY(model.removeSerial(first));
        QVERIFY(!model.applyPoll({first, true, QStringLiteral("1"), QStringLiteral("x"), false}));
        QCOMPARE(model.rowOf(third), 1);
        QVERIFY(model.applyPoll({third, false, {}, {}, false}));
        QCOMPARE(model.cellOf(third, TakenNumberModel::Sms), QStringLiteral("第1次:等待获取短信"));
    }

    void finalTextsEndWaiting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("released") << QStringLiteral("已释放");
        QTest::newRow("blacklisted") << QStringLiteral("已拉黑");
    }
    // Either final text ends the waiting both in the model row and in the shared waiting list, so
    // a later poll for the row is refused.
    void finalTextsEndWaiting()
    {
        QFETCH(QString, text);
        TakenNumberModel model;
        const quint64 serial = model.append(number(QStringLiteral("13800000001"), QStringLiteral("1")));
        QVERIFY(model.setFinalText(serial, text));
        QVERIFY(!model.isWaiting(0));
        QVERIFY(!model.waitingRows()->isWaiting(serial));
        QVERIFY(!model.applyPoll({serial, false, {}, {}, false}));
        QCOMPARE(model.cell(0, TakenNumberModel::Sms), text);
    }

    // One row at a time, as numbers are taken: the rows move to new storage only a logarithmic
    // number of times, and every row keeps its cells and serial.
    void singleAppendsGrowGeometrically()
    {
        TakenNumberModel model; // no model tester here: it checks every row on each insertion
        constexpr int kRows = 3000;
        int growths = 0;
        // growths counts every change of rowCapacity after a single append. Growth by a constant
        // factor keeps this count logarithmic in the row count, within 16 for 3000 rows.
        std::size_t capacity = model.rowCapacity();
        for (int i = 0; i < kRows; ++i) {
            const quint64 serial = model.append(number(
                QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')), QString::number(5000 + i)));
            // A fresh model numbers serials from 1, one per appended row.
            QCOMPARE(serial, quint64(i + 1));
            if (model.rowCapacity() != capacity) {
                ++growths;
                capacity = model.rowCapacity();
            }
        }
        QCOMPARE(model.rowCount(), kRows);
        QVERIFY2(growths <= 16, qPrintable(QString::number(growths)));
        // Checks the first, second, middle and last rows: Seq, order id and the serial-to-row
        // lookup must all have survived every move of the storage.
        for (int row : {0, 1, kRows / 2, kRows - 1}) {
            QCOMPARE(model.cell(row, TakenNumberModel::Seq), QString::number(row + 1));
            QCOMPARE(model.cell(row, TakenNumberModel::OrderId), QString::number(5000 + row));
            QCOMPARE(model.rowOf(quint64(row + 1)), row);
        }
        QCOMPARE(model.waitingRows()->size(), kRows);
        // A batch larger than the room left still lands in one insertion.
        QList<TakenNumber> batch;
        for (int i = 0; i < 5000; ++i)
            batch.append(number(QStringLiteral("1390000%1").arg(i), QString::number(i)));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.append(batch);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model.rowCount(), kRows + 5000);
        QVERIFY(model.rowCapacity() >= std::size_t(kRows + 5000));
    }

    void removalsKeepModelConsistent()
    {
        TakenNumberModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<TakenNumber> numbers;
        for (int i = 0; i < 10; ++i)
            numbers.append(
                number(QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0')), QString::number(i)));
        // Each row gets a queued cell change first. Removals in separate runs (rows 0 to 1, 4, and
        // 8 to 9) then must not leave queued changes pointing at shifted or removed rows, which
        // the model tester would report.
        const quint64 first = model.append(numbers);
        // Pending cell changes, then removals in several runs.
        for (int i = 0; i < 10; ++i)
            model.applyPoll({first + quint64(i), false, {}, {}, false});
        model.removeSerials({first, first + 1, first + 4, first + 8, first + 9});
        QCOMPARE(model.rowCount(), 5);
        // The survivors keep their order: order ids 2, 3, 5, 6 and 7.
        QCOMPARE(model.cell(0, TakenNumberModel::OrderId), QStringLiteral("2"));
        QCOMPARE(model.cell(4, TakenNumberModel::OrderId), QStringLiteral("7"));
        QCOMPARE(model.waitingRows()->size(), 5);
        model.flushChanges();
        // Removing every remaining serial at once must empty both the model and the waiting list.
        model.removeSerials(QSet<quint64>(model.serials().cbegin(), model.serials().cend()));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.waitingRows()->size(), 0);
    }

    void changesAreCoalesced()
    {
        TakenNumberModel model;
        QList<TakenNumber> numbers;
        for (int i = 0; i < 3000; ++i)
            numbers.append(
                number(QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')), QString::number(i)));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        const quint64 first = model.append(numbers);
        QCOMPARE(inserted.count(), 1);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A thousand polls on every third row emit nothing right away.
        for (int i = 0; i < 3000; i += 3)
            model.applyPoll({first + quint64(i), false, {}, {}, false});
        QCOMPARE(changed.count(), 0);
        // The changes arrive later from the event loop as one dataChanged. It spans rows 0 to
        // 2997, the first and last touched rows, including the untouched rows between them.
        QTRY_COMPARE(changed.count(), 1);
        const QModelIndex topLeft = changed.first().at(0).toModelIndex();
        const QModelIndex bottomRight = changed.first().at(1).toModelIndex();
        QCOMPARE(topLeft.row(), 0);
        QCOMPARE(bottomRight.row(), 2997);
    }

    // One request per waiting row per scan, each after its own wait; a row taken during a
    // scan is polled from the next scan on; a row removed during its wait costs no request.
    void pollScans()
    {
        // Clears any shutdown request left by an earlier test, since a shutdown request ends the
        // worker.
        Shutdown::resetForTesting();
        sim::SimOptions options;
        // The seeded demo data provides the demo account used to log in below.
        options.seedDemo = true;
        sim::SimServer server(options);
        QVERIFY(server.start());
        const LoginOutcome login
            = LoginFlow::login(server.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo123"));
        QCOMPARE(login.kind, LoginOutcome::Kind::Buyer);

        ManualClock clock;
        Clock::setInstance(&clock);
        TakenNumberModel model;
        const quint64 a = model.append(number(QStringLiteral("13800000001"), QStringLiteral("901")));
        model.append(number(QStringLiteral("13800000002"), QStringLiteral("902-1")));
        const quint64 done = model.append(number(QStringLiteral("13800000003"), QStringLiteral("903")));
        // The final text takes done out of the waiting list, so the worker never asks about it.
        model.setFinalText(done, QStringLiteral("已释放"));

        // The worker reads the model's waiting list and hands each result back only through
        // polled, which is connected to applyPoll.
        CodePollWorker worker(model.waitingRows(), ApiClient(server.baseUrl(), login.session.token));
        connect(&worker, &CodePollWorker::polled, &model, &TakenNumberModel::applyPoll);
        worker.start();

        // Each step waits until the worker sleeps on the manual clock, releases that one wait of
        // kPollWaitMs, then waits until the journal holds the expected total of quma requests.
        const auto step = [&](int expectedPolls) {
            QTRY_COMPARE(clock.sleepers(), 1);
            clock.advance(CodePollWorker::kPollWaitMs);
            QTRY_COMPARE(polledIds(server).size(), expectedPolls);
        };
        step(1); // a
        // c is appended after a's request, in the middle of the first scan. The scan does not pick
        // it up, so c is first asked about in the second scan.
        const quint64 c = model.append(number(QStringLiteral("13800000004"), QStringLiteral("904")));
        step(2); // b, end of the first scan
        step(3); // a
        step(4); // b
        step(5); // c
        // b is asked about as 902, the order id cut from 902-1.
        QCOMPARE(polledIds(server),
            (QStringList{QStringLiteral("901"), QStringLiteral("902"), QStringLiteral("901"),
                QStringLiteral("902"), QStringLiteral("904")}));
        QTRY_COMPARE(model.cellOf(a, TakenNumberModel::Attempts), QStringLiteral("2"));
        QTRY_COMPARE(model.cellOf(c, TakenNumberModel::Sms), QStringLiteral("第1次:等待获取短信"));

        // Removed while the worker waits before asking about it: no request.
        QTRY_COMPARE(clock.sleepers(), 1); // waiting before a
        model.removeSerial(a);
        // The clock is advanced repeatedly because the worker may sleep more than once before the
        // next request shows up. The sixth request must be b's, which proves a was skipped.
        QVERIFY(QTest::qWaitFor([&] {
            clock.advance(CodePollWorker::kPollWaitMs);
            return polledIds(server).size() >= 6;
        }));
        QCOMPARE(polledIds(server).at(5), QStringLiteral("902"));

        // The worker is stopped before its clock is uninstalled.
        worker.stop();
        Clock::setInstance(nullptr);
        server.stop();
    }

    // With nothing waiting the worker sleeps without spinning and wakes for a new row.
    void idleWorkerWakesForNewRow()
    {
        Shutdown::resetForTesting();
        sim::SimServer server;
        QVERIFY(server.start());
        ManualClock clock;
        Clock::setInstance(&clock);
        TakenNumberModel model;
        // This token never reaches a request: the clock is never advanced, so the worker's only
        // sleep ends by shutdown.
        CodePollWorker worker(model.waitingRows(), ApiClient(server.baseUrl(), QStringLiteral("t")));
        worker.start();
        // With nothing waiting, the worker blocks on the waiting list rather than on the clock, so
        // the clock has no sleepers.
        QTRY_COMPARE(model.waitingRows()->idleWaiters(), 1);
        QCOMPARE(clock.sleepers(), 0);
        model.append(number(QStringLiteral("13800000001"), QStringLiteral("1")));
        // The new row wakes the worker, which leaves the idle wait for a clock sleep before its
        // first request.
        QTRY_COMPARE(clock.sleepers(), 1);
        QCOMPARE(model.waitingRows()->idleWaiters(), 0);
        // The program's shutdown ends the worker.
        Shutdown::request();
        // The shutdown request also ends a sleep on the manual clock.
        QTRY_COMPARE(clock.sleepers(), 0);
        worker.stop();
        // Resets the shutdown state so it does not reach later tests.
        Shutdown::resetForTesting();
        Clock::setInstance(nullptr);
        server.stop();
    }
};

// Runs the tests with a core application only; no widgets are created here.
QTEST_GUILESS_MAIN(TestTakenNumbers)
#include "tst_takennumbers.moc"
