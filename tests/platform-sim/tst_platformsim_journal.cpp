// The emulator's journal, control operations, faults, text files and lifecycle.
#include "SimServer.h"
#include "SimTestClient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace vq::sim;
using namespace vq::sim::test;

namespace {

// Starts a simulator that always seeds the demo world. `control` decides whether the "/_sim"
// endpoints answer at all: without it they give 404. The default ":memory:" store is gone once the
// server is destroyed; a file path lets a second instance reopen the same data. It returns null
// when start() fails, so each caller's QVERIFY stops the slot instead of dereferencing.
std::unique_ptr<SimServer> startSim(bool control, const QString &db = QStringLiteral(":memory:"))
{
    SimOptions options;
    options.control = control;
    options.seedDemo = true;
    options.dbPath = db;
    auto sim = std::make_unique<SimServer>(options);
    if (!sim->start())
        return nullptr;
    return sim;
}

} // namespace

// Most slots share one control-enabled instance. init() empties its journal and faults before each
// slot, so checks such as "exactly one entry" count only that slot's traffic. Slots that need
// other options start their own instance on its own port.
class TestPlatformSimJournal final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rawRequestIsJournaledByteForByte();
    void keptAliveRequestsAreJournaledApart();
    void journalOverHttp();
    void controlAnswersOnlyWithOption();
    void faults_data();
    void faults();
    void nextReply();
    void textFiles();
    void controlOperations();
    void linkPages();
    void fileStoreSurvivesRestart();
    void stopIsPromptWithHangingRequest();

private:
    // The token leads and its sign trails whatever fields are given; for example {xiangmu=1001}
    // goes out as token, xiangmu, sign.
    Fields signedFields(const Fields &fields = {}) const;

    // Created once in initTestCase and kept for every slot.
    std::unique_ptr<SimServer> m_sim;
    // Token from the demo login, reused by every signed request in later slots.
    QString m_token;
};

void TestPlatformSimJournal::initTestCase()
{
    m_sim = startSim(true);
    QVERIFY(m_sim);
    // The demo/demo123 account exists because startSim always seeds the demo world.
    m_token = SimTestClient(m_sim->port()).login(QStringLiteral("demo"), QStringLiteral("demo123"));
    QVERIFY(!m_token.isEmpty());
}

void TestPlatformSimJournal::init()
{
    // Later slots count journal entries from zero, so traffic from the previous slot must not
    // remain.
    m_sim->journal().clear();
    // A fault that still had uses left would otherwise fire on the next slot's request.
    m_sim->control().clearFaults();
}

Fields TestPlatformSimJournal::signedFields(const Fields &fields) const
{
    Fields all{{QStringLiteral("token"), m_token}};
    all += fields;
    all.append({QStringLiteral("sign"), SimTestClient::signOf(m_token)});
    return all;
}

void TestPlatformSimJournal::rawRequestIsJournaledByteForByte()
{
    // Header lines in the client's order, a repeated name in two spellings and a value with
    // inner spaces: all must come back as sent, not sorted or merged.
    const QByteArray body = "token=" + m_token.toLatin1()
        + "&note=%E4%BD%A0%E5%A5%BD+a%26b%3Dc&sign=" + SimTestClient::signOf(m_token).toLatin1();
    // The head is built by hand so every byte is under the test's control. Content-Length is taken
    // from the real body size.
    const QByteArray head = "POST /api/user/balance?probe=1&x=%20y HTTP/1.1\r\n"
                            "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36\r\n"
                            "Accept: */*\r\n"
                            "Referer: http://127.0.0.1/api/user/balance\r\n"
                            "Accept-Language: zh-cn\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n"
                            "X-Probe: one\r\n"
                            "x-probe:  two  words\r\n"
                            "Host: 127.0.0.1\r\n"
                            "Content-Length: "
        + QByteArray::number(body.size())
        + "\r\n"
          "Connection: close\r\n"
          "\r\n";
    // rawExchange sends the bytes unchanged. "Connection: close" lets the answer end when the
    // server closes.
    const QByteArray answer = SimTestClient::rawExchange(m_sim->port(), head + body);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());

    const QList<SimRequest> entries = m_sim->journal().entries();
    QCOMPARE(entries.size(), 1);
    const SimRequest &entry = entries.first();
    QCOMPARE(entry.method, QByteArray("POST"));
    QCOMPARE(entry.path, QByteArray("/api/user/balance"));
    // The query stays percent-encoded ("%20" is not decoded), and the path is split from it at
    // '?'.
    QCOMPARE(entry.query, QByteArray("probe=1&x=%20y"));
    // The whole head is compared, including the blank line that ends it.
    QCOMPARE(entry.head, head);
    QCOMPARE(entry.body, body);
    // Names keep their order and their spelling, and both X-Probe lines stay separate. The
    // "x-probe" value loses the whitespace after the colon ("  two  words" becomes "two  words")
    // but keeps its inner double space.
    const QList<HeaderLine> expected{
        {"User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36"},
        {"Accept", "*/*"},
        {"Referer", "http://127.0.0.1/api/user/balance"},
        {"Accept-Language", "zh-cn"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"X-Probe", "one"},
        {"x-probe", "two  words"},
        {"Host", "127.0.0.1"},
        {"Content-Length", QByteArray::number(body.size())},
        {"Connection", "close"},
    };
    QCOMPARE(entry.headers, expected);
    QVERIFY(entry.time.isValid());
}

