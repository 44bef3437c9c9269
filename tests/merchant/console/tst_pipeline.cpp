// The merchant pipeline without windows: number sync cycles, SMS forwarding with retries,
// and the request forms, against a scripted local HTTP server and a manual clock.
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "merchant/pipeline/NumberSync.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "platform/ApiClient.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "platform/UrlEncoding.h"
#include "support/TestHttpServer.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace vq;
using vq::test::RecordedRequest;
using vq::test::ScriptedReply;
using vq::test::TestHttpServer;

namespace {

// A DeviceSource that hands out its readings in order and then keeps repeating the last one. The
// stop token is ignored, so read() never blocks.
class ScriptedSource final : public DeviceSource
{
public:
    explicit ScriptedSource(QList<DeviceReading> readings)
        : m_readings(std::move(readings))
    { }
    DeviceReading read(std::stop_token) override
    {
        // The post-increment clamps to the last index: with three readings, calls return indices
        // 0, 1, 2, 2, 2, and so on.
        const int at = qMin(m_reads++, int(m_readings.size()) - 1);
        return m_readings.at(at);
    }

private:
    QList<DeviceReading> m_readings;
    // Atomic, so each call gets its own index even when calls come from different threads.
    std::atomic<int> m_reads{0};
};

// Returns the value of the first pair with this name in the form-encoded body. A name that is
// absent yields "<missing>" rather than an empty string, so a comparison against an expected empty
// value still fails.
QString field(const QByteArray &body, const QString &name)
{
    for (const auto &pair : formDecode(body))
        if (pair.first == name)
            return pair.second;
    return QStringLiteral("<missing>");
}

// Reads each row's display data in one column, top to bottom, as strings. A cell with no data
// becomes an empty string, so blank rows compare equal to {}.
QStringList column(const UploadTableModel &model, int column)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.index(row, column).data().toString());
    return values;
}

QByteArray numberReply(const char *time, const char *region)
{
    return QByteArray(R"({"code":0,"msg":"上传成功2个号码","data":{"shijian":")") + time
        + R"(","leixing":"实卡","guishudi":")" + region + R"(","yys":"移动"}})";
}

// A scripted reply: "" is no answer at all, "500 <body>" a status with its body, anything
// else a 200 with that body.
ApiReply scripted(const QString &reply)
{
    // An empty script entry stands for no answer at all: a default-constructed ApiReply with no
    // status and no body.
    if (reply.isEmpty())
        return {};
    // Compiled once and shared by every call. DotMatchesEverything lets the captured body span
    // line breaks, as in an HTML error page.
    static const QRegularExpression withStatus(
        QStringLiteral("^(\\d{3}) (.*)$"), QRegularExpression::DotMatchesEverythingOption);
    const auto match = withStatus.match(reply);
    // For example, "302 <html>moved</html>" gives {302, "<html>moved</html>"}, and "200 " gives
    // {200, ""}, an empty 2xx. Any body that starts with three digits and a space is read as a
    // status.
    if (match.hasMatch())
        return ApiReply{match.captured(1).toInt(), match.captured(2)};
    // Anything without a leading status is a plain 200 carrying the whole text as its body.
    return ApiReply{200, reply};
}

// Uploads answered from a script per SMS content; records every attempt in order.
struct ScriptedUploads
{
    // Guards both replies and attempts, because the upload callable runs on forwarder worker
    // threads while the test thread reads them.
    std::mutex mutex;
    QHash<QString, QStringList> replies; // content -> replies of its attempts, in order
    QStringList attempts; // contents, one per attempt

    // The returned callable captures this, so the ScriptedUploads must outlive the forwarder that
    // calls it. Each call ignores the phone, records the content as one attempt and pops the next
    // scripted reply for that content. Once the script runs out, the call answers with a code-0
    // success.
    SmsForwarder::Upload upload()
    {
        return [this](const QString &, const QString &content, std::stop_token) {
            std::lock_guard lock(mutex);
            attempts.append(content);
            // operator[] creates an empty script for unknown contents, which then fall straight
            // through to the default success.
            QStringList &left = replies[content];
            return scripted(
                left.isEmpty() ? QStringLiteral(R"({"code":0,"msg":"匹配成功"})") : left.takeFirst());
        };
    }
    int attemptsOf(const QString &content)
    {
        std::lock_guard lock(mutex);
        return int(attempts.count(content));
    }
};

