// The pool's statistics without a window: what the forwarder's answers count as, the per-minute
// buckets kept across a restart, the 7-day pruning on the test's clock, and CSV fields.
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "merchant/stats/CsvExport.h"
#include "merchant/stats/PoolStats.h"
#include "merchant/stats/StatsStore.h"
#include "platform/Clock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vq;

namespace {

// One minute in milliseconds, the unit the manual clock advances by.
constexpr qint64 kMinute = 60 * 1000;

// Returns the snapshot emitted in answer to one request, or null if none arrives within 5 s, so
// callers can QVERIFY rather than dereference a missing result.
std::shared_ptr<const PoolSnapshot> snapshotOf(PoolStats &stats)
{
    // The spy is attached before the request, so an emission made during requestSnapshot itself is
    // still recorded.
    QSignalSpy ready(&stats, &PoolStats::snapshotReady);
    stats.requestSnapshot();
    if (!ready.wait(5000))
        return nullptr;
    return ready.last().at(0).value<std::shared_ptr<const PoolSnapshot>>();
}

} // namespace

class TestPoolStats final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Installed as the global Clock in init and uninstalled in cleanup before it is destroyed, so
    // no test leaves Clock pointing at a freed object.
    std::unique_ptr<ManualClock> m_clock;

    // The stats file lives beside an outbox path in the shared temporary directory; init deletes
    // it so each test starts from an empty store.
    QString storePath() const { return StatsStore::pathBeside(m_dir.filePath(QStringLiteral("outbox-x.sqlite"))); }

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        // 10:00:30 local time: "today" and the current hour are not cut by midnight.
        m_clock->setEpochMs(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 30)).toMSecsSinceEpoch());
        // From here on, every time PoolStats records comes from the manual clock, so bucket and
        // "today" figures are deterministic.
        Clock::setInstance(m_clock.get());
        QFile::remove(storePath());
    }
    void cleanup()
    {
        // Cleared before the reset below; the other order would leave Clock holding a dangling
        // pointer for a moment.
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    // The forwarder's answers as the platform gives them: taken, "匹配失败", refused; each SMS
    // waits until its answer, and the oldest one's arrival is the pool's oldest.
    void forwarderOutcomesAreCounted()
    {
        PoolStats stats(PoolStats::Options{});
        LogBox log;
        SmsForwarder::Options options;
        options.tally = stats.tally();
        // Replies are chosen by the SMS text's first word: "take" gets code 0, "nomatch" gets code
        // 1 with the match-failure message, and anything else gets code 1 with another message.
        // The test expects these to count as taken, unmatched and refused.
        const auto upload = [](const QString &, const QString &content, std::stop_token) {
            if (content.startsWith(QLatin1String("take")))
                return ApiReply{200, QStringLiteral(R"({"code":0,"msg":"匹配成功"})")};
            if (content.startsWith(QLatin1String("nomatch")))
                return ApiReply{200, QStringLiteral(R"({"code":1,"msg":"匹配失败，该号码没有等待短信的订单"})")};
            return ApiReply{200, QStringLiteral(R"({"code":1,"msg":"号码不存在"})")};
        };
        SmsForwarder forwarder(log, upload, options);
        for (const char *content : {"take 1", "nomatch 1", "nomatch 2", "refuse 1"})
            forwarder.forward(QStringLiteral("13800000001"), QString::fromLatin1(content));
        forwarder.forward(QStringLiteral("13800000002"), QStringLiteral("take 2"));
        // Without this wait, some SMS could still be unanswered and would show as waiting instead
        // of being counted by outcome.
        QVERIFY(forwarder.waitUntilIdle(5000));
        const auto snapshot = snapshotOf(stats);
        QVERIFY(snapshot);
        const CardFigures one = snapshot->cards.value(QStringLiteral("13800000001"));
        // The clock never moves in this test, so all four messages for this phone fall in today,
        // the last hour and the same minute.
        QCOMPARE(one.today, 4);
        QCOMPARE(one.lastHour, 4);
        QCOMPARE(one.taken, 1);
        QCOMPARE(one.unmatched, 2);
        QCOMPARE(one.refused, 1);
        QCOMPARE(one.waiting, 0);
        QCOMPARE(one.lastSmsMs, m_clock->epochMs());
        QCOMPARE(snapshot->cards.value(QStringLiteral("13800000002")).taken, 1);
        // The total covers both phones: 4 + 1 = 5. The same 5 fills the newest minute and the
        // newest hour bucket, and the minute list has one entry per minute of the last hour.
        QCOMPARE(snapshot->today, 5);
        QCOMPARE(snapshot->perMinute.size(), 60);
        QCOMPARE(snapshot->perMinute.last(), 5);
        QCOMPARE(snapshot->perHour.last(), 5);
    }

    // Waiting SMS are answered oldest first per phone; a leftover of an earlier run waits but
    // is not counted again.
    void waitingAndLeftovers()
    {
        PoolStats stats(PoolStats::Options{});
        SmsTally &tally = *stats.tally();
        const qint64 first = m_clock->epochMs();
        tally.arrived(QStringLiteral("a"));
        m_clock->advance(5000);
        tally.arrived(QStringLiteral("a"));
        // The true flag marks a leftover from an earlier run: it waits like any other SMS but does
        // not add to the day's counts.
        tally.arrived(QStringLiteral("b"), true);
        // The answer removes a's oldest waiting SMS, the one at first. Still waiting are a's
        // second SMS and b's leftover, both at first + 5000.
        tally.answered(QStringLiteral("a"), SmsOutcome::Unmatched);
        auto snapshot = snapshotOf(stats);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->waiting, 2);
        QCOMPARE(snapshot->oldestWaitingMs, first + 5000); // a's second, b's leftover
        QCOMPARE(snapshot->cards.value(QStringLiteral("a")).today, 2);
        QCOMPARE(snapshot->cards.value(QStringLiteral("b")).today, 0);
        QCOMPARE(snapshot->cards.value(QStringLiteral("b")).waiting, 1);
    }

    // A restart shows the same counts and threshold; after 7 days the buckets are gone from
    // memory and from the file. The file is its owner's alone.
    void keptAcrossRestartsAndPruned()
    {
        const QString path = storePath();
        {
            // Given a path, PoolStats loads its buckets from that file and writes them back there,
            // so the second instance below sees the same figures.
            PoolStats stats(PoolStats::Options{path, {}});
            stats.tally()->arrived(QStringLiteral("13800000001"));
            stats.tally()->answered(QStringLiteral("13800000001"), SmsOutcome::Taken);
            m_clock->advance(2 * kMinute);
            // Counted in today for its phone (1 below) even though no answer was given, and it
            // lands two minutes after the first arrival.
            stats.tally()->notKept(QStringLiteral("13800000003"));
            stats.setQuietHours(9);
            QVERIFY(stats.flushAndWait(5000));
        }
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Only the owner may read or write the stats file (mode 0600).
        QCOMPARE(int(info.st_mode & 0777), 0600);
        {
            PoolStats stats(PoolStats::Options{path, {}});
            auto snapshot = snapshotOf(stats);
            QVERIFY(snapshot);
            QCOMPARE(snapshot->quietHours, 9);
            QCOMPARE(snapshot->cards.value(QStringLiteral("13800000001")).today, 1);
            QCOMPARE(snapshot->cards.value(QStringLiteral("13800000001")).taken, 1);
            QCOMPARE(snapshot->cards.value(QStringLiteral("13800000003")).today, 1);
            // The newest three minutes read 1, 0, 1: the first arrival at index 57, the empty
            // minute between, and the not-kept SMS at index 59, the current minute.
            QCOMPARE(snapshot->perMinute.mid(57), (QList<int>{1, 0, 1}));
            const qint64 since = snapshot->sinceMs;

            // Jumping two hours past the keep window puts every earlier bucket out of range. The
            // arrival that follows is the only one still inside it.
            m_clock->advance(PoolStats::kKeepMinutes * kMinute + 2 * 60 * kMinute);
            stats.tally()->arrived(QStringLiteral("13800000009"));
            snapshot = snapshotOf(stats);
            QVERIFY(snapshot);
            QCOMPARE(snapshot->cards.keys(), QStringList{QStringLiteral("13800000009")});
            // Pruning drops the buckets but leaves the start of the counting period as it was.
            QCOMPARE(snapshot->sinceMs, since);
            QVERIFY(stats.flushAndWait(5000));
        }
        // Reading the file directly shows that pruning reached the disk as well as memory.
        StatsStore store(path);
        const QList<StatsStore::Bucket> left = store.load(0);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().phone, QStringLiteral("13800000009"));
    }

    // A write refused by a full disk loses that batch from the file only; once the disk takes
    // writes again, so does the file (a commit that failed must not leave its transaction open).
    void fullDiskThenWritesAgain()
    {
        QTemporaryDir dir;
        StatsStore store(dir.filePath(QStringLiteral("s.stats.sqlite")));
        QVERIFY(store.isOpen());
        QVERIFY(store.add({StatsStore::Bucket{QStringLiteral("first"), 1, MinuteCounts{1, 0, 0, 0, 1}}}));
        QList<StatsStore::Bucket> many;
        for (int i = 0; i < 3000; ++i)
            many.append(
                StatsStore::Bucket{QStringLiteral("phone %1").arg(i), 2, MinuteCounts{1, 0, 0, 0, 2}});
        // Lowering RLIMIT_FSIZE to 32 KiB makes the 3000-bucket batch too large to write. With
        // SIGXFSZ ignored, an over-limit write fails with an error instead of killing the process.
        rlimit unlimited{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = unlimited;
        small.rlim_cur = 32 * 1024;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        const bool refused = !store.add(many);
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        std::signal(SIGXFSZ, oldSignal);
        QVERIFY(refused);
        // This add succeeding shows the failed batch left nothing open, and the file lists only
        // "first" and "after", none of the 3000.
        QVERIFY(store.add({StatsStore::Bucket{QStringLiteral("after"), 3, MinuteCounts{1, 0, 0, 0, 3}}}));
        QStringList phones;
        for (const StatsStore::Bucket &bucket : store.load(0))
            phones.append(bucket.phone);
        QCOMPARE(phones, (QStringList{QStringLiteral("first"), QStringLiteral("after")}));
    }

    // Fields containing a comma, a quote or a line end are wrapped in quotes, with inner quotes
    // doubled. A leading =, +, - or @ gets an apostrophe, except for plain numbers such as +86 and
    // -3. The "formula" row needs both the apostrophe and the quoting.
    void csvFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << QStringLiteral("13800000001") << QStringLiteral("13800000001");
        QTest::newRow("chinese") << QStringLiteral("匹配失败") << QStringLiteral("匹配失败");
        QTest::newRow("comma") << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
        QTest::newRow("quote") << QStringLiteral("say \"x\"") << QStringLiteral("\"say \"\"x\"\"\"");
        QTest::newRow("line end") << QStringLiteral("a\r\nb") << QStringLiteral("\"a\r\nb\"");
        QTest::newRow("country code") << QStringLiteral("+86") << QStringLiteral("+86");
        QTest::newRow("negative") << QStringLiteral("-3") << QStringLiteral("-3");
        QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"x\")") << QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("plus formula") << QStringLiteral("+A1") << QStringLiteral("'+A1");
        QTest::newRow("minus command") << QStringLiteral("-2+3") << QStringLiteral("'-2+3");
        QTest::newRow("at") << QStringLiteral("@SUM(1)") << QStringLiteral("'@SUM(1)");
    }
    void csvFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csvField(text), field);
    }

    // The document starts with the UTF-8 byte-order mark, and every row, including the last, ends
    // in CRLF.
    void csvDocumentHasBomAndCrlf()
    {
        const QByteArray doc = csvDocument({QStringLiteral("手机"), QStringLiteral("成功")},
            {{QStringLiteral("13800000001"), QStringLiteral("2")}});
        QCOMPARE(doc, QByteArray("\xEF\xBB\xBF") + QStringLiteral("手机,成功\r\n13800000001,2\r\n").toUtf8());
    }
};

// Runs the tests without a GUI application. The moc include is needed because TestPoolStats
// declares Q_OBJECT inside this .cpp file.
QTEST_GUILESS_MAIN(TestPoolStats)
#include "tst_poolstats.moc"
