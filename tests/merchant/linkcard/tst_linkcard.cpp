// The link-card source: which lines of the link file count, what a link's answer means,
// local and server reading against the emulator's per-number link pages, stopping, and the
// controls of "分组框_API上卡" on the merchant console.
#include "SimServer.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/console/MerchantConsole.h"
#include "merchant/console/UploadPage.h"
#include "merchant/linkcard/LinkCardFile.h"
#include "merchant/linkcard/LinkCardPanel.h"
#include "merchant/linkcard/LinkCardSource.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"
#include "platform/HttpRequest.h"
#include "platform/UrlEncoding.h"
#include "support/RecordingPrompts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <condition_variable>
#include <mutex>

using namespace vq;

// Exercises the link-card source end to end. The parser turns GBK link-file text into numbered
// phone/link rows, readLinkAnswer classifies a link's reply by format and HTTP status, and
// LinkCardSource either polls each row's link itself (local) or sends all rows to the platform in
// one sync (server). Before each test, init starts a fresh emulator seeded with demo data, logs in
// as a merchant and gives the test a private desktop folder. After each test, cleanup tears
// everything down in reverse, so the console, source and pipeline stop before the server they talk
// to goes away. Tests that need exact timing install a ManualClock and pass stub exchanges so no
// real link is fetched; the others poll the emulator's per-number link pages and count requests in
// its journal. HttpResult is declared a metatype so QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(vq::HttpResult)

namespace {

QString rowsText(const QList<LinkEntry> &entries)
{
    QStringList parts;
    for (const LinkEntry &e : entries)
        parts.append(QString::number(e.line) + QLatin1Char(':') + e.phone + QLatin1Char(':') + e.link);
    return parts.join(QLatin1Char('|'));
}

// With transportOk false and status 0, the result stands for a request that got no answer at all,
// as opposed to an HTTP error status.
HttpResult answerOf(int status, const QByteArray &body, bool transportOk = true)
{
    HttpResult r;
    r.status = status;
    r.body = body;
    r.transportOk = transportOk;
    return r;
}

// Returns the first value of the named field in a url-encoded form body. If the field is absent it
// returns a null QString, so a missing field never matches a phone.
QString formValue(const QByteArray &body, const QString &name)
{
    for (const auto &pair : formDecode(body))
        if (pair.first == name)
            return pair.second;
    return {};
}

// A desktop folder of the test's own with "Tarvo" in it.
class Desktop final
{
public:
    // Points the desktop lookup at a temporary directory that holds an empty "Tarvo" folder, so no
    // test reads or writes the real desktop.
    Desktop()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("Tarvo"));
        setDesktopFolderForTesting(m_dir.path());
    }
    // Clears the override in the destructor body. Members are destroyed after the body runs, so
    // the lookup is reset before the temporary directory is removed.
    ~Desktop() { setDesktopFolderForTesting({}); }
    // Encodes with toGbk and truncates, so each call replaces the file's whole content. The
    // default "123.txt" is the name linkFileLocation picks when the user is not the special
    // account. A failed open records a failure and returns from this helper only.
    void write(const QString &text, const QString &name = QStringLiteral("123.txt"))
    {
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("Tarvo/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(toGbk(text));
    }
    // Lets a test make the link file vanish between two passes of a running source.
    void remove(const QString &name = QStringLiteral("123.txt"))
    {
        QFile::remove(QDir(m_dir.path()).filePath(QStringLiteral("Tarvo/") + name));
    }

private:
    // Removed together with everything in it when the Desktop is destroyed.
    QTemporaryDir m_dir;
};

} // namespace

class TestLinkCard final : public QObject
{
    Q_OBJECT

    std::unique_ptr<sim::SimServer> m_platform;
    std::unique_ptr<Desktop> m_desktop;
    std::unique_ptr<MerchantPipeline> m_pipeline;
    // Holds a reference to *m_pipeline, so it must be reset before the pipeline; cleanup keeps
    // that order.
    std::unique_ptr<LinkCardSource> m_source;
    // Set only by tests that drive time by hand. Clock::setInstance makes it the global clock
    // until cleanup clears the instance.
    std::unique_ptr<ManualClock> m_clock;
    test::RecordingPrompts m_prompts;
    std::unique_ptr<QTemporaryDir> m_settingsDir;
    std::unique_ptr<SettingsStore> m_settings;
    // Becomes null once the console deletes itself after close, which is what cleanup and the
    // console tests wait for.
    QPointer<MerchantConsole> m_console;

    QHash<QString, QString> m_tokens; // phone -> its link page's token

    // The number's link page on the emulator, answering in the given format.
    QString page(const QString &phone, int format)
    {
        // The token returned for the page is recorded so pageRequests can pick out this number's
        // reads. serverModeBody calls this twice for one phone and expects the same URL both
        // times.
        m_tokens[phone] = m_platform->control().setLinkPage(phone, {.format = format});
        return m_platform->baseUrl() + QStringLiteral("/get_msg?token=") + m_tokens[phone];
    }

    // Fills exactly one member of the change and leaves the others unset. Tests call it before
    // page(), and the token it returns replaces the one recorded for the phone.
    void setPage(const QString &phone, const QString &field, const QString &value)
    {
        sim::LinkPageChange change;
        if (field == QLatin1String("content"))
            change.content = value;
        else if (field == QLatin1String("mode"))
            change.mode = value;
        else if (field == QLatin1String("target"))
            change.target = value;
        else
            QFAIL("unknown link page field");
        m_tokens[phone] = m_platform->control().setLinkPage(phone, change);
    }

