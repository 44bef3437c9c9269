// The SMS outbox on disk, and the forwarder keeping every SMS in it until the platform
// answered: outages, restarts, the bound, against a scripted upload and a manual clock.
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sqlite3.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vq;

namespace {

const QString kOk = QStringLiteral(R"({"code":0,"msg":"匹配成功"})");
const QString kRefused = QStringLiteral(R"({"code":1,"msg":"匹配失败，该号码没有等待短信的订单"})");

// An upload that fails at the transport level while `down` is set, and counts what the
// platform took.
struct Platform
{
    std::atomic<bool> down{false};
    std::mutex mutex;
    QHash<QString, int> taken; // content -> times the platform answered it
    QStringList order; // contents, in the order the platform answered them

    SmsForwarder::Upload upload()
    {
        return [this](const QString &, const QString &content, std::stop_token) -> ApiReply {
            if (down)
                return {};
            std::lock_guard lock(mutex);
            ++taken[content];
            order.append(content);
            return ApiReply{200, content.startsWith(QLatin1String("refuse")) ? kRefused : kOk};
        };
    }
    int takenCount()
    {
        std::lock_guard lock(mutex);
        return int(taken.size());
    }
    bool eachOnce(int expected)
    {
        std::lock_guard lock(mutex);
        if (taken.size() != expected)
            return false;
        for (int n : std::as_const(taken))
            if (n != 1)
                return false;
        return true;
    }
};

int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Every line the log was given (the box itself empties at about 100 lines).
struct RecordedLog
{
    LogBox box;
    std::mutex mutex;
    QStringList lines;

    RecordedLog()
    {
        box.setLineObserver([this](const LogBox::Line &line) {
            std::lock_guard lock(mutex);
            lines.append(line.text.chopped(2));
        });
    }
    QStringList starting(const QString &text)
    {
        std::lock_guard lock(mutex);
        QStringList found;
        for (const QString &line : std::as_const(lines))
            if (line.startsWith(text))
                found.append(line);
        return found;
    }
    QStringList with(const QString &status)
    {
        std::lock_guard lock(mutex);
        QStringList found;
        for (const QString &line : std::as_const(lines))
            if (line.startsWith(QLatin1Char('[') + status + QLatin1Char(']')))
                found.append(line);
        return found;
    }
};

// Runs one statement on a connection of its own, as another program would.
bool execElsewhere(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The contents of one phone's final lines, in log order.
QStringList linesOf(RecordedLog &log, const QString &phone)
{
    QStringList contents;
    for (const QString &line : log.with(QStringLiteral("匹配成功")))
        if (line.contains(phone))
            contents.append(line.section(QStringLiteral("短信:"), 1));
    return contents;
}

} // namespace

class TestSmsOutbox final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ManualClock> m_clock;

    QString path() const { return m_dir->filePath(QStringLiteral("data/outbox.sqlite")); }

    // Moves the clock on, a pause at a time, until nothing is under way.
    bool drain(SmsForwarder &forwarder, qint64 stepMs = SmsForwarder::kDurableMaxRetryMs)
    {
        for (int i = 0; i < 500 && forwarder.outstanding() > 0; ++i) {
            m_clock->advance(stepMs);
            QTest::qWait(5);
        }
        return forwarder.outstanding() == 0;
    }

private slots:
    void init()
    {
        Shutdown::resetForTesting();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
    }
    void cleanup()
    {
        Clock::setInstance(nullptr);
        m_clock.reset();
        m_dir.reset();
    }

    // One client at a time: a second one on the same file (the same merchant started twice)
    // would send the same leftovers again, so it goes without the outbox; once the first has
    // closed, the file opens again with what it kept.
    void secondClientIsRefused()
    {
        {
            SmsOutbox first(path());
            QVERIFY(first.isOpen());
            qint64 id = 0;
            QCOMPARE(first.add(QStringLiteral("13700000009"), QStringLiteral("kept"), &id),
                SmsOutbox::AddResult::Added);
            SmsOutbox second(path());
            QVERIFY(!second.isOpen());
        }
        SmsOutbox again(path());
        QVERIFY(again.isOpen());
        QCOMPARE(again.count(), qint64(1));
    }