void TestPlatformSimJournal::keptAliveRequestsAreJournaledApart()
{
    // The first request has no Connection header, so the connection stays open for the second one.
    // Content-Length 3 covers exactly "abc", so the split between the two requests comes from the
    // length alone.
    const QByteArray first = "POST /api/user/balance HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc";
    const QByteArray second
        = "POST /api/user/quma HTTP/1.1\r\nHost: b\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"
          "de=fg";
    const QByteArray answer = SimTestClient::rawExchange(m_sim->port(), first + second);
    // Two status lines in one answer mean both requests were served on a single connection.
    QCOMPARE(answer.count("HTTP/1.1 "), 2);

    const QList<SimRequest> entries = m_sim->journal().entries();
    QCOMPARE(entries.size(), 2);
    // Each entry's head plus body must equal its own request, which shows the boundary was placed
    // exactly.
    QCOMPARE(entries.at(0).head + entries.at(0).body, first);
    QCOMPARE(entries.at(1).head + entries.at(1).body, second);
}

void TestPlatformSimJournal::journalOverHttp()
{
    SimTestClient client(m_sim->port());
    // A percent-encoded UTF-8 body; it is compared byte for byte after the base64 round trip
    // below.
    const QByteArray body = "token=x&content=%E9%AA%8C%E8%AF%81%E7%A0%81+1234";
    client.post("/api/sh/API_SMS_upload", body);

    const HttpReply journal = client.get("/_sim/journal");
    QCOMPARE(journal.status, 200);
    const QJsonArray requests = journal.json().value(QStringLiteral("requests")).toArray();
    QCOMPARE(requests.size(), 1); // control requests are not journaled
    const QJsonObject entry = requests.first().toObject();
    QCOMPARE(entry.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(entry.value(QStringLiteral("path")).toString(), QStringLiteral("/api/sh/API_SMS_upload"));
    // The body is carried as base64, so raw bytes survive the JSON text.
    QCOMPARE(QByteArray::fromBase64(entry.value(QStringLiteral("body_base64")).toString().toLatin1()), body);
    const QJsonArray headers = entry.value(QStringLiteral("headers")).toArray();
    QVERIFY(!headers.isEmpty());
    // Each header is a two-element [name, value] array.
    QCOMPARE(headers.first().toArray().size(), 2);
    QVERIFY(!entry.value(QStringLiteral("time")).toString().isEmpty());

    // DELETE clears the server-side journal, checked directly on the instance.
    QCOMPARE(client.del("/_sim/journal").status, 200);
    QCOMPARE(m_sim->journal().size(), 0);
}

void TestPlatformSimJournal::controlAnswersOnlyWithOption()
{
    // A separate instance without control; the shared m_sim is not touched.
    const std::unique_ptr<SimServer> plain = startSim(false);
    QVERIFY(plain);
    SimTestClient client(plain->port());
    QCOMPARE(client.get("/_sim/journal").status, 404);
    const HttpReply fault = client.postForm("/_sim/fault",
        {{QStringLiteral("path"), QStringLiteral("/banben.txt")},
            {QStringLiteral("kind"), QStringLiteral("http500")}});
    QCOMPARE(fault.status, 404);
    // Even the refused control request carries a message.
    QVERIFY(!fault.msg().isEmpty());
    // The normal file content still comes back, so no fault was installed.
    QCOMPARE(client.get("/banben.txt").body, QByteArray("4.0"));
}

void TestPlatformSimJournal::faults_data()
{
    QTest::addColumn<QString>("kind");
    // A status of 0 means the client never got an HTTP answer: "hang" is cut off by the client's
    // 400 ms timeout, and "close" drops the connection.
    QTest::addColumn<int>("status"); // 0: no HTTP answer
    QTest::addColumn<QString>("expect");

    QTest::newRow("delay") << "delay" << 200 << "json";
    QTest::newRow("hang") << "hang" << 0 << "";
    QTest::newRow("close") << "close" << 0 << "";
    QTest::newRow("302 with html") << "redirect" << 302 << "html";
    QTest::newRow("http 500") << "http500" << 500 << "html";
    QTest::newRow("not json") << "notjson" << 200 << "html";
    QTest::newRow("code as string") << "codestring" << 200 << "string code";
    QTest::newRow("utf-8 bom") << "bom" << 200 << "bom";
}

void TestPlatformSimJournal::faults()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, expect);

    SimTestClient control(m_sim->port());
    const HttpReply set = control.postForm("/_sim/fault",
        {{QStringLiteral("path"), QStringLiteral("/api/user/balance")}, {QStringLiteral("kind"), kind},
            {QStringLiteral("ms"), QStringLiteral("150")}, {QStringLiteral("times"), QStringLiteral("1")}});
    QVERIFY2(set.ok(), set.body.constData());

    // The 400 ms client timeout is longer than the 150 ms delay but bounds a hang.
    SimTestClient client(m_sim->port(), 400);
    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = client.postForm("/api/user/balance", signedFields());
    QCOMPARE(reply.status, status);
    if (expect == QLatin1String("json")) {
        QVERIFY(reply.ok());
        // A delayed reply arrives no earlier than the configured 150 ms.
        QVERIFY(timer.elapsed() >= 150);
    } else if (expect == QLatin1String("html")) {
        QVERIFY(reply.body.startsWith("<html>"));
        // An HTML body must not parse as JSON, so callers see no envelope.
        QVERIFY(QJsonDocument::fromJson(reply.body).isNull());
        if (status == 302)
            QVERIFY(!reply.header("Location").isEmpty());
    } else if (expect == QLatin1String("string code")) {
        // "code" is the string "0", not a number, and ok() rejects it.
        QCOMPARE(reply.json().value(QStringLiteral("code")), QJsonValue(QStringLiteral("0")));
        QVERIFY(!reply.ok());
    } else if (expect == QLatin1String("bom")) {
        // Three BOM bytes come before the JSON; dropping them leaves an object with numeric code
        // 0.
        QVERIFY(reply.body.startsWith("\xEF\xBB\xBF{"));
        QCOMPARE(
            QJsonDocument::fromJson(reply.body.mid(3)).object().value(QStringLiteral("code")), QJsonValue(0));
    }
    // Every faulted request, including hang and close, is journaled exactly once.
    QCOMPARE(m_sim->journal().entriesFor("/api/user/balance").size(), 1);

    // The fault was for one request only.
    QVERIFY(SimTestClient(m_sim->port()).postForm("/api/user/balance", signedFields()).ok());
}