// The code-0 body that classifyUploadReply counts as Taken.
const QString kOk = QStringLiteral(R"({"code":0,"msg":"匹配成功"})");
// A code-1 body with a message, counted as Refused: final, never retried.
const QString kRefused = QStringLiteral(R"({"code":1,"msg":"匹配失败，该号码没有等待短信的订单"})");

// The manual clock, with every pause a worker asks for written down.
class RecordingClock final : public Clock
{
public:
    // Time and callbacks go straight to the ManualClock; only sleepFor is intercepted.
    qint64 nowMs() const override { return m_manual.nowMs(); }
    void callAfter(QObject *context, qint64 ms, std::function<void()> fn) override
    {
        m_manual.callAfter(context, ms, std::move(fn));
    }
    // The requested pause is written down before sleeping, so a test can read its length as soon
    // as a worker starts waiting, even if the clock is never advanced.
    bool sleepFor(qint64 ms, std::stop_token stop) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_pauses.append(ms);
        }
        return m_manual.sleepFor(ms, stop);
    }
    void advance(qint64 ms) { m_manual.advance(ms); }
    // The tests treat a count of 1 as one worker having reached its pause.
    int sleepers() const { return m_manual.sleepers(); }
    QList<qint64> pauses() const
    {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }

private:
    ManualClock m_manual;
    // mutable so the const pauses() can still lock it.
    mutable std::mutex m_mutex;
    QList<qint64> m_pauses;
};

} // namespace

// init gives each test function a fresh server and manual clock, and cleanup tears them down, so
// no test sees another's requests or pending pauses.
class TestPipeline final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    // Owned here but installed as the global Clock in init, so every worker created during a test
    // sleeps on it.
    std::unique_ptr<RecordingClock> m_clock;

    // Sets the current session to token tok123, user shop and the given country. It points
    // ServerAddress at this test's server port, so it needs init to have created the server first.
    void useSession(const QString &country = QStringLiteral("+86"))
    {
        SessionState state;
        state.token = QStringLiteral("tok123");
        state.userName = QStringLiteral("shop");
        state.countryCode = country;
        SessionState::setCurrent(state);
        ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(m_server->port()), false);
    }

    // Advances the manual clock until the forwarder has nothing under way.
    bool drain(SmsForwarder &forwarder)
    {
        // Each round advances the clock by the default retry cap, so any one pending pause ends
        // within a round. qWait then lets worker threads and posted events run. The 200-round
        // bound turns a forwarder that never finishes into a failed check instead of a hang.
        for (int i = 0; i < 200 && forwarder.outstanding() > 0; ++i) {
            m_clock->advance(SmsForwarder::Options{}.maxRetryMs);
            QTest::qWait(5);
        }
        return forwarder.outstanding() == 0;
    }