    // Entries survive a reopen in arrival order; the file and its journal are the owner's
    // only; an outbox left empty takes its files with it.
    void keepsEntriesOwnerOnly()
    {
        {
            SmsOutbox outbox(path());
            QVERIFY2(outbox.isOpen(), qPrintable(outbox.errorText()));
            QCOMPARE(mode(path()), 0600);
            qint64 ids[3] = {};
            for (int i = 0; i < 3; ++i)
                QCOMPARE(outbox.add(QStringLiteral("1380000000%1").arg(i), QStringLiteral("短信 %1").arg(i), &ids[i]),
                    SmsOutbox::AddResult::Added);
            QVERIFY(ids[0] < ids[1] && ids[1] < ids[2]);
            QCOMPARE(mode(path() + QStringLiteral("-wal")), 0600);
            QVERIFY(outbox.remove(ids[1]));
            QVERIFY(!outbox.remove(ids[1]));
            QCOMPARE(outbox.count(), qint64(2));
        }
        {
            SmsOutbox outbox(path());
            const QList<SmsOutbox::Entry> left = outbox.pending();
            QCOMPARE(left.size(), 2);
            QCOMPARE(left.at(0).content, QStringLiteral("短信 0"));
            QCOMPARE(left.at(1).phone, QStringLiteral("13800000002"));
            for (const auto &entry : left)
                QVERIFY(outbox.remove(entry.id));
            QCOMPARE(outbox.count(), qint64(0));
        }
        QVERIFY(!QFile::exists(path()));
        QVERIFY(!QFile::exists(path() + QStringLiteral("-wal")));
    }

    // One file per account and server.
    void onePathPerAccountAndServer()
    {
        const QString a = SmsOutbox::pathFor(QStringLiteral("shop"), QStringLiteral("http://a:1"));
        QCOMPARE(SmsOutbox::pathFor(QStringLiteral("shop"), QStringLiteral("http://a:1")), a);
        QVERIFY(SmsOutbox::pathFor(QStringLiteral("shop2"), QStringLiteral("http://a:1")) != a);
        QVERIFY(SmsOutbox::pathFor(QStringLiteral("shop"), QStringLiteral("http://a:2")) != a);
    }