void TestPlatformSimJournal::nextReply()
{
    SimTestClient client(m_sim->port());
    // A canned reply whose msg "9.99" differs from the seeded balance, so its use is visible.
    const QByteArray canned = R"({"code":0,"msg":"9.99","data":{"t":"1.00"}})";
    QVERIFY(client
                .postForm("/_sim/reply",
                    {{QStringLiteral("path"), QStringLiteral("/api/user/balance")},
                        {QStringLiteral("body"), QString::fromLatin1(canned)}})
                .ok());
    // The canned body is returned verbatim.
    QCOMPARE(client.postForm("/api/user/balance", signedFields()).body, canned);
    // The next request gets the seeded balance again, so the canned reply was used only once.
    QCOMPARE(client.postForm("/api/user/balance", signedFields()).msg(), QStringLiteral("100.00"));
}

void TestPlatformSimJournal::textFiles()
{
    SimTestClient client(m_sim->port());
    QCOMPARE(client.get("/banben.txt").body, QByteArray("4.0"));
    QCOMPARE(client.get("/kashangbanben.txt").body, QByteArray("1.3"));
    // The domain file points back at this simulator's own port.
    QCOMPARE(client.get("/yuming.txt").body, QByteArray("127.0.0.1:") + QByteArray::number(m_sim->port()));

    QVERIFY(client
                .postForm("/_sim/text",
                    {{QStringLiteral("path"), QStringLiteral("/banben.txt")},
                        {QStringLiteral("body"), QStringLiteral("4.1")}})
                .ok());
    QCOMPARE(client.get("/banben.txt").body, QByteArray("4.1"));
    // Restores the seeded value for later slots on the shared instance.
    QVERIFY(m_sim->control().setTextFile(QStringLiteral("/banben.txt"), "4.0"));
    // setTextFile refuses a path that is not one of the served files.
    QVERIFY(!m_sim->control().setTextFile(QStringLiteral("/etc/passwd"), "x"));
}