private slots:
    // Clears global shutdown and bridge flags left by earlier tests, and installs the clock before
    // any worker exists.
    void init()
    {
        Shutdown::resetForTesting();
        BridgeState::resetForTesting();
        m_server = std::make_unique<TestHttpServer>();
        m_clock = std::make_unique<RecordingClock>();
        Clock::setInstance(m_clock.get());
    }
    // The clock is uninstalled before it is destroyed, so the global never points at a freed
    // object.
    void cleanup()
    {
        Clock::setInstance(nullptr);
        m_clock.reset();
        m_server.reset();
    }

    // 5 devices with numbers on ports 1 and 3; the first upload sends the login's country,
    // later ones the region the last successful upload answered; a failed upload changes
    // neither the country nor column 3.
    void numberSyncCycles()
    {
        useSession(QStringLiteral("+86"));
        // One script entry per cycle: success with region +1, a code-1 failure, then success with
        // +44. Later requests get "{}".
        QList<QByteArray> replies{numberReply("2026-12-13 10:00:00", "+1"), R"({"code":1,"msg":"上传失败"})",
            numberReply("2026-12-13 10:00:40", "+44")};
        std::mutex mutex;
        // The handler runs on the server's thread while this thread can read the list, hence the
        // mutex.
        m_server->setHandler([&](const RecordedRequest &) {
            std::lock_guard lock(mutex);
            return ScriptedReply::ok(replies.isEmpty() ? QByteArray("{}") : replies.takeFirst());
        });
        UploadTableModel model;
        // Checks that the model's change signals stay consistent with its contents during every
        // update.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The same reading is returned every cycle: 5 devices, with numbers on ports 1 and 3 only.
        ScriptedSource source({DeviceReading{5,
            {{QStringLiteral("1"), QStringLiteral("13800000001")},
                {QStringLiteral("3"), QStringLiteral("13800000003")}}}});
        // The jthread destructor requests stop through the token passed to run() and joins, which
        // ends the sync loop when the test returns.
        std::jthread sync(
            [&](std::stop_token stop) { NumberSync(source, UploadTableWriter(&model)).run(stop); });

        // Cycle 1.
        QVERIFY(m_server->waitForRequests(1));
        // One sleeper means the sync thread has finished cycle 1 and is waiting out the cycle
        // pause.
        QTRY_COMPARE(m_clock->sleepers(), 1);
        const RecordedRequest first = m_server->requests().at(0);
        QCOMPARE(first.path, QByteArray("/api/sh/API_Merchant_number"));
        // Fields go in the order country, token, sign, iphone. "+86" is encoded as %2B86, and each
        // number is followed by an encoded comma %2C, including the last one.
        QCOMPARE(first.body,
            "country=%2B86&token=tok123&sign=" + ApiClient::signOf(QStringLiteral("tok123")).toLatin1()
                + "&iphone=13800000001%2C13800000003%2C");
        // QTRY because the table writes arrive later on this thread. The time and region fill all
        // 5 rows, but ports and phones fill only the first two.
        QTRY_COMPARE(column(model, UploadTableModel::TimeColumn),
            QStringList(5, QStringLiteral("2026-12-13 10:00:00")));
        QCOMPARE(column(model, UploadTableModel::PortColumn),
            (QStringList{QStringLiteral("1"), QStringLiteral("3"), {}, {}, {}}));
        QCOMPARE(column(model, UploadTableModel::PhoneColumn),
            (QStringList{QStringLiteral("13800000001"), QStringLiteral("13800000003"), {}, {}, {}}));
        QCOMPARE(column(model, UploadTableModel::RegionColumn), QStringList(5, QStringLiteral("+1")));
        QCOMPARE(BridgeState::deviceCount(), QStringLiteral("5"));

        // Cycle 2 fails.
        m_clock->advance(NumberSync::kCycleMs);
        QVERIFY(m_server->waitForRequests(2));
        // The second upload sends the region answered by cycle 1 (+1) as its country, not the
        // login's +86.
        QCOMPARE(field(m_server->requests().at(1).body, QStringLiteral("country")), QStringLiteral("+1"));
        QTRY_COMPARE(m_clock->sleepers(), 1);
        // The cycle is over: its table writes are posted to this thread already.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(column(model, UploadTableModel::TimeColumn),
            QStringList(5, QStringLiteral("2026-12-13 10:00:00")));
        QCOMPARE(column(model, UploadTableModel::RegionColumn), QStringList(5, QStringLiteral("+1")));

        // Cycle 3 succeeds again; the failed cycle left the country as it was.
        m_clock->advance(NumberSync::kCycleMs);
        QVERIFY(m_server->waitForRequests(3));
        // Still +1: the failure in cycle 2 did not change the country.
        QCOMPARE(field(m_server->requests().at(2).body, QStringLiteral("country")), QStringLiteral("+1"));
        QTRY_COMPARE(column(model, UploadTableModel::RegionColumn), QStringList(5, QStringLiteral("+44")));
        QTRY_COMPARE(column(model, UploadTableModel::TimeColumn),
            QStringList(5, QStringLiteral("2026-12-13 10:00:40")));
        // A successful upload also replaces the session's country code with the answered region.
        QCOMPARE(SessionState::current().countryCode, QStringLiteral("+44"));
        QVERIFY(!BridgeState::numbersGone());
    }

    void numberSyncEndsWithoutNumbers()
    {
        useSession();
        UploadTableModel model;
        // Two rows exist before the first reading, which reports 3 devices.
        model.prepare(2);
        // The only port has an empty number, so there is nothing to upload and run() returns.
        ScriptedSource source({DeviceReading{3, {{QStringLiteral("1"), QString()}}}});
        std::jthread sync(
            [&](std::stop_token stop) { NumberSync(source, UploadTableWriter(&model)).run(stop); });
        // If run() waited on the manual clock this join would hang, since the clock is never
        // advanced here.
        sync.join(); // ends by itself, without waiting for the clock
        QVERIFY(BridgeState::numbersGone());
        QCOMPARE(m_server->requests().size(), 0);
        QTRY_COMPARE(model.rowCount(), 3);
        QCOMPARE(model.numberCount(), 0);
    }

    // Rows are added up to the device count and never removed.
    void tableGrowsButNeverShrinks()
    {
        useSession();
        m_server->setReply("/api/sh/API_Merchant_number", ScriptedReply::ok(numberReply("t", "+86")));
        UploadTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Device counts 2, 4, 1 with a single number each (a, b, c) on different ports, one
        // reading per cycle.
        ScriptedSource source({DeviceReading{2, {{QStringLiteral("1"), QStringLiteral("a")}}},
            DeviceReading{4, {{QStringLiteral("2"), QStringLiteral("b")}}},
            DeviceReading{1, {{QStringLiteral("3"), QStringLiteral("c")}}}});
        std::jthread sync(
            [&](std::stop_token stop) { NumberSync(source, UploadTableWriter(&model)).run(stop); });
        // The last cycle is not advanced past, so the thread stays paused with cycle 3's table in
        // place.
        for (int cycle = 1; cycle <= 3; ++cycle) {
            QVERIFY(m_server->waitForRequests(cycle));
            QTRY_COMPARE(m_clock->sleepers(), 1);
            if (cycle < 3)
                m_clock->advance(NumberSync::kCycleMs);
        }
        // Four rows remain after the count drops to 1. Only the first row holds the current
        // number, since earlier numbers are cleared, and rows fill in the order numbers are found,
        // not by port.
        QTRY_COMPARE(
            column(model, UploadTableModel::PhoneColumn), (QStringList{QStringLiteral("c"), {}, {}, {}}));
        // Each cycle uploads only its own reading's numbers: cycle 2 sent just "b,".
        QCOMPARE(field(m_server->requests().at(1).body, QStringLiteral("iphone")), QStringLiteral("b,"));
        sync.request_stop();
    }

    // Which replies count as the platform's answer to an SMS upload.
    void classifyUploadReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("verdict");
        const int taken = int(UploadVerdict::Taken);
        const int refused = int(UploadVerdict::Refused);
        const int later = int(UploadVerdict::RetryLater);
        const QString html = QStringLiteral("<html><body><h1>500 Internal Server Error</h1></body></html>");
        // A 2xx whose JSON object has code 0, as a number or as text, is Taken. Any other code is
        // Refused. Replies that carry no usable code are RetryLater.
        QTest::newRow("200 JSON code 0") << 200 << kOk << taken;
        QTest::newRow("200 JSON code \"0\"") << 200 << QStringLiteral(R"({"code":"0"})") << taken;
        QTest::newRow("201 JSON code 0") << 201 << kOk << taken;
        QTest::newRow("200 JSON code 1 with msg") << 200 << kRefused << refused;
        QTest::newRow("200 JSON code -1") << 200 << QStringLiteral(R"({"code":-1,"msg":""})") << refused;
        QTest::newRow("200 JSON without code") << 200 << QStringLiteral(R"({"msg":"ok"})") << later;
        QTest::newRow("200 JSON code null") << 200 << QStringLiteral(R"({"code":null})") << later;
        QTest::newRow("200 JSON array") << 200 << QStringLiteral(R"([{"code":0}])") << later;
        // An empty 2xx body is a final refusal, unlike non-JSON text, which is retried.
        QTest::newRow("200 empty") << 200 << QString() << refused;
        QTest::newRow("200 HTML") << 200 << html << later;
        QTest::newRow("200 not-JSON text") << 200 << QStringLiteral("OK") << later;
        QTest::newRow("200 JSON cut short") << 200 << QStringLiteral("{\"code\":0,\"msg\":\"匹") << later;
        // A leading byte-order mark is skipped before parsing.
        QTest::newRow("BOM + JSON") << 200 << QChar(0xFEFF) + kOk << taken;
        // Any non-2xx status is retried, whatever its body says.
        QTest::newRow("500 JSON") << 500 << kOk << later;
        QTest::newRow("500 HTML") << 500 << html << later;
        QTest::newRow("502 empty") << 502 << QString() << later;
        QTest::newRow("404 HTML") << 404 << html << later;
        QTest::newRow("302 HTML") << 302 << QStringLiteral("<html>moved</html>") << later;
        // Status 0 with no body is how a request that got no HTTP answer is classified.
        QTest::newRow("transport failure") << 0 << QString() << later;
    }
    void classifyUploadReply()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, verdict);
        QCOMPARE(int(vq::classifyUploadReply(status, body)), verdict);
    }

    // What the platform did not take is tried again after a pause; its reply is final.
    void forwardingRetries_data()
    {
        // One entry per attempt, in the format scripted() reads.
        QTest::addColumn<QStringList>("replies"); // see scripted()
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("line");
        const QString line = QStringLiteral("手机号:13800000001,短信:code 1234\r\n");
        const QString errorPage = QStringLiteral("500 <html>Internal Server Error</html>");
        QTest::newRow("answered at once") << QStringList{kOk} << 1 << QStringLiteral("[匹配成功]") + line;
        QTest::newRow("refused: never again")
            << QStringList{kRefused} << 1 << QStringLiteral("[匹配失败]") + line;
        // "200 " is a 2xx with an empty body, refused on the first attempt, so the kOk after it is
        // never used.
        QTest::newRow("empty 2xx: final")
            << QStringList{QStringLiteral("200 "), kOk} << 1 << QStringLiteral("[匹配失败]") + line;
        QTest::newRow("error page, then taken")
            << QStringList{errorPage, kOk} << 2 << QStringLiteral("[匹配成功]") + line;
        QTest::newRow("not JSON, then taken") << QStringList{QStringLiteral("<html>502</html>"), kOk} << 2
                                              << QStringLiteral("[匹配成功]") + line;
        QTest::newRow("redirect, then refused") << QStringList{QStringLiteral("302 <html>moved</html>"),
            kRefused} << 2 << QStringLiteral("[匹配失败]") + line;
        // {} is an empty string, meaning no answer for that attempt.
        QTest::newRow("two transport failures")
            << QStringList{{}, {}, kOk} << 3 << QStringLiteral("[匹配成功]") + line;
        QTest::newRow("failure, then refusal")
            << QStringList{{}, kRefused} << 2 << QStringLiteral("[匹配失败]") + line;
        // No answer is no status: tried until the platform answers, however long that takes.
        QTest::newRow("long without an answer")
            << (QStringList(12, QString()) << kOk) << 13 << QStringLiteral("[匹配成功]") + line;
        QTest::newRow("error pages, then refused")
            << (QStringList(12, errorPage) << kRefused) << 13 << QStringLiteral("[匹配失败]") + line;
    }
    void forwardingRetries()
    {
        QFETCH(QStringList, replies);
        QFETCH(int, attempts);
        QFETCH(QString, line);
        LogBox log;
        ScriptedUploads uploads;
        uploads.replies.insert(QStringLiteral("code 1234"), replies);
        // The scripted upload replaces HTTP, so no server or session is needed.
        SmsForwarder forwarder(log, uploads.upload());
        forwarder.forward(QStringLiteral("13800000001"), QStringLiteral("code 1234"));
        QVERIFY(drain(forwarder));
        QCOMPARE(uploads.attemptsOf(QStringLiteral("code 1234")), attempts);
        // One line with the final status, after one that says it waits when it had to.
        const QString waiting = attempts > 1
            ? LogBox::formatLine(QStringLiteral("手机号:13800000001,短信:code 1234"), SmsForwarder::waitingStatus())
            : QString();
        QCOMPARE(log.text(), waiting + line);
        // Every attempt after the first counts as one retry.
        QCOMPARE(forwarder.retries(), qint64(attempts - 1));
    }

    // The retry thread asks the clock for each pause; the manual clock wakes it only when the
    // pause is over, so the pause it asks for is the time before the next attempt.
    void retryPausesGrowAndAreBounded()
    {
        LogBox log;
        ScriptedUploads uploads;
        // Three unanswered attempts, then the default success: four attempts and three pauses.
        uploads.replies.insert(QStringLiteral("x"), QStringList(3, QString()));
        SmsForwarder::Options options;
        // The pauses go 500, then 1000, then 2000 capped to 1500.
        options.firstRetryMs = 500;
        options.maxRetryMs = 1500;
        SmsForwarder forwarder(log, uploads.upload(), options);
        forwarder.forward(QStringLiteral("1"), QStringLiteral("x"));
        // The first pause is recorded before the second attempt, and nothing is retried until the
        // clock passes it.
        QTRY_COMPARE(m_clock->pauses(), QList<qint64>{500});
        QCOMPARE(uploads.attemptsOf(QStringLiteral("x")), 1);
        m_clock->advance(500);
        QTRY_COMPARE(uploads.attemptsOf(QStringLiteral("x")), 2);
        QTRY_COMPARE(m_clock->pauses(), (QList<qint64>{500, 1000}));
        // Still 2 after the new pause is requested: the worker waits out the whole pause before
        // trying again.
        QCOMPARE(uploads.attemptsOf(QStringLiteral("x")), 2);
        m_clock->advance(1000);
        QTRY_COMPARE(uploads.attemptsOf(QStringLiteral("x")), 3);
        QTRY_COMPARE(m_clock->pauses(), (QList<qint64>{500, 1000, 1500})); // capped
        m_clock->advance(1500);
        QTRY_COMPARE(uploads.attemptsOf(QStringLiteral("x")), 4);
        QTRY_COMPARE(forwarder.outstanding(), qint64(0));
        QCOMPARE(forwarder.retries(), qint64(3));
    }

    // A retrying SMS holds back the line of a later SMS of the same phone, not its upload
    // and not the lines of other phones.
    void linesInArrivalOrderPerPhone()
    {
        LogBox log;
        ScriptedUploads uploads;
        // A1 gets no answer on its first attempt and then succeeds.
        uploads.replies.insert(QStringLiteral("A1"), {QString(), kOk});
        SmsForwarder forwarder(log, uploads.upload());
        forwarder.forward(QStringLiteral("111"), QStringLiteral("A1"));
        // One retry means A1 is now in its pause.
        QTRY_COMPARE(forwarder.retries(), qint64(1));
        forwarder.forward(QStringLiteral("111"), QStringLiteral("A2"));
        forwarder.forward(QStringLiteral("222"), QStringLiteral("B1"));
        // A2 is uploaded while A1 waits, but its line is held behind A1's. B1, from another phone,
        // is logged at once.
        QTRY_COMPARE(uploads.attemptsOf(QStringLiteral("A2")), 1);
        QTRY_COMPARE(log.text(),
            QStringLiteral("[等待重传]手机号:111,短信:A1\r\n"
                           "[匹配成功]手机号:222,短信:B1\r\n"));
        // Draining ends A1's pause. Its final line comes out, then A2's held line.
        QVERIFY(drain(forwarder));
        QCOMPARE(log.text(),
            QStringLiteral("[等待重传]手机号:111,短信:A1\r\n"
                           "[匹配成功]手机号:222,短信:B1\r\n"
                           "[匹配成功]手机号:111,短信:A1\r\n"
                           "[匹配成功]手机号:111,短信:A2\r\n"));
        // A2 was uploaded while A1 waited for its second attempt.
        QCOMPARE(uploads.attempts.size(), 4);
        // A1's retry is the last of the four attempts.
        QCOMPARE(uploads.attempts.last(), QStringLiteral("A1"));
    }

    // Many SMS of few phones under way at once, finished in whatever order the workers take:
    // one line each, and each phone's lines in arrival order.
    void manyLinesPerPhoneInOrder()
    {
        LogBox log;
        std::mutex mutex;
        QHash<QString, QStringList> lines;
        // Cuts the phone (between "手机号:" and the first comma) and the content (after "短信:") out of
        // each trimmed line. The mutex guards the shared map.
        log.setLineObserver([&](const LogBox::Line &line) {
            const QString text = line.text.trimmed();
            const QString phone = text.section(QStringLiteral("手机号:"), 1).section(QLatin1Char(','), 0, 0);
            std::lock_guard lock(mutex);
            lines[phone].append(text.section(QStringLiteral("短信:"), 1));
        });
        // Every upload succeeds at once, so only ordering is under test.
        SmsForwarder forwarder(log, [](const QString &, const QString &, std::stop_token) {
            return ApiReply{200, {}, QByteArray(R"({"code":0})")};
        });
        // 300 per phone across 3 phones, interleaved, gives 900 SMS.
        constexpr int kPerPhone = 300;
        QHash<QString, QStringList> sent;
        for (int i = 0; i < kPerPhone; ++i) {
            for (const QString &phone : {QStringLiteral("111"), QStringLiteral("222"), QStringLiteral("333")}) {
                forwarder.forward(phone, QString::number(i));
                sent[phone].append(QString::number(i));
            }
        }
        // Gives up after 10 seconds instead of hanging.
        QVERIFY(forwarder.waitUntilIdle(10000));
        QCOMPARE(forwarder.finished(), qint64(3 * kPerPhone));
        std::lock_guard lock(mutex);
        // Equal per-phone lists prove one line per SMS and arrival order within each phone. Order
        // across phones is not checked.
        QCOMPARE(lines, sent);
    }

    // Uploads are background work: their threads run below the GUI thread's priority.
    void uploadsRunBelowTheGuiThread()
    {
#ifdef Q_OS_LINUX
        LogBox log;
        // -100 lies outside the range of nice values, so an upload that never ran fails the
        // comparison.
        std::atomic<int> workerNice{-100};
        SmsForwarder forwarder(log, [&](const QString &, const QString &, std::stop_token) {
            // On Linux nice values are per thread, so this reads the worker thread's own value. A
            // higher nice means a lower priority.
            workerNice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
            return ApiReply{200, {}, QByteArray(R"({"code":0})")};
        });
        forwarder.forward(QStringLiteral("1"), QStringLiteral("x"));
        QVERIFY(forwarder.waitUntilIdle(5000));
        // Compared with the nice value of the thread running the test.
        QVERIFY(workerNice.load() > ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))));