    // Past the bound the newest SMS is turned away with a line of its own; those kept go on.
    void boundRefusesNewestAloud()
    {
        Platform platform;
        platform.down = true;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path(), 3);
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
        for (int i = 0; i < 5; ++i)
            forwarder.forward(QStringLiteral("13800000001"), QStringLiteral("bound %1").arg(i));
        // Stored by the workers, before their first attempt.
        QTRY_COMPARE(forwarder.retries(), qint64(3));
        QCOMPARE(outbox->count(), qint64(3));
        QTRY_COMPARE(log.with(SmsForwarder::outboxFullStatus()).size(), 2);
        QVERIFY(log.with(SmsForwarder::outboxFullStatus()).at(0).endsWith(QStringLiteral("bound 3")));
        platform.down = false;
        QVERIFY(drain(forwarder));
        QVERIFY(platform.eachOnce(3));
        QCOMPARE(outbox->count(), qint64(0));
    }

    // A long outage at the transport level: every SMS waits (said once each), the pause
    // doubles up to a minute, and once the platform is back each SMS arrives exactly once,
    // a refusal being as final as a success; the outbox ends empty.
    void outageLosesNothing()
    {
        constexpr int kMessages = 200;
        Platform platform;
        platform.down = true;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path());
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
        for (int i = 0; i < kMessages; ++i) {
            forwarder.forward(QStringLiteral("1390000000%1").arg(i % 5),
                (i % 10 == 0 ? QStringLiteral("refuse %1") : QStringLiteral("outage %1")).arg(i));
        }
        // Each SMS waits, after its own failed attempt or behind its phone's (which of the two
        // depends on how fast the first answers come back).
        QTRY_COMPARE(log.with(SmsForwarder::waitingStatus()).size(), kMessages);
        QCOMPARE(outbox->count(), qint64(kMessages));
        // 120 s of outage, a second at a time, then on until every SMS has had more attempts
        // than a forwarder without an outbox would make before giving up: none gives up.
        for (int s = 0; s < 120; ++s) {
            m_clock->advance(1000);
            QTest::qWait(1);
        }
        const qint64 beyondBound = qint64(kMessages) * 6; // an unkept SMS once gave up after 6
        for (int i = 0; i < 500 && forwarder.retries() < beyondBound; ++i) {
            m_clock->advance(SmsForwarder::kDurableMaxRetryMs);
            QTest::qWait(5);
        }
        QVERIFY(forwarder.retries() >= beyondBound);
        QCOMPARE(forwarder.finished(), qint64(0));
        QCOMPARE(outbox->count(), qint64(kMessages));
        QCOMPARE(log.with(SmsForwarder::waitingStatus()).size(), kMessages);

        platform.down = false;
        QVERIFY(drain(forwarder));
        QVERIFY(platform.eachOnce(kMessages));
        QCOMPARE(outbox->count(), qint64(0));
        // Said once on entering the queue, and the final line once each.
        QCOMPARE(log.with(SmsForwarder::waitingStatus()).size(), kMessages);
        QCOMPARE(log.with(QStringLiteral("匹配成功")).size(), kMessages - kMessages / 10);
        QCOMPARE(log.with(QStringLiteral("匹配失败")).size(), kMessages / 10);
    }

    // Closed while SMS wait for their next attempt: opened again on the same outbox, those
    // go first, in arrival order per phone and before the new SMS of their phone, each
    // exactly once.
    void restartSendsWhatWasLeft()
    {
        constexpr int kMessages = 50;
        Platform platform;
        platform.down = true;
        {
            RecordedLog log;
            auto outbox = std::make_shared<SmsOutbox>(path());
            SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
            for (int i = 0; i < kMessages; ++i)
                forwarder.forward(QStringLiteral("1370000000%1").arg(i % 2), QStringLiteral("left %1").arg(i));
            QTRY_COMPARE(log.with(SmsForwarder::waitingStatus()).size(), kMessages);
            QCOMPARE(forwarder.finished(), qint64(0));
        }
        QCOMPARE(mode(path()), 0600);
        QCOMPARE(platform.takenCount(), 0);

        platform.down = false;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path());
        QCOMPARE(outbox->count(), qint64(kMessages));
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
        forwarder.forward(QStringLiteral("13700000000"), QStringLiteral("new 0"));
        QVERIFY(forwarder.waitUntilIdle(20000));
        QCOMPARE(forwarder.finished(), qint64(kMessages + 1));
        {
            std::lock_guard lock(platform.mutex);
            QCOMPARE(platform.taken.size(), kMessages + 1);
            for (int n : std::as_const(platform.taken))
                QCOMPARE(n, 1);
        }
        QCOMPARE(outbox->count(), qint64(0));
        // The log of one phone: what was left, in arrival order, then the new SMS.
        QStringList phoneZero;
        for (const QString &line : log.with(QStringLiteral("匹配成功")))
            if (line.contains(QStringLiteral("13700000000")))
                phoneZero.append(line.section(QStringLiteral("短信:"), 1));
        QStringList expected;
        for (int i = 0; i < kMessages; i += 2)
            expected.append(QStringLiteral("left %1").arg(i));
        expected.append(QStringLiteral("new 0"));
        QCOMPARE(phoneZero, expected);
        outbox.reset();
    }

    // The SMS of one phone reach the platform in the order they came, though they met an
    // outage at different points of their backoffs; another phone is not held up by it.
    void outageKeepsEachPhonesOrder()
    {
        const QString p = QStringLiteral("13700000011");
        const QString q = QStringLiteral("13700000012");
        Platform platform;
        platform.down = true;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path());
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
        forwarder.forward(p, QStringLiteral("p first"));
        QTRY_COMPARE(forwarder.retries(), qint64(1));
        // The first backs off further and further; the second comes late in the outage.
        for (int i = 0; i < 6; ++i) {
            m_clock->advance(SmsForwarder::kDurableMaxRetryMs / 2);
            QTest::qWait(5);
        }
        forwarder.forward(p, QStringLiteral("p second"));
        forwarder.forward(q, QStringLiteral("q only"));
        // Each says once that it waits; "p second" waits in line behind "p first".
        QTRY_COMPARE(log.with(SmsForwarder::waitingStatus()).size(), 3);
        QTRY_COMPARE(outbox->count(), qint64(3)); // all on disk meanwhile
        platform.down = false;
        QVERIFY(drain(forwarder, 500));
        QVERIFY(platform.eachOnce(3));
        QCOMPARE(log.with(SmsForwarder::waitingStatus()).size(), 3);
        std::lock_guard lock(platform.mutex);
        QVERIFY(platform.order.indexOf(QStringLiteral("p first"))
            < platform.order.indexOf(QStringLiteral("p second")));
    }

    // After a restart the leftovers of a phone go one at a time in arrival order, and what
    // comes new for that phone goes after them.
    void leftoversGoInOrderBeforeNew()
    {
        const QString p = QStringLiteral("13700000013");
        {
            SmsOutbox earlier(path());
            for (int i = 0; i < 6; ++i)
                QCOMPARE(earlier.add(p, QStringLiteral("left %1").arg(i), nullptr), SmsOutbox::AddResult::Added);
        }
        Platform platform;
        RecordedLog log;
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{},
            std::make_shared<SmsOutbox>(path()));
        forwarder.forward(p, QStringLiteral("new 0"));
        forwarder.forward(p, QStringLiteral("new 1"));
        QVERIFY(forwarder.waitUntilIdle(10000));
        std::lock_guard lock(platform.mutex);
        QCOMPARE(platform.order,
            (QStringList{QStringLiteral("left 0"), QStringLiteral("left 1"), QStringLiteral("left 2"),
                QStringLiteral("left 3"), QStringLiteral("left 4"), QStringLiteral("left 5"), QStringLiteral("new 0"),
                QStringLiteral("new 1")}));
    }

    // A reader stopped while the outbox is still opening takes its batch back: the cursor was
    // not kept, so the next run reads the records again and they must not also go out now.
    void batchOfAStoppingReaderIsTakenBack()
    {
        std::promise<void> openGate;
        std::shared_future<void> gate = openGate.get_future().share();
        std::atomic<int> sent{0};
        RecordedLog log;
        SmsForwarder forwarder(
            log.box,
            [&](const QString &, const QString &, std::stop_token) -> ApiReply {
                ++sent;
                return ApiReply{200, kOk};
            },
            SmsForwarder::Options{},
            SmsForwarder::OutboxOpener([&]() -> std::shared_ptr<SmsOutbox> {
                gate.wait();
                return std::make_shared<SmsOutbox>(path());
            }));
        bool gateOpen = false;
        const auto openTheGate = [&] {
            if (!std::exchange(gateOpen, true))
                openGate.set_value();
        };
        // However the test ends, the opener goes on, so the forwarder can close.
        const auto opensAtLast = qScopeGuard(openTheGate);
        std::stop_source stopping;
        std::atomic<int> kept{-1};
        std::thread reader([&] {
            kept = forwarder.forwardBatch({{QStringLiteral("13700000008"), QStringLiteral("read 1")}},
                QStringLiteral("key"), SmsCursor{1, {}}, stopping.get_token());
        });
        stopping.request_stop();
        reader.join();
        QCOMPARE(kept.load(), 0);
        QCOMPARE(forwarder.outstanding(), qint64(0));
        openTheGate();
        QVERIFY(forwarder.waitUntilIdle(5000));
        QCOMPARE(sent.load(), 0);
        QVERIFY(!forwarder.keptCursor(QStringLiteral("key"), {}));
    }

    // forward() neither waits for the outbox nor writes it: called while the outbox is still
    // being opened (on the forwarder's own thread), it returns at once; the SMS are held and go
    // after what the outbox held, in arrival order, each stored by its worker before its upload.
    void forwardNeverWaitsForTheOutbox()
    {
        const QString p = QStringLiteral("13700000001");
        const QString q = QStringLiteral("13700000002");
        {
            SmsOutbox earlier(path());
            QCOMPARE(earlier.add(p, QStringLiteral("left 0"), nullptr), SmsOutbox::AddResult::Added);
            QCOMPARE(earlier.add(p, QStringLiteral("left 1"), nullptr), SmsOutbox::AddResult::Added);
        }
        const Qt::HANDLE gui = QThread::currentThreadId();
        std::promise<void> openGate;
        std::shared_future<void> gate = openGate.get_future().share();
        std::atomic<Qt::HANDLE> openerThread{nullptr};
        std::shared_ptr<SmsOutbox> opened;
        std::mutex mutex;
        QStringList storedWhenSent;
        QList<Qt::HANDLE> senders;
        RecordedLog log;
        SmsForwarder forwarder(
            log.box,
            [&](const QString &, const QString &content, std::stop_token) -> ApiReply {
                bool stored = false;
                for (const SmsOutbox::Entry &entry : opened->pending())
                    stored = stored || entry.content == content;
                std::lock_guard lock(mutex);
                if (stored)
                    storedWhenSent.append(content);
                senders.append(QThread::currentThreadId());
                return ApiReply{200, kOk};
            },
            SmsForwarder::Options{},
            SmsForwarder::OutboxOpener([&]() -> std::shared_ptr<SmsOutbox> {
                openerThread = QThread::currentThreadId();
                gate.wait();
                opened = std::make_shared<SmsOutbox>(path());
                return opened;
            }));
        forwarder.forward(p, QStringLiteral("new 0"));
        forwarder.forward(q, QStringLiteral("other"));
        forwarder.forward(p, QStringLiteral("new 1"));
        // Returned with the outbox not open yet: held, nothing sent.
        QCOMPARE(forwarder.outstanding(), qint64(3));
        QTRY_VERIFY(openerThread.load() != nullptr);
        QVERIFY(openerThread.load() != gui);
        {
            std::lock_guard lock(mutex);
            QVERIFY(senders.isEmpty());
        }
        openGate.set_value();
        QVERIFY(forwarder.waitUntilIdle(20000));
        QCOMPARE(forwarder.finished(), qint64(5));
        {
            std::lock_guard lock(mutex);
            QCOMPARE(storedWhenSent.size(), 5);
            QVERIFY(!senders.contains(gui));
        }
        QCOMPARE(linesOf(log, p),
            QStringList({QStringLiteral("left 0"), QStringLiteral("left 1"), QStringLiteral("new 0"),
                QStringLiteral("new 1")}));
        QCOMPARE(opened->count(), qint64(0));
    }

    // The outbox keeps the arrival order in its ids, whatever order the workers stored them
    // in: a restart replays by id, and new SMS are numbered above every id still kept (the
    // answered 9 is gone, so the new one may take 8).
    void replaysInArrivalOrderThoughStoredOutOfOrder()
    {
        const QString p = QStringLiteral("13700000003");
        {
            SmsOutbox earlier(path());
            QCOMPARE(earlier.add(7, p, QStringLiteral("third")), SmsOutbox::AddResult::Added);
            QCOMPARE(earlier.add(3, p, QStringLiteral("first")), SmsOutbox::AddResult::Added);
            QCOMPARE(earlier.add(9, p, QStringLiteral("answered")), SmsOutbox::AddResult::Added);
            QVERIFY(earlier.remove(9));
            QCOMPARE(earlier.add(5, p, QStringLiteral("second")), SmsOutbox::AddResult::Added);
        }
        Platform platform;
        platform.down = true;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path());
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
        forwarder.forward(p, QStringLiteral("fourth"));
        // The first of the phone meets the outage; the others wait in line behind it, on disk.
        QTRY_COMPARE(forwarder.retries(), qint64(1));
        QTRY_COMPARE(outbox->count(), qint64(4));
        QList<qint64> ids;
        for (const SmsOutbox::Entry &entry : outbox->pending())
            ids.append(entry.id);
        QCOMPARE(ids, (QList<qint64>{3, 5, 7, 8}));
        platform.down = false;
        QVERIFY(drain(forwarder));
        QCOMPARE(linesOf(log, p),
            QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                QStringLiteral("fourth")}));
        QVERIFY(platform.eachOnce(4));
        std::lock_guard lock(platform.mutex);
        QCOMPARE(platform.order,
            QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                QStringLiteral("fourth")}));
    }

    // A reader's cursor moves only together with its entries; a file holding a cursor stays
    // when its entries are gone, for the next run to go on from.
    void cursorMovesOnlyWithItsEntries()
    {
        const QString key = QStringLiteral("folder\nData/SMS.mdb\nL_SMS");
        const QString p = QStringLiteral("13700000004");
        {
            SmsOutbox outbox(path(), SmsOutbox::kMaxEntries, SmsOutbox::Sharing::Shared);
            QVERIFY(!outbox.cursor(key));
            QVERIFY(outbox.addWithCursor(
                {{1, p, QStringLiteral("a")}, {2, p, QStringLiteral("b")}}, key, SmsOutbox::Cursor{10, {8}}));
            QCOMPARE(outbox.cursor(key), (SmsOutbox::Cursor{10, {8}}));
            QCOMPARE(outbox.count(), qint64(2));

            // The store fails (as a full disk would): neither the entries nor the cursor move.
            QVERIFY(execElsewhere(path(),
                "CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END"));
            QVERIFY(!outbox.addWithCursor({{3, p, QStringLiteral("c")}}, key, SmsOutbox::Cursor{12, {}}));
            QCOMPARE(outbox.cursor(key), (SmsOutbox::Cursor{10, {8}}));
            QCOMPARE(outbox.count(), qint64(2));
            QCOMPARE(outbox.pending().size(), 2);
            QVERIFY(execElsewhere(path(), "DROP TRIGGER refuse"));

            QVERIFY(outbox.addWithCursor({}, key, SmsOutbox::Cursor{12, {}}));
            QVERIFY(outbox.remove(1));
            QVERIFY(outbox.remove(2));
        }
        QVERIFY(QFile::exists(path()));
        QCOMPARE(mode(path()), 0600);
        SmsOutbox outbox(path());
        QCOMPARE(outbox.cursor(key), (SmsOutbox::Cursor{12, {}}));
        QCOMPARE(outbox.count(), qint64(0));
    }

    // A file that will not take the SMS (a full disk, say) does not stop them: each goes out
    // once all the same, as without an outbox, whether written alone or with others.
    void storeFailureStillSends()
    {
        constexpr int kMessages = 40;
        Platform platform;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path(), SmsOutbox::kMaxEntries, SmsOutbox::Sharing::Shared);
        QVERIFY(execElsewhere(
            path(), "CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END"));
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
        for (int i = 0; i < kMessages; ++i)
            forwarder.forward(QStringLiteral("1370000000%1").arg(i % 3), QStringLiteral("unkept %1").arg(i));
        QVERIFY(forwarder.waitUntilIdle(20000));
        QVERIFY(platform.eachOnce(kMessages));
        QCOMPARE(outbox->count(), qint64(0));
        QCOMPARE(log.with(QStringLiteral("匹配成功")).size(), kMessages);
        QVERIFY(execElsewhere(path(), "DROP TRIGGER refuse"));
    }

    // Every worker held by an upload that does not end (a platform that hangs): SMS waiting
    // for a worker are on disk all the same, a moment later, so a kill does not lose them.
    void waitingForABusyWorkerIsStored()
    {
        constexpr int kMessages = 5;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path());
        SmsForwarder::Options options;
        options.workers = 2;
        std::atomic<int> hanging{0};
        std::mutex mutex;
        std::condition_variable_any never;
        SmsForwarder forwarder(
            log.box,
            [&](const QString &, const QString &, std::stop_token stop) {
                ++hanging;
                std::unique_lock lock(mutex);
                never.wait(lock, stop, [] { return false; });
                return ApiReply{};
            },
            options, outbox);
        const auto send = [&](int i) {
            forwarder.forward(QStringLiteral("1370000000%1").arg(i), QStringLiteral("held %1").arg(i));
        };
        for (int i = 0; i < options.workers; ++i)
            send(i);
        QTRY_COMPARE(hanging.load(), options.workers);
        for (int i = options.workers; i < kMessages; ++i)
            send(i); // no worker comes for these
        QCOMPARE(outbox->count(), qint64(options.workers)); // the clock has not moved
        QTRY_VERIFY((m_clock->advance(SmsForwarder::kStoreLagMs), outbox->count() == kMessages));
    }

    // An answered SMS whose removal the file refused is not left for the next run to send
    // again: the next write takes its removal along, and failing that the close does.
    void refusedRemovalIsDoneLater_data()
    {
        QTest::addColumn<bool>("moreAfter");
        QTest::newRow("by the next SMS") << true;
        QTest::newRow("at the close") << false;
    }
    void refusedRemovalIsDoneLater()
    {
        QFETCH(bool, moreAfter);
        constexpr int kMessages = 5;
        Platform platform;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path(), SmsOutbox::kMaxEntries, SmsOutbox::Sharing::Shared);
        QVERIFY(execElsewhere(
            path(), "CREATE TRIGGER keep BEFORE DELETE ON outbox BEGIN SELECT RAISE(ABORT, 'busy'); END"));
        {
            SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
            for (int i = 0; i < kMessages; ++i)
                forwarder.forward(QStringLiteral("1370000000%1").arg(i % 2), QStringLiteral("kept %1").arg(i));
            QVERIFY(forwarder.waitUntilIdle(20000));
            QCOMPARE(outbox->count(), qint64(kMessages)); // answered, still on disk
            QVERIFY(execElsewhere(path(), "DROP TRIGGER keep"));
            if (moreAfter) {
                forwarder.forward(QStringLiteral("13700000009"), QStringLiteral("next"));
                QVERIFY(forwarder.waitUntilIdle(20000));
                QCOMPARE(outbox->count(), qint64(0));
            }
        }
        QCOMPARE(outbox->count(), qint64(0));
        QVERIFY(platform.eachOnce(kMessages + (moreAfter ? 1 : 0)));
    }

    // A new file gets small pages (a commit writes whole pages); a file an earlier version
    // made with larger ones keeps them and works as before.
    void pageSizeOfNewAndEarlierFiles_data()
    {
        QTest::addColumn<int>("earlierPageSize"); // 0: no earlier file
        QTest::addColumn<int>("expected");
        QTest::newRow("new file") << 0 << 1024;
        QTest::newRow("earlier file") << 4096 << 4096;
    }
    void pageSizeOfNewAndEarlierFiles()
    {
        QFETCH(int, earlierPageSize);
        QFETCH(int, expected);
        QVERIFY(QDir().mkpath(QFileInfo(path()).absolutePath()));
        if (earlierPageSize > 0) {
            const QByteArray sql = "PRAGMA page_size=" + QByteArray::number(earlierPageSize)
                + "; PRAGMA journal_mode=WAL; CREATE TABLE outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                  "phone TEXT NOT NULL, content TEXT NOT NULL); INSERT INTO outbox (phone, content) "
                  "VALUES ('13700000006', 'earlier')";
            QVERIFY(execElsewhere(path(), sql.constData()));
        }
        {
            SmsOutbox outbox(path());
            QVERIFY(outbox.isOpen());
            qint64 removed = 0;
            QVERIFY(outbox.addAndRemove(
                {{outbox.lastId() + 1, QStringLiteral("13700000006"), QStringLiteral("new")}}, {}, &removed));
            QCOMPARE(outbox.count(), qint64(earlierPageSize > 0 ? 2 : 1));
        } // closed with entries kept: the file stays
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        sqlite3_stmt *query = nullptr;
        int pageSize = 0;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &query, nullptr) == SQLITE_OK
            && sqlite3_step(query) == SQLITE_ROW)
            pageSize = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
        sqlite3_close(db);
        QCOMPARE(pageSize, expected);
    }

    // What a busy forwarder writes at one moment goes in one transaction: the new entries and
    // the removals of answered ones together, all or nothing.
    void addAndRemoveIsOneTransaction_data()
    {
        QTest::addColumn<bool>("refuseInserts");
        QTest::newRow("kept") << false;
        QTest::newRow("file refuses the entries") << true;
    }
    void addAndRemoveIsOneTransaction()
    {
        QFETCH(bool, refuseInserts);
        const QString p = QStringLiteral("13700000005");
        SmsOutbox outbox(path(), SmsOutbox::kMaxEntries, SmsOutbox::Sharing::Shared);
        QVERIFY(outbox.addAll({{1, p, QStringLiteral("a")}, {2, p, QStringLiteral("b")}}));
        if (refuseInserts) {
            QVERIFY(execElsewhere(path(),
                "CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END"));
        }
        qint64 removed = -1;
        const bool kept = outbox.addAndRemove(
            {{3, p, QStringLiteral("c")}, {4, p, QStringLiteral("d")}}, {1, 2, 99}, &removed);
        QCOMPARE(kept, !refuseInserts);
        QList<qint64> ids;
        for (const SmsOutbox::Entry &entry : outbox.pending())
            ids.append(entry.id);
        if (refuseInserts) {
            QCOMPARE(removed, qint64(0));
            QCOMPARE(ids, (QList<qint64>{1, 2})); // the removal went back with the refused entries
            QVERIFY(execElsewhere(path(), "DROP TRIGGER refuse"));
        } else {
            QCOMPARE(removed, qint64(2));
            QCOMPARE(ids, (QList<qint64>{3, 4}));
        }
        QCOMPARE(outbox.count(), qint64(ids.size()));
        // One statement alone is its own transaction.
        QVERIFY(outbox.addAndRemove({}, {ids.first()}, &removed));
        QCOMPARE(removed, qint64(1));
        QCOMPARE(outbox.count(), qint64(ids.size() - 1));
    }

    // A bridge's thread may write an SMS to the outbox itself while a worker starts for it:
    // every SMS is still on disk before its first attempt, goes out once, and leaves the
    // outbox once answered, whichever thread wrote it and whether the file takes it or not.
    void forwardAndStoreKeepsBeforeTheFirstAttempt_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("refuseInserts");
        QTest::newRow("one at a time") << 1 << false;
        QTest::newRow("many at once") << 300 << false;
        QTest::newRow("file refuses") << 40 << true;
    }
    void forwardAndStoreKeepsBeforeTheFirstAttempt()
    {
        QFETCH(int, messages);
        QFETCH(bool, refuseInserts);
        auto outbox = std::make_shared<SmsOutbox>(path(), SmsOutbox::kMaxEntries, SmsOutbox::Sharing::Shared);
        if (refuseInserts) {
            QVERIFY(execElsewhere(path(),
                "CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END"));
        }
        std::mutex mutex;
        QHash<QString, int> sent;
        int storedWhenSent = 0;
        RecordedLog log;
        SmsForwarder forwarder(
            log.box,
            [&](const QString &, const QString &content, std::stop_token) -> ApiReply {
                bool stored = false;
                for (const SmsOutbox::Entry &entry : outbox->pending())
                    stored = stored || entry.content == content;
                std::lock_guard lock(mutex);
                ++sent[content];
                storedWhenSent += stored ? 1 : 0;
                return ApiReply{200, kOk};
            },
            SmsForwarder::Options{}, outbox);
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < messages; ++i) {
                const QString phone = QStringLiteral("1370000001%1").arg(i % 4);
                const QString content = QStringLiteral("round %1 sms %2").arg(round).arg(i);
                // Both ways in, mixed: their writes and removals share the group commits.
                if (i % 2 == 0)
                    forwarder.forwardAndStore(phone, content);
                else
                    forwarder.forward(phone, content);
            }
            QVERIFY(forwarder.waitUntilIdle(20000));
        }
        {
            std::lock_guard lock(mutex);
            QCOMPARE(sent.size(), 3 * messages);
            for (int n : std::as_const(sent))
                QCOMPARE(n, 1);
            QCOMPARE(storedWhenSent, refuseInserts ? 0 : 3 * messages);
        }
        QCOMPARE(log.with(QStringLiteral("匹配成功")).size(), 3 * messages);
        QCOMPARE(outbox->count(), qint64(0));
        QCOMPARE(outbox->pending().size(), 0);
        if (refuseInserts)
            QVERIFY(execElsewhere(path(), "DROP TRIGGER refuse"));
    }

    // Without an outbox an SMS is not given up either: it is tried until the platform answers,
    // and no status is shown before that.
    void withoutOutboxKeepsTrying()
    {
        Platform platform;
        platform.down = true;
        RecordedLog log;
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{});
        forwarder.forward(QStringLiteral("13800000001"), QStringLiteral("unkept"));
        for (int i = 0; i < 20; ++i) {
            const qint64 before = forwarder.retries();
            m_clock->advance(SmsForwarder::Options{}.maxRetryMs);
            QTRY_VERIFY(forwarder.retries() > before);
        }
        QCOMPARE(forwarder.finished(), qint64(0));
        QCOMPARE(log.with(SmsForwarder::waitingStatus()).size(), 1);
        QCOMPARE(log.with(QStringLiteral("匹配失败")).size(), 0);
        platform.down = false;
        QVERIFY(drain(forwarder, SmsForwarder::Options{}.maxRetryMs));
        QVERIFY(platform.eachOnce(1));
        QCOMPARE(log.with(QStringLiteral("匹配成功")).size(), 1);
    }

    // A file that stops taking writes while the platform is away (a full disk) loses nothing:
    // the SMS wait in memory and go on being tried, the log says once why the file fails and
    // once that it works again, and what waited in memory is written as soon as it can be.
    // Once with a refusal injected into the file, once with a real size limit of the system.
    void failingFileDuringOutageLosesNothing_data()
    {
        QTest::addColumn<bool>("systemLimit");
        QTest::newRow("file refuses the entries") << false;
        QTest::newRow("file size limit of the system") << true;
    }
    void failingFileDuringOutageLosesNothing()
    {
        QFETCH(bool, systemLimit);
        constexpr int kMessages = 300;
        Platform platform;
        platform.down = true;
        RecordedLog log;
        auto outbox = std::make_shared<SmsOutbox>(path(), SmsOutbox::kMaxEntries, SmsOutbox::Sharing::Shared);
        QVERIFY(outbox->isOpen());
        // The system's limit: writes past it fail as on a full disk (EFBIG instead of ENOSPC).
        rlimit unlimited {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        const auto freeDisk = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
            std::signal(SIGXFSZ, oldSignal);
        });
        if (systemLimit) {
            rlimit small = unlimited;
            small.rlim_cur = 32 * 1024;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        } else {
            QVERIFY(execElsewhere(path(),
                "CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'no room'); END"));
        }
        SmsForwarder forwarder(log.box, platform.upload(), SmsForwarder::Options{}, outbox);
        const QString padding(200, QLatin1Char('x'));
        for (int i = 0; i < kMessages; ++i)
            forwarder.forward(QStringLiteral("1390000001%1").arg(i % 7), QStringLiteral("full %1 ").arg(i) + padding);
        // Each SMS waits, after its own failed attempt or behind its phone's. Every write the
        // file refuses costs a system call or two: a loaded machine needs a while for 300.
        QTRY_COMPARE_WITH_TIMEOUT(log.with(SmsForwarder::waitingStatus()).size(), kMessages, 30000);
        // Twelve minutes: well past the six attempts over ~16 s after which an SMS the file
        // would not take was once dropped, with a status.
        for (int i = 0; i < 12; ++i) {
            m_clock->advance(SmsForwarder::kDurableMaxRetryMs);
            QTest::qWait(5);
        }
        QTRY_VERIFY(forwarder.retries() > 7); // more than one round of the seven phones
        QCOMPARE(forwarder.finished(), qint64(0));
        QCOMPARE(forwarder.outstanding(), qint64(kMessages));
        QCOMPARE(log.with(QStringLiteral("匹配失败")).size(), 0);
        QVERIFY(outbox->count() < kMessages);
        // Which file, and the system's reason.
        const QString failing = QStringLiteral("发件箱写入失败(") + path() + QStringLiteral("):");
        QCOMPARE(log.starting(failing).size(), 1);
        QVERIFY(!log.starting(failing).first().startsWith(failing + QLatin1Char(';')));

        // Room again: what waited in memory is written within the retry pause, without a new SMS.
        if (systemLimit)
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
        else
            QVERIFY(execElsewhere(path(), "DROP TRIGGER refuse"));
        QTRY_VERIFY((m_clock->advance(SmsForwarder::kStoreRetryMs), outbox->count() == kMessages));
        QTRY_COMPARE(log.starting(SmsForwarder::outboxWritingAgainLine(path())).size(), 1);
        QCOMPARE(log.starting(failing).size(), 1);

        platform.down = false;
        QVERIFY(drain(forwarder));
        QVERIFY(platform.eachOnce(kMessages));
        QCOMPARE(outbox->count(), qint64(0));
        QCOMPARE(log.with(QStringLiteral("匹配成功")).size(), kMessages);
    }
};

QTEST_MAIN(TestSmsOutbox)
#include "tst_smsoutbox.moc"