    // Counts SMS uploads for the phone in the journal. A null content counts every upload;
    // otherwise only uploads whose content matches exactly, so smsUploads(p, "X 1111") ignores
    // other texts sent for p.
    int smsUploads(const QString &phone, const QString &content = {}) const
    {
        int n = 0;
        for (const sim::SimRequest &r : m_platform->journal().entriesFor("/api/sh/API_SMS_upload"))
            if (formValue(r.content, QStringLiteral("iphone")) == phone
                && (content.isNull() || formValue(r.content, QStringLiteral("content")) == content))
                ++n;
        return n;
    }

    // Counts /get_msg requests whose token query item equals the phone's recorded token, so reads
    // of different numbers are told apart.
    int pageRequests(const QString &phone) const
    {
        int n = 0;
        for (const sim::SimRequest &r : m_platform->journal().entriesFor("/get_msg"))
            if (QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(QStringLiteral("token"))
                == m_tokens.value(phone))
                ++n;
        return n;
    }

    // Port 0 and a 20 ms first retry keep the pipeline's forwarder quick, so a refused SMS upload
    // is retried within the tests' waits. Exchanges are given positionally as fetch, number upload
    // and sync. Tests that pass none rely on the source's own requests reaching the emulator.
    LinkCardSource &makeSource(LinkCardSource::Exchanges exchanges = {}, const ClientConfig &config = {})
    {
        MerchantPipeline::Options options;
        options.socketPort = 0;
        options.forwarding.firstRetryMs = 20;
        m_pipeline = std::make_unique<MerchantPipeline>(config, nullptr, nullptr, options);
        m_source = std::make_unique<LinkCardSource>(*m_pipeline, std::move(exchanges));
        // Parented to the source, the tester checks the table model's invariants on every change
        // and reports any break as a QtTest failure. It is deleted with the source.
        new QAbstractItemModelTester(
            &m_source->table(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_source.get());
        return *m_source;
    }

    // Text of the Info column, where the last SMS read for a row is shown.
    QString info(int row) const { return m_source->table().info(row); }

private slots:
    void init()
    {
        // Global shutdown and bridge state outlive a test, so both are reset before anything new
        // starts.
        Shutdown::resetForTesting();
        BridgeState::resetForTesting();
        sim::SimOptions options;
        // The merchant login below must come back with kind Merchant against this seeded emulator.
        options.seedDemo = true;
        m_platform = std::make_unique<sim::SimServer>(options);
        QVERIFY(m_platform->start());
        ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(m_platform->port()), false);
        const LoginOutcome login
            = LoginFlow::login(ServerAddress::baseUrl(), QStringLiteral("shop"), QStringLiteral("shop123"));
        QCOMPARE(int(login.kind), int(LoginOutcome::Kind::Merchant));
        // The source takes its token and country code from this session, as serverModeBody checks
        // against SessionState::current().
        SessionState::setCurrent(login.session);
        m_desktop = std::make_unique<Desktop>();
        m_prompts.clear();
    }

    void cleanup()
    {
        // The console is closed and awaited first, so its own source and pipeline stop while the
        // emulator still answers.
        if (m_console) {
            m_console->close();
            QTRY_VERIFY(m_console.isNull());
        }
        // The source goes before the pipeline it references, and the pipeline's workers are
        // stopped before it is freed.
        m_source.reset();
        if (m_pipeline)
            m_pipeline->stopWorkers();
        m_pipeline.reset();
        // The global clock is cleared before the ManualClock is destroyed, so no code is left
        // holding a freed clock.
        Clock::setInstance(nullptr);
        m_clock.reset();
        m_settings.reset();
        m_settingsDir.reset();
        m_desktop.reset();
        // The emulator goes last, after everything that sends requests to it.
        m_platform.reset();
    }

    // ---- the link file ----