#else
        QSKIP("thread priorities are set through nice values on Linux only");
#endif
    }

    // The clock is never advanced: a forwarder that waited for its retry would never return.
    void stoppingAbandonsRetriesAtOnce()
    {
        LogBox log;
        ScriptedUploads uploads;
        // Ten no-answer entries, of which only the first is consumed.
        uploads.replies.insert(QStringLiteral("x"), QStringList(10, QString()));
        {
            // The forwarder is destroyed at the closing brace while its worker sleeps on a pause
            // that never ends by itself. Returning at all shows that destruction interrupts that
            // wait.
            SmsForwarder forwarder(log, uploads.upload());
            forwarder.forward(QStringLiteral("1"), QStringLiteral("x"));
            QTRY_COMPARE(forwarder.retries(), qint64(1));
            QTRY_COMPARE(m_clock->sleepers(), 1); // the retry pause has begun
        }
        // No second attempt was made after the forwarder went away.
        QCOMPARE(uploads.attemptsOf(QStringLiteral("x")), 1);
        // Abandoned, not finished: no status line.
        QCOMPARE(log.text(), LogBox::formatLine(QStringLiteral("手机号:1,短信:x"), SmsForwarder::waitingStatus()));
    }

    // The SMS text arrives intact (UTF-8 form encoding); the phone goes as it is.
    void smsUploadForm()
    {
        useSession();
        m_server->setReply("/api/sh/API_SMS_upload", ScriptedReply::ok(kOk.toUtf8()));
        LogBox log;
        SmsForwarder forwarder(log);
        // The content mixes &, =, +, %, CR LF and CJK text, each of which form encoding must
        // escape or carry as UTF-8.
        const QString content = QStringLiteral("【测试】验证码 1234 & a=b+c 100%\r\n");
        forwarder.forward(QStringLiteral("13800000001"), content);
        QVERIFY(m_server->waitForRequests(1));
        const RecordedRequest request = m_server->lastRequest();
        // Fields go in the order iphone, content, token, sign.
        QCOMPARE(request.body,
            "iphone=13800000001&content=" + urlEncodeUtf8(content).toLatin1()
                + "&token=tok123&sign=" + ApiClient::signOf(QStringLiteral("tok123")).toLatin1());
        // Decoding the form gives back exactly the original text.
        QCOMPARE(field(request.body, QStringLiteral("content")), content);
        QTRY_COMPARE(log.text(),
            QStringLiteral("[匹配成功]手机号:13800000001,短信:") + content + QStringLiteral("\r\n"));
    }

    void totalOnline_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("count");
        // The count is the raw JSON text of sl: the number 12 gives "12", and the string "12"
        // keeps its quotes.
        QTest::newRow("number") << QByteArray(R"({"code":0,"msg":"获取成功","sl":12})") << true
                                << QStringLiteral("12");
        QTest::newRow("count as text keeps its quotes")
            << QByteArray(R"({"code":0,"sl":"12"})") << true << QStringLiteral("\"12\"");
        // Unlike classifyUploadReply, code must be the number 0 here; the text "0" counts as
        // failure.
        QTest::newRow("code as text") << QByteArray(R"({"code":"0","sl":12})") << false << QString();
        QTest::newRow("refused") << QByteArray(R"({"code":401,"msg":"登录已失效"})") << false << QString();
        // An empty reply makes the server close the connection without answering.
        QTest::newRow("no reply") << QByteArray() << false << QString();
    }
    void totalOnline()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, succeeded);
        QFETCH(QString, count);
        useSession();
        m_server->setReply("/api/sh/pc_ka_sl",
            reply.isEmpty() ? ScriptedReply::withFault(ScriptedReply::Fault::CloseWithoutAnswer)
                            : ScriptedReply::ok(reply));
        // sessionApi() reads the session and server address set just above.
        const OnlineCount online = fetchTotalOnline(sessionApi(), QStringLiteral("shop"));
        QCOMPARE(online.succeeded, succeeded);
        QCOMPARE(online.count, count);
        QCOMPARE(m_server->lastRequest().body,
            "token=tok123&name=shop&sign=" + ApiClient::signOf(QStringLiteral("tok123")).toLatin1());
    }

    void lists()
    {
        // numberList puts a comma after every item. offlineList puts one before each item, keeps
        // empty items and turns an empty list into an empty string.
        QCOMPARE(numberList({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a,b,"));
        QCOMPARE(offlineList({QStringLiteral("a"), QString(), QStringLiteral("b")}), QStringLiteral(",a,,b"));
        QCOMPARE(offlineList({}), QString());
        useSession();
        m_server->setReply("/api/sh/API_Offline_number", ScriptedReply::ok("{}"));
        reportOffline(sessionApi(), QStringLiteral(",a,,b"));
        // The list goes out as given, with each comma encoded as %2C.
        QCOMPARE(m_server->lastRequest().body,
            "token=tok123&sign=" + ApiClient::signOf(QStringLiteral("tok123")).toLatin1()
                + "&iphone=%2Ca%2C%2Cb");
    }
};

QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