void TestPlatformSimJournal::controlOperations()
{
    SimTestClient client(m_sim->port());
    QVERIFY(client
                .postForm("/_sim/account",
                    {{QStringLiteral("username"), QStringLiteral("m9")},
                        {QStringLiteral("password"), QStringLiteral("m9pass")},
                        {QStringLiteral("role"), QStringLiteral("merchant")}})
                .ok());
    // A phone list with a trailing comma is accepted.
    QVERIFY(client
                .postForm("/_sim/numbers",
                    {{QStringLiteral("merchant"), QStringLiteral("m9")},
                        {QStringLiteral("phones"), QStringLiteral("16600000001,")}})
                .ok());
    QVERIFY(client
                .postForm("/_sim/setting",
                    {{QStringLiteral("key"), QStringLiteral("title")},
                        {QStringLiteral("value"), QStringLiteral("测试平台")}})
                .ok());

    const HttpReply login = client.postForm("/api/user/API_user_Login",
        {{QStringLiteral("username"), QStringLiteral("m9")},
            {QStringLiteral("password"), QStringLiteral("m9pass")}});
    // The merchant login is refused, yet the reply still carries the title set through
    // "/_sim/setting".
    QCOMPARE(login.msg(), QStringLiteral("商户禁止登录"));
    QCOMPARE(
        login.json()[QStringLiteral("data")][QStringLiteral("title")].toString(), QStringLiteral("测试平台"));
    QCOMPARE(login.json()[QStringLiteral("data")][QStringLiteral("aqm")].toString(), QStringLiteral("0"));

    // A buyer takes the number; "/_sim/sms" delivers as the merchant's upload would.
    const HttpReply taken = client.postForm("/api/user/quhao",
        signedFields({{QStringLiteral("xiangmu"), QStringLiteral("1001")},
            {QStringLiteral("iphone"), QStringLiteral("1660")}}));
    QVERIFY2(taken.ok(), taken.body.constData());
    const HttpReply sms = client.postForm("/_sim/sms",
        {{QStringLiteral("phone"), QStringLiteral("16600000001")},
            {QStringLiteral("content"), QStringLiteral("code 998877")}});
    QVERIFY(sms.ok());
    // The code is taken from the delivered text: "code 998877" gives "998877".
    QCOMPARE(sms.json()[QStringLiteral("data")][QStringLiteral("yanzhengma")].toString(),
        QStringLiteral("998877"));
    // An unknown control operation fails rather than being ignored.
    QVERIFY(!client.postForm("/_sim/nonsense", {}).ok());
}