    void fileRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rows");
        // Each row pairs file text with the expected rowsText. Line numbers are 1-based file
        // lines, so a skipped line leaves a gap rather than renumbering the rest.
        QTest::newRow("one line") << "13800000001----http://l/1"
                                  << "1:13800000001:http://l/1";
        // With more than one separator, only the first and last parts count: "a----b----c" gives
        // phone "a" and link "c".
        QTest::newRow("three parts: first and last") << "a----b----c"
                                                     << "1:a:c";
        QTest::newRow("crlf") << "p1----http://a\r\np2----http://b\r\n"
                              << "1:p1:http://a|2:p2:http://b";
        // "\n" alone ends a line too: no phone is paired with another line's link.
        QTest::newRow("lf only") << "p1----http://a\np2----http://b"
                                 << "1:p1:http://a|2:p2:http://b";
        QTest::newRow("mixed ends") << "p1----http://a\np2----http://b\r\np3----http://c"
                                    << "1:p1:http://a|2:p2:http://b|3:p3:http://c";
        QTest::newRow("invalid middle line keeps numbers")
            << "p1----http://a\r\nnothing here\r\np3----http://c"
            << "1:p1:http://a|3:p3:http://c";
        QTest::newRow("no phone") << "----http://a"
                                  << "";
        QTest::newRow("no link") << "p1----"
                                 << "";
        QTest::newRow("no separator") << "p1 http://a"
                                      << "";
        QTest::newRow("blank lines") << "\r\n\r\np3----http://c\r\n"
                                     << "3:p3:http://c";
        QTest::newRow("empty file") << ""
                                    << "";
    }
    void fileRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, rows);
        QCOMPARE(rowsText(parseLinkFile(text)), rows);
    }

    void linkFileLocation_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("special");
        QTest::addColumn<QString>("file"); // relative to the desktop; empty: refused
        // The file is Tarvo/123.txt unless the user equals the special account, in which case it
        // is Tarvo/<user>.txt. "vip" with user "vip" gives Tarvo/vip.txt.
        QTest::newRow("no special account") << "shop"
                                            << ""
                                            << "Tarvo/123.txt";
        QTest::newRow("empty user, no special") << ""
                                                << ""
                                                << "Tarvo/123.txt";
        QTest::newRow("another user") << "shop"
                                      << "vip"
                                      << "Tarvo/123.txt";
        QTest::newRow("the special account") << "vip"
                                             << "vip"
                                             << "Tarvo/vip.txt";
        // Each of these names would not stay a plain file name inside Tarvo: "..", separators,
        // backslashes, absolute paths and drive prefixes. An empty expected file marks a refusal.
        QTest::newRow("dot dot") << ".."
                                 << ".."
                                 << "";
        QTest::newRow("climbs out") << "../x"
                                    << "../x"
                                    << "";
        QTest::newRow("separator") << "a/b"
                                   << "a/b"
                                   << "";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\b"
                                   << "";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "/etc/passwd"
                                  << "";
        QTest::newRow("drive") << "C:x"
                               << "C:x"
                               << "";
    }
    void linkFileLocation()
    {
        QFETCH(QString, user);
        QFETCH(QString, special);
        QFETCH(QString, file);
        // A fixed desktop path is used, so the location is only computed and nothing on disk is
        // touched.
        const LinkFileLocation location
            = vq::linkFileLocation(QStringLiteral("/home/u/Desktop"), user, special);
        // A refusal gives no path at all, and its message names the rejected account.
        if (file.isEmpty()) {
            QVERIFY(location.path.isEmpty());
            QVERIFY(location.refusal.contains(special));
        } else {
            QCOMPARE(location.path, QStringLiteral("/home/u/Desktop/") + file);
            QVERIFY(location.refusal.isEmpty());
        }
    }

    void linkFileIsGbk()
    {
        // The Chinese text only survives the round trip if readLinkFile decodes the GBK that write
        // produced.
        m_desktop->write(QStringLiteral("13800000001----http://l/1?说明"));
        const QString path = vq::linkFileLocation(desktopFolder(), QString(), QString()).path;
        QCOMPARE(
            rowsText(parseLinkFile(readLinkFile(path))), QStringLiteral("1:13800000001:http://l/1?说明"));
        // A missing file reads as empty text, which parses to no rows.
        QVERIFY(readLinkFile(path + QStringLiteral(".missing")).isEmpty());
    }

    void serverBody()
    {
        // The invalid second line is dropped, so the phones are keyed by zero-based file line: p1
        // under "0" and p3 under "2", with no "1".
        const QList<LinkEntry> entries
            = parseLinkFile(QStringLiteral("p1----http://a\r\ninvalid\r\np3----http://c?x=\"1\"\r\n"));
        const QByteArray body = syncApiPhonesBody(QStringLiteral("tok"), entries, QStringLiteral("+86"));
        // An exact byte comparison, which fixes compact JSON, the member order phone, link,
        // country, and the escaping of the quotes inside the link.
        const QByteArray expected
            = "{\"token\":\"tok\",\"phones\":{\"0\":{\"phone\":\"p1\",\"link\":\"http://a\","
              "\"country\":\"+86\"},\"2\":{\"phone\":\"p3\",\"link\":\"http://c?x=\\\"1\\\"\","
              "\"country\":\"+86\"}}}";
        QCOMPARE(body, expected);
    }

    // ---- link answers ----

    void answers_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<HttpResult>("result");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("content");
        // In format 1, code 0 with an sms_content is an SMS, code 1 means no SMS yet, and any
        // other code or a non-JSON body means nothing.
        const QByteArray sms
            = R"({"code": 0, "msg": "success", "data": {"sms": "", "sms_content": "X 88888"}})";
        const QByteArray none = R"({"code": 1, "msg": "failure", "data": {"sms": "", "sms_content": ""}})";
        QTest::newRow("1: sms") << 1 << answerOf(200, sms) << int(LinkAnswer::Sms) << "X 88888";
        QTest::newRow("1: no sms") << 1 << answerOf(200, none) << int(LinkAnswer::NoSms) << "";
        QTest::newRow("1: other code")
            << 1 << answerOf(200, R"({"code":2})") << int(LinkAnswer::Nothing) << "";
        QTest::newRow("1: not json") << 1 << answerOf(200, "hello") << int(LinkAnswer::Nothing) << "";
        // A non-2xx status gives Nothing even when the body holds a valid SMS.
        QTest::newRow("1: sms on a 500") << 1 << answerOf(500, sms) << int(LinkAnswer::Nothing) << "";
        // In format 2, the whole body of a 2xx reply is the SMS. The exact text "暂时没有短信" is the
        // only no-SMS answer.
        QTest::newRow("2: sms") << 2 << answerOf(200, "Telegram code 88888") << int(LinkAnswer::Sms)
                                << "Telegram code 88888";
        QTest::newRow("2: 暂时没有短信")
            << 2 << answerOf(200, "暂时没有短信") << int(LinkAnswer::NoSms) << "";
        // Any 2xx counts as success, not only 200.
        QTest::newRow("2: 201 counts") << 2 << answerOf(201, "code 1") << int(LinkAnswer::Sms) << "code 1";
        QTest::newRow("2: error page")
            << 2 << answerOf(500, "<html>Internal Server Error</html>") << int(LinkAnswer::Nothing) << "";
        QTest::newRow("2: not found") << 2 << answerOf(404, "not found") << int(LinkAnswer::Nothing) << "";
        QTest::newRow("2: redirect body") << 2 << answerOf(302, "moved") << int(LinkAnswer::Nothing) << "";
        // A reply that never arrived is Nothing, the same as an error page.
        QTest::newRow("2: no answer")
            << 2 << answerOf(0, QByteArray(), false) << int(LinkAnswer::Nothing) << "";
        // Format 0 classifies nothing, even a body that format 1 would read as an SMS.
        QTest::newRow("0: nothing") << 0 << answerOf(200, sms) << int(LinkAnswer::Nothing) << "";
    }
    void answers()
    {
        QFETCH(int, format);
        QFETCH(HttpResult, result);
        QFETCH(int, kind);
        QFETCH(QString, content);
        const LinkAnswer answer = readLinkAnswer(LinkFormat(format), result);
        QCOMPARE(int(answer.kind), kind);
        QCOMPARE(answer.content, content);
    }

    void fetchable_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("fetchable");
        // Only http and https are accepted, in any letter case, and only with a host.
        QTest::newRow("http") << "http://sms.example.com/get_msg?token=1" << true;
        QTest::newRow("https") << "HTTPS://sms.example.com/x" << true;
        QTest::newRow("ftp") << "ftp://sms.example.com/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no scheme") << "sms.example.com/x" << false;
        QTest::newRow("no host") << "http:///x" << false;
    }
    void fetchable()
    {
        QFETCH(QString, link);
        QFETCH(bool, fetchable);
        QCOMPARE(isFetchableLink(link), fetchable);
    }

    // ---- local reading against the emulator ----

    void bothFormats_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("格式1") << 1;
        QTest::newRow("格式2") << 2;
    }
    void bothFormats()
    {
        QFETCH(int, format);
        const QString phone = QStringLiteral("13900000011");
        const QString sms = QStringLiteral("【Telegram】code 51234 & more");
        // The content is set before page() fixes the format, so the page answers with the SMS from
        // its first read.
        setPage(phone, QStringLiteral("content"), sms);
        m_desktop->write(phone + QStringLiteral("----") + page(phone, format) + QStringLiteral("\r\n"));
        LinkCardSource &source = makeSource();
        // running is emitted once, when the poll is under way.
        QSignalSpy running(&source, &LinkCardSource::running);
        QVERIFY(source.start(LinkFormat(format), LinkCardSource::Mode::Local));
        QTRY_COMPARE(running.size(), 1);
        QCOMPARE(source.table().rowCount(), 1);
        QCOMPARE(source.table().entry(0).line, 1);
        QTRY_COMPARE(info(0), sms);
        // The "&" and the brackets must survive form encoding, so exactly one upload carries the
        // SMS unchanged.
        QTRY_COMPARE(smsUploads(phone, sms), 1);
        QTRY_VERIFY(m_pipeline->log().text().contains(
            QStringLiteral("手机号:") + phone + QStringLiteral(",短信:") + sms));
        // The number went online too, with the session's country code.
        QTRY_VERIFY(!m_platform->journal().entriesFor("/api/sh/API_Merchant_number").isEmpty());
        // The number upload's iphone field is the list of numbers, each followed by a comma: one
        // number gives "13900000011,".
        const QByteArray upload
            = m_platform->journal().entriesFor("/api/sh/API_Merchant_number").first().content;
        QCOMPARE(formValue(upload, QStringLiteral("iphone")), phone + QLatin1Char(','));
    }

    // The same SMS twice is uploaded once; after "暂时无短信" it counts as new again.
    void smsOnceAndAgainAfterNoSms()
    {
        const QString phone = QStringLiteral("13900000012");
        setPage(phone, QStringLiteral("content"), QStringLiteral("X 1111"));
        m_desktop->write(phone + QStringLiteral("----") + page(phone, 1));
        LinkCardSource &source = makeSource();
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        QTRY_COMPARE(info(0), QStringLiteral("X 1111"));
        // Two more reads after the first SMS returned the same text, yet only one upload was made.
        const int seen = pageRequests(phone);
        QTRY_VERIFY_WITH_TIMEOUT(pageRequests(phone) >= seen + 2, 10000); // asked again, same answer
        QCOMPARE(smsUploads(phone), 1);

        // An empty page is a no-SMS answer, shown as "暂时无短信". That text differs from format 2's
        // own no-SMS text.
        setPage(phone, QStringLiteral("content"), QString());
        QTRY_COMPARE_WITH_TIMEOUT(info(0), QStringLiteral("暂时无短信"), 10000);
        // After the no-SMS answer, the same text counts as new and is uploaded a second time.
        setPage(phone, QStringLiteral("content"), QStringLiteral("X 1111"));
        QTRY_COMPARE_WITH_TIMEOUT(smsUploads(phone, QStringLiteral("X 1111")), 2, 10000);
        QCOMPARE(info(0), QStringLiteral("X 1111"));
    }

    // An error page, a redirect elsewhere, a link of another scheme: nothing is written or sent.
    void badLinksSendNothing()
    {
        const QString error = QStringLiteral("13900000013");
        const QString moved = QStringLiteral("13900000014");
        const QString good = QStringLiteral("13900000015");
        // The redirect target is set before the mode, so the redirect points at an ftp link from
        // its first answer.
        setPage(error, QStringLiteral("mode"), QStringLiteral("error"));
        setPage(moved, QStringLiteral("target"), QStringLiteral("ftp://127.0.0.1/secret"));
        setPage(moved, QStringLiteral("mode"), QStringLiteral("redirect"));
        const QString huge = QStringLiteral("13900000018");
        setPage(good, QStringLiteral("content"), QStringLiteral("ok 1"));
        // One byte over kLinkReplyMaxBytes, so the reply is read but its content is not used.
        setPage(huge, QStringLiteral("content"), QString(int(kLinkReplyMaxBytes) + 1, QLatin1Char('a')));
        // File order is error, redirect, file link, oversized, good. All five become rows, and
        // good is row 4.
        m_desktop->write(error + QStringLiteral("----") + page(error, 2) + QStringLiteral("\r\n") + moved
            + QStringLiteral("----") + page(moved, 2)
            + QStringLiteral("\r\n13900000016----file:///etc/passwd\r\n") + huge + QStringLiteral("----")
            + page(huge, 2) + QStringLiteral("\r\n") + good + QStringLiteral("----") + page(good, 2));
        LinkCardSource &source = makeSource();
        QVERIFY(source.start(LinkFormat::Text, LinkCardSource::Mode::Local));
        // Two full passes over the table.
        QTRY_VERIFY_WITH_TIMEOUT(pageRequests(good) >= 2, 10000);
        QCOMPARE(smsUploads(good), 1);
        QCOMPARE(smsUploads(error), 0);
        QCOMPARE(smsUploads(moved), 0);
        QCOMPARE(smsUploads(huge), 0);
        // The oversized page was actually fetched, so its missing upload comes from the size limit
        // and not from a skip.
        QVERIFY(pageRequests(huge) >= 1);
        // Rows 0 to 3 are the four unusable lines, and none of them shows any Info text.
        for (int row = 0; row < 4; ++row)
            QCOMPARE(info(row), QString());
        QVERIFY(
            m_pipeline->log().text().contains(QStringLiteral("只支持http或https链接，跳过：13900000016")));
        // Only readable numbers go online.
        QTRY_VERIFY(!m_platform->journal().entriesFor("/api/sh/API_Merchant_number").isEmpty());
        const QString list
            = formValue(m_platform->journal().entriesFor("/api/sh/API_Merchant_number").first().content,
                QStringLiteral("iphone"));
        // The file: line is logged as skipped and left out of the numbers sent online.
        QVERIFY(!list.contains(QStringLiteral("13900000016")));
    }

    // Every SMS goes through the pipeline's forwarder: an upload the platform did not take is retried.
    void smsUploadRetried()
    {
        const QString phone = QStringLiteral("13900000017");
        setPage(phone, QStringLiteral("content"), QStringLiteral("retry 7"));
        // The upload endpoint is given a ServerError fault with the numeric fields as written, so
        // the first SMS upload is refused.
        m_platform->control().setFault(
            "/api/sh/API_SMS_upload", sim::SimFault{sim::FaultKind::ServerError, 0, 1});
        m_desktop->write(phone + QStringLiteral("----") + page(phone, 1));
        LinkCardSource &source = makeSource();
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        // Two requests with the same content: the refused one, and the forwarder's retry after its
        // 20 ms first delay.
        QTRY_COMPARE(smsUploads(phone, QStringLiteral("retry 7")), 2);
        QTRY_COMPARE(m_pipeline->forwarder().finished(), qint64(1));
        // One upload finished, after exactly one retry.
        QCOMPARE(m_pipeline->forwarder().retries(), qint64(1));
    }

    // ---- server reading ----

    void serverModeBody()
    {
        const QString a = QStringLiteral("13900000021");
        const QString c = QStringLiteral("13900000023");
        m_desktop->write(a + QStringLiteral("----") + page(a, 1) + QStringLiteral("\r\nnot a number line\r\n")
            + c + QStringLiteral("----") + page(c, 1) + QStringLiteral("\r\n"));
        LinkCardSource &source = makeSource();
        QSignalSpy first(&source, &LinkCardSource::firstSyncDone);
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Server));
        // firstSyncDone is emitted once, after the single sync below.
        QTRY_COMPARE(first.size(), 1);
        const QList<sim::SimRequest> syncs = m_platform->journal().entriesFor("/app/merchant/syncApiPhone");
        QCOMPARE(syncs.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(syncs.first().content).object();
        QCOMPARE(body.value(QStringLiteral("token")).toString(), SessionState::current().token);
        const QJsonObject phones = body.value(QStringLiteral("phones")).toObject();
        // The keys are the zero-based file lines of the valid rows only.
        QCOMPARE(phones.keys(), (QStringList{QStringLiteral("0"), QStringLiteral("2")}));
        QCOMPARE(phones.value(QStringLiteral("0")).toObject().value(QStringLiteral("phone")).toString(), a);
        QCOMPARE(phones.value(QStringLiteral("2")).toObject().value(QStringLiteral("link")).toString(),
            page(c, 1));
        QCOMPARE(phones.value(QStringLiteral("2")).toObject().value(QStringLiteral("country")).toString(),
            SessionState::current().countryCode);
        // Members in the order phone, link, country.
        const QByteArray ordered = "{\"phone\":\"" + a.toLatin1() + "\",\"link\":\"";
        QVERIFY(syncs.first().content.contains(ordered));
        QCOMPARE(source.table().rowCount(), 2);
        QCOMPARE(source.table().entry(1).line, 3);
        // The platform reads the links itself: this client polls none.
        QCOMPARE(pageRequests(a) + pageRequests(c), 0);
        // Server mode neither fetches links nor sends its own number upload.
        QVERIFY(m_platform->journal().entriesFor("/api/sh/API_Merchant_number").isEmpty());
    }

    // The file disappears between two passes: the source ends and says so.
    void serverModeFileGone()
    {
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
        m_desktop->write(QStringLiteral("13900000031----http://127.0.0.1:1/x"));
        // Only the sync exchange is stubbed, and it does nothing, so each pass reaches no network.
        LinkCardSource &source = makeSource({{}, {}, [](const QByteArray &, std::stop_token) {}});
        QSignalSpy ended(&source, &LinkCardSource::ended);
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Server));
        // The source is now asleep on the manual clock between passes, so the file can be removed
        // without racing a read.
        QTRY_COMPARE(m_clock->sleepers(), 1);
        m_desktop->remove();
        // One cycle later the next pass finds no file. Server mode ends with the message that has
        // no "11" suffix.
        m_clock->advance(LinkCardSource::kCycleMs);
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toString(), QStringLiteral("请检查路径是否正确"));
        QVERIFY(!source.isActive());
        QTRY_COMPARE(source.liveThreads(), 0);
    }

    // ---- stopping ----

    // A link that never answers: stop returns at once, and the run's threads end without
    // waiting for the link's time-outs.
    void stopDuringHangingLink()
    {
        const QString phone = QStringLiteral("13900000041");
        setPage(phone, QStringLiteral("mode"), QStringLiteral("hang"));
        m_desktop->write(phone + QStringLiteral("----") + page(phone, 1));
        LinkCardSource &source = makeSource();
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        // The first read has reached the page, which never answers.
        QTRY_COMPARE(pageRequests(phone), 1);
        // Two threads are alive: the poller blocked in its read, and the number uploader.
        QTRY_COMPARE(source.liveThreads(), 2); // the poller and the number upload
        source.stop();
        QVERIFY(!source.isActive());
        // Below the 15 s phase time-outs of a link request, with room for a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(source.liveThreads(), 0, 10000);
        // The hanging read produced nothing, so the row stays empty.
        QCOMPARE(info(0), QString());
    }

    // Stop ends the 20 s number upload too, and a restart runs exactly one of each again.
    void stopEndsNumberUploadAndRestartDoesNotPileUp()
    {
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
        std::atomic<int> uploads{0};
        m_desktop->write(
            QStringLiteral("13900000051----http://127.0.0.1:1/a\r\n13900000052----http://127.0.0.1:1/b"));
        // The fetch returns a default HttpResult at once, and the upload stub counts each call it
        // receives.
        LinkCardSource &source = makeSource({[](const QString &, std::stop_token) { return HttpResult{}; },
            [&uploads](const QString &, const QString &, std::stop_token) {
                ++uploads;
                return NumberUploadResult{};
            },
            {}});
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        // Both threads sleep on the manual clock. The uploader has already uploaded once at start.
        QTRY_COMPARE(m_clock->sleepers(), 2);
        QCOMPARE(uploads.load(), 1);
        source.stop();
        QTRY_COMPARE(source.liveThreads(), 0);
        // Stopping also wakes both sleepers and ends them, so none are left waiting on the clock.
        QCOMPARE(m_clock->sleepers(), 0);

        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        QTRY_COMPARE(m_clock->sleepers(), 2);
        QCOMPARE(source.liveThreads(), 2);
        // The restart uploads once at start: 1 before, 2 now.
        QCOMPARE(uploads.load(), 2);
        // One cycle on the clock gives exactly one more upload, 3. A second uploader left over
        // from the first run would make it 4.
        m_clock->advance(LinkCardSource::kCycleMs);
        QTRY_COMPARE(uploads.load(), 3); // one uploader, not two
        QTRY_COMPARE(m_clock->sleepers(), 2);
        QCOMPARE(uploads.load(), 3);
    }

    // A link result that arrives after the stop is dropped: no column, no upload.
    void resultAfterStopDropped()
    {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<bool> inFetch{false};
        m_desktop->write(QStringLiteral("13900000061----http://127.0.0.1:1/a"));
        LinkCardSource &source
            = makeSource({[&](const QString &, std::stop_token) {
                              // A fetch that does not look at the stop.
                              inFetch = true;
                              std::unique_lock lock(mutex);
                              released.wait(lock, [&] { return release; });
                              return answerOf(200, R"({"code":0,"data":{"sms_content":"late"}})");
                          },
                [](const QString &, const QString &, std::stop_token) { return NumberUploadResult{}; }, {}});
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        QTRY_VERIFY(inFetch.load());
        // The stop happens while the fetch is still blocked. Its later result must be thrown away.
        source.stop();
        {
            // The flag is set under the mutex so the waiting fetch cannot miss it between its
            // check and its wait.
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        QTRY_COMPARE(source.liveThreads(), 0);
        // Any result queued to this thread is delivered now, so the checks below would see it if
        // it had been applied.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(info(0), QString());
        // Nothing reached the forwarder at all, neither finished nor waiting.
        QCOMPARE(m_pipeline->forwarder().finished() + m_pipeline->forwarder().outstanding(), qint64(0));
    }

    // One row whose link fails at once: a full pass still takes a second.
    void passTakesAtLeastASecond()
    {
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
        m_desktop->write(QStringLiteral("13900000071----http://127.0.0.1:1/a"));
        // The fetch fails at once, so on the manual clock a pass takes no time, and the poller
        // must sleep the whole kMinPassMs.
        LinkCardSource &source = makeSource({[](const QString &, std::stop_token) { return HttpResult{}; },
            [](const QString &, const QString &, std::stop_token) { return NumberUploadResult{}; }, {}});
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        QTRY_COMPARE(m_clock->sleepers(), 2); // the poller waits out its pass, the uploader its cycle
        QCOMPARE(source.linkRequests(), qint64(1));
        // One millisecond short of kMinPassMs, the poller is still asleep and has made no second
        // request.
        m_clock->advance(LinkCardSource::kMinPassMs - 1);
        QCOMPARE(m_clock->sleepers(), 2);
        QCOMPARE(source.linkRequests(), qint64(1));
        // The last millisecond wakes the poller for its second pass.
        m_clock->advance(1);
        QTRY_COMPARE(source.linkRequests(), qint64(2));
        QTRY_COMPARE(m_clock->sleepers(), 2);
    }

    void missingFileEndsWithMessage_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("message");
        // A missing file ends the source before it runs. The local message ends in "11" and the
        // server one does not.
        QTest::newRow("local") << false << QStringLiteral("请检查路径是否正确11");
        QTest::newRow("server") << true << QStringLiteral("请检查路径是否正确");
    }
    void missingFileEndsWithMessage()
    {
        QFETCH(bool, server);
        QFETCH(QString, message);
        LinkCardSource &source = makeSource();
        QSignalSpy ended(&source, &LinkCardSource::ended);
        QSignalSpy running(&source, &LinkCardSource::running);
        QVERIFY(source.start(
            LinkFormat::Json, server ? LinkCardSource::Mode::Server : LinkCardSource::Mode::Local));
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toString(), message);
        QCOMPARE(running.size(), 0);
        QVERIFY(!source.isActive());
    }

    // The special account's file is "Tarvo/<account>.txt"; a name that would leave "Tarvo"
    // is refused with a log line, and nothing outside is read.
    void specialAccountStaysInTarvo_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("file"); // relative to "Tarvo"
        QTest::addColumn<bool>("read");
        QTest::newRow("own file") << "shop"
                                  << "shop.txt" << true;
        QTest::newRow("climbs out") << "../outside"
                                    << "../outside.txt" << false;
    }
    void specialAccountStaysInTarvo()
    {
        QFETCH(QString, account);
        QFETCH(QString, file);
        QFETCH(bool, read);
        // The user name is made equal to the special account so that Tarvo/<account>.txt is the
        // file chosen.
        SessionState session = SessionState::current();
        session.userName = account;
        SessionState::setCurrent(session);
        // The name is relative to Tarvo. "../outside.txt" puts a readable file just outside it, so
        // any read of that file would yield a row.
        m_desktop->write(QStringLiteral("13900000101----http://127.0.0.1:1/a"), file);
        ClientConfig config;
        config.specialAccount = account;
        LinkCardSource &source = makeSource(
            {[](const QString &, std::stop_token) { return HttpResult{}; },
                [](const QString &, const QString &, std::stop_token) { return NumberUploadResult{}; }, {}},
            config);
        QSignalSpy ended(&source, &LinkCardSource::ended);
        QSignalSpy running(&source, &LinkCardSource::running);
        QVERIFY(source.start(LinkFormat::Json, LinkCardSource::Mode::Local));
        if (read) {
            QTRY_COMPARE(running.size(), 1);
            QCOMPARE(source.table().rowCount(), 1);
        } else {
            // A refused name ends the source with the missing-file message and never runs, even
            // though a file exists at that path.
            QTRY_COMPARE(ended.size(), 1);
            QCOMPARE(ended.first().first().toString(), QStringLiteral("请检查路径是否正确11"));
            QCOMPARE(running.size(), 0);
            QVERIFY(
                m_pipeline->log().text().contains(QStringLiteral("账号名不能用作链接文件名：../outside")));
        }
    }

    // ---- the controls on the console ----

    void consoleControls()
    {
        // Settings go into a file in a temporary directory, so the console never reads or writes
        // real settings.
        m_settingsDir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<SettingsStore>(m_settingsDir->filePath(QStringLiteral("vq.ini")));
        AppContext context;
        context.prompts = &m_prompts;
        context.settings = m_settings.get();
        context.config.host = QStringLiteral("127.0.0.1");
        context.config.port = QString::number(m_platform->port());
        m_console = new MerchantConsole(context);
        auto *combo = m_console->findChild<QComboBox *>(QStringLiteral("组合框_链接返回格式"));
        auto *start = m_console->findChild<QPushButton *>(QStringLiteral("按钮_api上卡"));
        auto *local = m_console->findChild<QRadioButton *>(QStringLiteral("单选框_本地读取短信"));
        auto *server = m_console->findChild<QRadioButton *>(QStringLiteral("单选框_后端读取短信"));
        auto *table = m_console->findChild<QTableView *>(QStringLiteral("上传号码总表1"));
        QVERIFY(combo && start && local && server && table);
        // The placeholder entry plus two formats. The placeholder is shown before any choice.
        QCOMPARE(combo->currentText(), QStringLiteral("选择链接返回格式"));
        QCOMPARE(combo->count(), 3);
        QCOMPARE(start->text(), QStringLiteral("读卡上传"));
        QVERIFY(local->isChecked());
        QVERIFY(!server->isChecked());
        // The Link column is hidden in the view, and column 0 is headed "Com".
        QVERIFY(table->isColumnHidden(LinkTableModel::Link));
        QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Com"));

        // No format: refused before anything changes.
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(m_prompts.last(QStringLiteral("information")), QStringLiteral("请选择链接返回格式"));
        QCOMPARE(start->text(), QStringLiteral("读卡上传"));
        QVERIFY(combo->isEnabled());

        // Choosing a format writes its help in blue.
        combo->setCurrentIndex(2);
        QVERIFY(m_console->pipeline().log().text().contains(
            QStringLiteral("无短信返回值适用格式：暂时没有短信\r\n")));

        // No file: refused, and the controls stay usable.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE(m_prompts.last(QStringLiteral("information")), QStringLiteral("请检查路径是否正确11"));
        QCOMPARE(start->text(), QStringLiteral("读卡上传"));
        QVERIFY(start->isEnabled());
        QVERIFY(combo->isEnabled());

        const QString phone = QStringLiteral("13900000081");
        setPage(phone, QStringLiteral("content"), QStringLiteral("hello 81"));
        m_desktop->write(phone + QStringLiteral("----") + page(phone, 2));
        // A running source turns the button into "停止" and locks the format.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE(start->text(), QStringLiteral("停止"));
        QVERIFY(!combo->isEnabled());
        QTRY_COMPARE(
            table->model()->index(0, LinkTableModel::Info).data().toString(), QStringLiteral("hello 81"));
        // The Line column shows the row's file line as text.
        QCOMPARE(table->model()->index(0, LinkTableModel::Line).data().toString(), QStringLiteral("1"));

        LinkCardSource *source = m_console->uploadPage()->linkCardSource();
        // The second click stops the source. The button text and isActive change at once, while
        // the threads end shortly after.
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(start->text(), QStringLiteral("读卡上传"));
        QVERIFY(!source->isActive());
        QTRY_COMPARE(source->liveThreads(), 0);
        // The format stays as it was chosen; a new start uses it.
        QVERIFY(!combo->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE(start->text(), QStringLiteral("停止"));
        QCOMPARE(combo->currentIndex(), 2);

        // Closing the console stops the source with everything else.
        m_prompts.answerNext(true);
        m_console->close();
        QTRY_VERIFY(m_console.isNull());
    }

    void serverModeOnConsole()
    {
        m_settingsDir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<SettingsStore>(m_settingsDir->filePath(QStringLiteral("vq.ini")));
        AppContext context;
        context.prompts = &m_prompts;
        context.settings = m_settings.get();
        context.config.host = QStringLiteral("127.0.0.1");
        context.config.port = QString::number(m_platform->port());
        m_console = new MerchantConsole(context);
        m_desktop->write(QStringLiteral("13900000091----") + page(QStringLiteral("13900000091"), 1));
        // Index 1 matches the format-1 page written above.
        m_console->findChild<QComboBox *>(QStringLiteral("组合框_链接返回格式"))->setCurrentIndex(1);
        m_console->findChild<QRadioButton *>(QStringLiteral("单选框_后端读取短信"))->setChecked(true);
        auto *softwareStart = m_console->findChild<QPushButton *>(QStringLiteral("软件上卡_开始读卡"));
        auto *total = m_console->findChild<QLineEdit *>(QStringLiteral("总共在线数量1"));
        QVERIFY(softwareStart && softwareStart->isEnabled() && total);
        QTest::mouseClick(
            m_console->findChild<QPushButton *>(QStringLiteral("按钮_api上卡")), Qt::LeftButton);
        // While the API source runs in server mode, the software-start button is disabled.
        QTRY_VERIFY(!softwareStart->isEnabled());
        // The total-online field leaves its "*" placeholder once the sync has been answered.
        QTRY_VERIFY(total->text() != QStringLiteral("*"));
        QCOMPARE(m_platform->journal().entriesFor("/app/merchant/syncApiPhone").size(), 1);
        m_prompts.answerNext(true);
        m_console->close();
        QTRY_VERIFY(m_console.isNull());
    }

    void helpWindow()
    {
        m_settingsDir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<SettingsStore>(m_settingsDir->filePath(QStringLiteral("vq.ini")));
        AppContext context;
        context.prompts = &m_prompts;
        context.settings = m_settings.get();
        context.config.host = QStringLiteral("127.0.0.1");
        context.config.port = QString::number(m_platform->port());
        m_console = new MerchantConsole(context);
        // The button ending in "1" opens the help dialog, not the source.
        QTest::mouseClick(
            m_console->findChild<QPushButton *>(QStringLiteral("按钮_api上卡1")), Qt::LeftButton);
        QDialog *help = nullptr;
        // The lookup is done inside QTRY_VERIFY so it is retried until the dialog exists, and help
        // is assigned when it succeeds.
        QTRY_VERIFY((help = m_console->findChild<QDialog *>(QStringLiteral("使用教程"))) != nullptr);
        QVERIFY(help->isModal());
        QTRY_VERIFY(help->isVisible());
        // A fixed size of 517 by 425 with an empty window title.
        QCOMPARE(help->size(), QSize(517, 425));
        QVERIFY(help->windowTitle().isEmpty());
        const QString text = help->findChild<QLabel *>(QStringLiteral("使用教程_说明"))->text();
        QVERIFY(text.startsWith(QStringLiteral("1、联系平台开通API上卡权限，确认开通后重启卡商端\n\n2、")));
        QVERIFY(text.contains(QStringLiteral("手机号文档适用格式：一行一个“手机号----取码链接”")));
        QVERIFY(text.contains(QStringLiteral("/get_msg?token=")));
        QCOMPARE(help->findChild<QLabel *>(QStringLiteral("使用教程_备注"))->text(),
            QStringLiteral(" 单机最多上传5000行，也既是5000个号码"));
        // The modal help is closed first so the console's close is not blocked behind it.
        help->close();
        m_prompts.answerNext(true);
        m_console->close();
        QTRY_VERIFY(m_console.isNull());
    }
};

// Creates the application object that the widget tests need, then runs each private slot in order
// with init and cleanup around it.
QTEST_MAIN(TestLinkCard)
#include "tst_linkcard.moc"