void TestPlatformSimJournal::linkPages()
{
    SimTestClient client(m_sim->port());
    // Registers a link page with empty content; the reply hands back the token that addresses it.
    const HttpReply one = client.postForm("/_sim/link",
        {{QStringLiteral("phone"), QStringLiteral("17100000009")},
            {QStringLiteral("format"), QStringLiteral("1")}, {QStringLiteral("content"), QString()}});
    const QString token = one.json()[QStringLiteral("data")][QStringLiteral("token")].toString();
    QVERIFY(!token.isEmpty());
    const QByteArray page = "/get_msg?token=" + token.toLatin1();
    // Code 1 while the page has no SMS.
    QCOMPARE(client.get(page).json().value(QStringLiteral("code")), QJsonValue(1));

    // Format 1 answers JSON with the text under data.sms_content.
    m_sim->control().setLinkPage(QStringLiteral("17100000009"), {.format = 1, .content = QStringLiteral("Telegram code 88888")});
    const QJsonObject reply = client.get(page).json();
    QCOMPARE(reply.value(QStringLiteral("code")), QJsonValue(0));
    QCOMPARE(reply[QStringLiteral("data")][QStringLiteral("sms_content")].toString(),
        QStringLiteral("Telegram code 88888"));

    // Format 2 answers plain text and shows a placeholder when there is no content.
    m_sim->control().setLinkPage(QStringLiteral("17100000009"), {.format = 2, .content = QString()});
    QCOMPARE(QString::fromUtf8(client.get(page).body), QStringLiteral("暂时没有短信"));
    m_sim->control().setLinkPage(QStringLiteral("17100000009"), {.format = 2, .content = QStringLiteral("验证码 5566")});
    QCOMPARE(QString::fromUtf8(client.get(page).body), QStringLiteral("验证码 5566"));
}

void TestPlatformSimJournal::fileStoreSurvivesRestart()
{
    // The temporary directory and the database file are removed when the slot ends.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("sim.db"));
    {
        const std::unique_ptr<SimServer> first = startSim(false, db);
        QVERIFY(first);
        NewAccount account;
        account.username = QStringLiteral("kept");
        account.password = QStringLiteral("kept123");
        // createAccount returns a positive value on success.
        QVERIFY(first->control().createAccount(account) > 0);
        QVERIFY(first->control().setTextFile(QStringLiteral("/kashangbanben.txt"), "1.4"));
    }
    const std::unique_ptr<SimServer> second = startSim(false, db);
    QVERIFY(second);
    SimTestClient client(second->port());
    QVERIFY(!client.login(QStringLiteral("kept"), QStringLiteral("kept123")).isEmpty());
    QCOMPARE(client.get("/kashangbanben.txt").body, QByteArray("1.4"));
    // Seeding again does not duplicate the demo world.
    QCOMPARE(second->store().transaction([&] {
        return second->store().scalar("SELECT COUNT(*) FROM accounts WHERE username = 'demo'").toInt();
    }),
        1);
}

void TestPlatformSimJournal::stopIsPromptWithHangingRequest()
{
    // Its own instance, so stopping it leaves the shared one running.
    std::unique_ptr<SimServer> sim = startSim(true);
    QVERIFY(sim);
    sim->control().setFault("/banben.txt", SimFault{FaultKind::Hang, 0, 0});
    const quint16 port = sim->port();

    int status = -1;
    // The 10 s client timeout is far above the 1 s bound, so only the server's stop can end this
    // request. `status` is read only after join().
    std::thread hanging([&] { status = SimTestClient(port, 10000).get("/banben.txt").status; });
    // An idle kept-alive connection as well.
    SimTestClient idle(port);
    QCOMPARE(idle.get("/kashangbanben.txt").status, 200);
    // Waits until the hanging request has reached the server; stopping earlier would not test the
    // hang.
    QTRY_COMPARE(sim->journal().entriesFor("/banben.txt").size(), 1);

    QElapsedTimer timer;
    timer.start();
    sim->stop();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    hanging.join();
    // 0: the connection ended without any HTTP answer.
    QCOMPARE(status, 0);
}

QTEST_GUILESS_MAIN(TestPlatformSimJournal)
#include "tst_platformsim_journal.moc"
