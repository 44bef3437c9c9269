/*
 * Tests the HTTP layer in two parts: pure helpers that build and merge header and cookie text and
 * work out time-outs, and live exchanges of httpRequest and httpTextFetch against an in-process
 * TestHttpServer that scripts answers per path and records every request it receives. The shared
 * server is created once in initTestCase; each live test sets replies for its paths, makes the
 * call, then inspects what the server saw through lastRequest, requests and connection numbers.
 * Tests about kept-alive connections build a server of their own so connection counts reflect only
 * that test. They also run extra calls on a second std::thread to get a second per-thread
 * connection.
 */
#include "platform/Codecs.h"
#include "platform/HttpHeaders.h"
#include "platform/HttpRequest.h"
#include "platform/HttpTextFetch.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <thread>

using namespace vq;
using vq::test::RecordedRequest;
using vq::test::ScriptedReply;
using vq::test::TestHttpServer;

// Registers TransferLimits as a metatype so transferLimits_data can put it in a data column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(vq::http::TransferLimits)

namespace {

// The default User-Agent as a QString, used to build the header lines the tests expect the
// transport to send.
const QString kDefaultAgent = QString::fromUtf16(http::kDefaultUserAgent);

// Header lines as the server saw them, minus the two the transport always adds.
QStringList sentLines(const RecordedRequest &request)
{
    QStringList lines;
    for (const auto &[name, value] : request.headers) {
        // Host and Content-Length depend on the server port and the body size, so dropping them
        // lets expectations be written as fixed lists.
        if (name == "Host" || name == "Content-Length")
            continue;
        // Lines keep the recorded order, so comparisons against these lists also check the order
        // in which headers were sent.
        lines.append(QString::fromUtf8(name + ": " + value));
    }
    return lines;
}

// What the first request of a thread sets before a plain second one.
enum FirstRequest { Cookies, Head, PostBody, DeleteWithBody, FollowedRedirect, ProxyCredentials, BodyCap, ShortTimeout };

} // namespace

class TestHttp final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Pure helpers.
    void normaliseHeaderNames_data();
    void normaliseHeaderNames();
    void completeHeaders_data();
    void completeHeaders();
    void harvestSetCookies_data();
    void harvestSetCookies();
    void mergeCookies_data();
    void mergeCookies();
    void cookieHeaderValue_data();
    void cookieHeaderValue();
    void basicCredentials();
    void transferLimits_data();
    void transferLimits();

    // Against the test server (the platform exchange itself is tst_apiclient's).
    void sentHeaders_data();
    void sentHeaders();
    void methods_data();
    void methods();
    void redirects_data();
    void redirects();
    void cookiesSentAndReturned_data();
    void cookiesSentAndReturned();
    void failures_data();
    void failures();
    void proxyWithCredentials();
    void timeoutOfOneSecond();
    void stopAbortsHangingCall_data();
    void stopAbortsHangingCall();
    void stopBeforeStartSendsNothing();
    void textFetchPortAndPath();
    void textFetchPostSendsGbk();
    void textFetchDoesNotFollowToSecure();
    void bodyCap_data();
    void bodyCap();

    // One kept-alive connection per thread.
    void keptAliveConnection_data();
    void keptAliveConnection();
    void serverClosesBetweenRequests_data();
    void serverClosesBetweenRequests();
    void droppedWithoutAnswer_data();
    void droppedWithoutAnswer();
    void optionsDoNotLeak_data();
    void optionsDoNotLeak();
    void sameShapeCallsCarryTheirOwnUrlAndBody();

private:
    // Shared by the tests that don't count connections; it lives across tests, so each test
    // overwrites the replies for the paths it uses.
    std::unique_ptr<TestHttpServer> m_server;
};

void TestHttp::initTestCase()
{
    m_server = std::make_unique<TestHttpServer>();
    // Every later live test depends on this server, and a failure in initTestCase stops the whole
    // run instead of letting each test fail separately.
    QVERIFY(m_server->isListening());
}

void TestHttp::normaliseHeaderNames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lower-case name") << u"content-type: text/plain"_qs << u"Content-Type: text/plain"_qs;
    QTest::newRow("value untouched") << u"x-requested-with:xmlHttp-request"_qs
                                     << u"X-Requested-With:xmlHttp-request"_qs;
    // Only the letter at the start of the name and after each hyphen is raised; other letters and
    // the whole value keep their case, as the ACCEPT-language row shows.
    QTest::newRow("only the first letters") << u"ACCEPT-language: zh"_qs << u"ACCEPT-Language: zh"_qs;
    // The split happens at the first colon, so the colons inside the URL value stay part of the
    // value.
    QTest::newRow("first colon splits") << u"referer: http://a:81/x"_qs << u"Referer: http://a:81/x"_qs;
    // Lines without a colon, empty ones included, vanish, and the remaining line comes back
    // without a trailing line break.
    QTest::newRow("lines without colon dropped")
        << u"junk\r\n\r\naccept: */*\r\nmore junk"_qs << u"Accept: */*"_qs;
    QTest::newRow("several lines") << u"a-b: 1\r\nc: 2"_qs << u"A-B: 1\r\nC: 2"_qs;
    QTest::newRow("empty") << QString() << QString();
}

void TestHttp::normaliseHeaderNames()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(http::normaliseHeaderNames(input), expected);
}

void TestHttp::completeHeaders_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("withUserAgent");
    QTest::addColumn<QString>("expected");

    const QString ua = u"User-Agent: "_qs + kDefaultAgent;
    // Method is the numeric code also used by httpRequest (0 GET, 1 POST, 3 PUT); defaults are
    // appended as Accept, Referer, Accept-Language, then User-Agent, joined by CRLF with no
    // trailing break.
    QTest::newRow("empty GET") << QString() << 0 << true
                               << u"Accept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"_qs + ua;
    // A caller's User-Agent suppresses the default one, and method 1 alone gains the form
    // Content-Type at the end.
    QTest::newRow("platform POST")
        << u"User-Agent: X"_qs << 1 << true
        << u"User-Agent: X\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"
           u"Content-Type: application/x-www-form-urlencoded"_qs;
    // Names match without regard to case, so each default already present is skipped while the
    // caller's names keep their original lower case.
    QTest::newRow("lower-case names suppress defaults")
        << u"accept: text/html\r\nreferer: r\r\ncontent-type: a/b"_qs << 1 << false
        << u"accept: text/html\r\nreferer: r\r\ncontent-type: a/b\r\nAccept-Language: zh-cn"_qs;
    // Matching is on the whole name, so X-Accept does not count as Accept and all defaults are
    // still added.
    QTest::newRow("similar names do not") << u"X-Accept: 1"_qs << 0 << false
                                          << u"X-Accept: 1\r\nAccept: */*\r\nReferer: http://h/p\r\n"
                                             u"Accept-Language: zh-cn"_qs;
    // PUT (3) gets no Content-Type even with a body, so the list ends at Accept-Language.
    QTest::newRow("content type only for POST")
        << u"Accept: a"_qs << 3 << false << u"Accept: a\r\nReferer: http://h/p\r\nAccept-Language: zh-cn"_qs;
}

void TestHttp::completeHeaders()
{
    QFETCH(QString, input);
    QFETCH(int, method);
    QFETCH(bool, withUserAgent);
    QFETCH(QString, expected);
    QCOMPARE(http::completeHeaders(input, u"http://h/p"_qs, method, withUserAgent), expected);
}

void TestHttp::harvestSetCookies_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");

    // Each Set-Cookie line contributes its name=value part before the first semicolon; results
    // join with "; " in line order.
    QTest::newRow("with and without attributes") << QStringList{u"Content-Type: text/html"_qs,
        u"Set-Cookie: sid=abc; Path=/; HttpOnly"_qs, u"Set-Cookie: lang=zh"_qs}
                                                 << u"sid=abc; lang=zh"_qs;
    QTest::newRow("spaces trimmed") << QStringList{u"Set-Cookie:   a=1  ; Path=/"_qs} << u"a=1"_qs;
    QTest::newRow("name in any case") << QStringList{u"set-cookie: a=1"_qs} << u"a=1"_qs;
    // Status lines and names that merely contain Set-Cookie, such as Set-Cookie2 or X-Set-Cookie,
    // are skipped.
    QTest::newRow("other names ignored")
        << QStringList{u"HTTP/1.1 200 OK"_qs, u"Set-Cookie2: a=1"_qs, u"X-Set-Cookie: b=2"_qs} << QString();
    QTest::newRow("none") << QStringList{} << QString();
}

void TestHttp::harvestSetCookies()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QCOMPARE(http::harvestSetCookies(lines), expected);
}

void TestHttp::mergeCookies_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("returned");
    QTest::addColumn<QString>("expected");

    // Returned pairs come first, each replacing a sent cookie of the same name, and sent names
    // that weren't returned follow in sent order: a=1; b=2 with b=3 returned gives b=3; a=1.
    QTest::newRow("returned replaces sent and comes first") << u"a=1; b=2"_qs << u"b=3"_qs << u"b=3; a=1"_qs;
    QTest::newRow("new sent names follow") << u"c=1"_qs << u"a=2; b=3"_qs << u"a=2; b=3; c=1"_qs;
    // A returned value of deleted removes that name from the result entirely, instead of keeping
    // it with that value.
    QTest::newRow("deleted disappears") << u"a=1; b=2"_qs << u"a=deleted"_qs << u"b=2"_qs;
    QTest::newRow("nothing returned") << u"a=1; b=2"_qs << QString() << u"a=1; b=2"_qs;
    QTest::newRow("nothing sent") << QString() << u"a=1"_qs << u"a=1"_qs;
    QTest::newRow("both empty") << QString() << QString() << QString();
    // Identical pairs collapse to one, keeping the position of the first.
    QTest::newRow("exact duplicates once") << QString() << u"a=1; a=1; b=2"_qs << u"a=1; b=2"_qs;
    // Empty pieces from stray semicolons are dropped and spaces around each pair are trimmed
    // before merging.
    QTest::newRow("spacing trimmed") << u"  a=1;b=2 ;  "_qs << u" c=3 "_qs << u"c=3; a=1; b=2"_qs;
    // Names are trimmed before comparing, so a sent "a " is replaced by a returned a.
    QTest::newRow("names trimmed") << u"a =1"_qs << u"a=2"_qs << u"a=2"_qs;
    // When sent holds a name twice, the first value is kept and the later one is dropped.
    QTest::newRow("first sent of a name wins") << u"a=1; a=2"_qs << QString() << u"a=1"_qs;
}

void TestHttp::mergeCookies()
{
    QFETCH(QString, sent);
    QFETCH(QString, returned);
    QFETCH(QString, expected);
    QCOMPARE(http::mergeCookies(sent, returned), expected);
}

void TestHttp::cookieHeaderValue_data()
{
    QTest::addColumn<QString>("cookies");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"a=1; b=2"_qs << u"a=1; b=2"_qs;
    // A leading cookie: name is stripped so the value doesn't carry the header name a second time.
    QTest::newRow("header prefix removed") << u"cookie: a=1"_qs << u"a=1"_qs;
    // CR and LF are removed rather than replaced, so the text after them stays inside the same
    // value and can't become a header line of its own.
    QTest::newRow("line breaks cannot start a header") << u"a=1\r\nX-Evil: 1"_qs << u"a=1X-Evil: 1"_qs;
}

void TestHttp::cookieHeaderValue()
{
    QFETCH(QString, cookies);
    QFETCH(QString, expected);
    QCOMPARE(http::cookieHeaderValue(cookies), expected);
}

void TestHttp::basicCredentials()
{
    QCOMPARE(http::basicCredentials(u"Aladdin"_qs, u"open sesame"_qs),
        QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
    // Empty user and password still produce a Basic header rather than an empty value.
    QCOMPARE(http::basicCredentials(QString(), QString()), QByteArray("Basic Og=="));
}

void TestHttp::transferLimits_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("set");
    QTest::addColumn<http::TransferLimits>("expected");

    // For 5 s per phase the three fields are 10000, 5 and 20000: twice and four times the seconds
    // in milliseconds, with the seconds themselves in the middle.
    QTest::newRow("5 s per phase") << 5 << true << http::TransferLimits{10000, 5, 20000};
    QTest::newRow("1 s per phase") << 1 << true << http::TransferLimits{2000, 1, 4000};
    // Both 0 and -2 fall back to 15 s, giving 30000, 15 and 60000.
    QTest::newRow("0 means 15 s") << 0 << true << http::TransferLimits{30000, 15, 60000};
    QTest::newRow("-2 means 15 s") << -2 << true << http::TransferLimits{30000, 15, 60000};
    // -1 gives an empty optional, so no limits are set and the transport keeps its own.
    QTest::newRow("-1 leaves libcurl's own") << -1 << false << http::TransferLimits{};
    // Seconds are capped at 86400 before scaling, so 2000000000 gives two and four days in
    // milliseconds.
    QTest::newRow("huge is capped at a day")
        << 2000000000 << true << http::TransferLimits{2 * 86400000LL, 86400, 4 * 86400000LL};
}

void TestHttp::transferLimits()
{
    QFETCH(int, seconds);
    QFETCH(bool, set);
    QFETCH(http::TransferLimits, expected);
    const std::optional<http::TransferLimits> limits = http::transferLimits(seconds);
    QCOMPARE(limits.has_value(), set);
    // The value is dereferenced only when one is expected, since dereferencing an empty optional
    // is undefined.
    if (set)
        QCOMPARE(*limits, expected);
}

void TestHttp::sentHeaders_data()
{
    QTest::addColumn<QString>("extraHeaders");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("normalise");
    QTest::addColumn<QStringList>("expected");

    const QString ua = u"User-Agent: "_qs + kDefaultAgent;
    // %URL% stands for the request URL and is filled in by sentHeaders once the server port is
    // known; completion appends Referer, Accept-Language and User-Agent after the caller's lines.
    QTest::newRow("lower-case names capitalised, defaults suppressed")
        << u"accept: text/plain\r\ncontent-type: application/json"_qs << true << true
        << QStringList{u"Accept: text/plain"_qs, u"Content-Type: application/json"_qs, u"Referer: %URL%"_qs,
               u"Accept-Language: zh-cn"_qs, ua};
    // With normalising off, the lower-case names go out as written, yet they still suppress the
    // default Accept and Content-Type.
    QTest::newRow("names kept as written, defaults still suppressed")
        << u"accept: text/plain\r\ncontent-type: application/json"_qs << true << false
        << QStringList{u"accept: text/plain"_qs, u"content-type: application/json"_qs, u"Referer: %URL%"_qs,
               u"Accept-Language: zh-cn"_qs, ua};
    // With completion off only the caller's lines are sent, and the transport adds no Accept or
    // other header of its own.
    QTest::newRow("nothing completed, nothing of libcurl's own")
        << u"X-Trace: 7"_qs << false << true << QStringList{u"X-Trace: 7"_qs};
    // A caller's Connection: keep-alive line is not sent.
    QTest::newRow("keep-alive line skipped")
        << u"Connection: keep-alive\r\nX-Trace: 7"_qs << false << true << QStringList{u"X-Trace: 7"_qs};
    QTest::newRow("line without colon dropped")
        << u"garbage\r\nx-a: 1"_qs << false << true << QStringList{u"X-A: 1"_qs};
    // An empty value still goes out as the name, a colon and a space.
    QTest::newRow("empty value sent empty")
        << u"X-Empty:"_qs << false << true << QStringList{u"X-Empty: "_qs};
}

void TestHttp::sentHeaders()
{
    QFETCH(QString, extraHeaders);
    QFETCH(bool, complete);
    QFETCH(bool, normalise);
    QFETCH(QStringList, expected);

    // Every sentHeaders row uses /h on the shared server, and lastRequest then holds this row's
    // request.
    m_server->setReply("/h", ScriptedReply::ok("ok"));
    HttpRequestArgs args;
    args.url = m_server->baseUrl() + u"/h"_qs;
    // POST with a body makes completion want a form Content-Type, which the lower-case
    // content-type rows must suppress.
    args.method = 1;
    args.body = u"a=1"_qs;
    args.extraHeaders = extraHeaders;
    args.completeHeaders = complete;
    args.normaliseHeaderNames = normalise;
    QVERIFY(httpRequest(args).transportOk);

    // The URL includes the server's port, so it can only be put into the expected lines at run
    // time.
    expected.replaceInStrings(u"%URL%"_qs, args.url);
    QCOMPARE(sentLines(m_server->lastRequest()), expected);
}

void TestHttp::methods_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("expectedMethod");
    QTest::addColumn<QByteArray>("expectedBody");

    // Codes 0 to 7 map to the methods in this order, and other codes such as 8 and -1 are sent as
    // GET; GET and HEAD go out without a body, while the other methods send it.
    QTest::newRow("0 GET, no body") << 0 << QByteArray("GET") << QByteArray();
    QTest::newRow("1 POST") << 1 << QByteArray("POST") << QByteArray("x=1");
    QTest::newRow("2 HEAD") << 2 << QByteArray("HEAD") << QByteArray();
    QTest::newRow("3 PUT") << 3 << QByteArray("PUT") << QByteArray("x=1");
    QTest::newRow("4 OPTIONS") << 4 << QByteArray("OPTIONS") << QByteArray("x=1");
    QTest::newRow("5 DELETE") << 5 << QByteArray("DELETE") << QByteArray("x=1");
    QTest::newRow("6 TRACE") << 6 << QByteArray("TRACE") << QByteArray("x=1");
    QTest::newRow("7 CONNECT") << 7 << QByteArray("CONNECT") << QByteArray("x=1");
    QTest::newRow("8 counts as GET") << 8 << QByteArray("GET") << QByteArray();
    QTest::newRow("-1 counts as GET") << -1 << QByteArray("GET") << QByteArray();
}

void TestHttp::methods()
{
    QFETCH(int, method);
    QFETCH(QByteArray, expectedMethod);
    QFETCH(QByteArray, expectedBody);

    m_server->setReply("/m", ScriptedReply::ok("reply"));
    HttpRequestArgs args;
    args.url = m_server->baseUrl() + u"/m"_qs;
    args.method = method;
    // byteBody is set for every row, so the expected body column alone shows which methods drop
    // it.
    args.byteBody = "x=1";
    // A HEAD that waited for the announced body would run into this.
    args.timeoutSeconds = 2;
    QElapsedTimer clock;
    clock.start();
    const HttpResult result = httpRequest(args);
    QVERIFY(result.transportOk);
    // The one-second bound shows that no request, HEAD included, waited out the 2 s time-out.
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(result.status, 200);
    // A HEAD answer must come back with an empty body even though the server's reply carries one.
    QCOMPARE(result.body, expectedMethod == "HEAD" ? QByteArray() : QByteArray("reply"));

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, expectedMethod);
    QCOMPARE(request.body, expectedBody);
    // No Expect header means the body goes out at once instead of waiting for a 100 Continue
    // answer.
    QCOMPARE(request.headerCount("Expect"), 0);
}

void TestHttp::redirects_data()
{
    QTest::addColumn<bool>("noRedirect");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::addColumn<int>("expectedRequests");

    QTest::newRow("not followed") << true << 302 << QByteArray("<html>moved</html>") << 1;
    QTest::newRow("followed") << false << 200 << QByteArray("target") << 2;
}

void TestHttp::redirects()
{
    QFETCH(bool, noRedirect);
    QFETCH(int, expectedStatus);
    QFETCH(QByteArray, expectedBody);
    QFETCH(int, expectedRequests);

    // The redirect answer carries its own body so the not-followed case can show it is returned
    // unchanged.
    m_server->setReply("/from", ScriptedReply::redirect(302, "/to", "<html>moved</html>"));
    m_server->setReply("/to", ScriptedReply::ok("target"));
    // Clearing the shared server's log makes requests().size() count only this exchange: 1 when
    // not followed, 2 when the redirect is followed.
    m_server->clearRequests();
    HttpRequestArgs args;
    args.url = m_server->baseUrl() + u"/from"_qs;
    args.method = 1;
    args.noRedirect = noRedirect;

    const HttpResult result = httpRequest(args);
    QVERIFY(result.transportOk);
    QCOMPARE(result.status, expectedStatus);
    QCOMPARE(result.body, expectedBody);
    QCOMPARE(m_server->requests().size(), expectedRequests);
    // Only the final answer's headers are returned.
    QCOMPARE(result.headers.contains(u"Location"_qs), noRedirect);
}

void TestHttp::cookiesSentAndReturned_data()
{
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QString>("expected");

    // Merged, the returned sid replaces the sent sid=old, old=deleted removes old, and keep=1
    // follows; unmerged, the three returned pairs come back exactly, the deleted value included.
    QTest::newRow("merged") << true << u"sid=abc; lang=zh; keep=1"_qs;
    QTest::newRow("as returned") << false << u"sid=abc; lang=zh; old=deleted"_qs;
}

void TestHttp::cookiesSentAndReturned()
{
    QFETCH(bool, merge);
    QFETCH(QString, expected);

    ScriptedReply reply = ScriptedReply::ok("ok");
    reply.headers = {{"Set-Cookie", "sid=abc; Path=/; HttpOnly"}, {"Set-Cookie", "lang=zh"},
        {"Set-Cookie", "old=deleted; Max-Age=0"}};
    m_server->setReply("/c", reply);
    HttpRequestArgs args;
    args.url = m_server->baseUrl() + u"/c"_qs;
    args.cookies = u"sid=old; keep=1; old=x"_qs;
    args.mergeCookies = merge;
    // The Cookie line in extraHeaders is expected to be dropped: the server must see a single
    // Cookie header holding only args.cookies.
    args.extraHeaders = u"Cookie: ignored=1"_qs;

    const HttpResult result = httpRequest(args);
    QVERIFY(result.transportOk);
    QCOMPARE(result.cookies, expected);
    // The answer's raw Set-Cookie lines are returned with their attributes intact, unlike
    // result.cookies.
    QVERIFY(result.headers.contains(u"Set-Cookie: sid=abc; Path=/; HttpOnly\r\nSet-Cookie: lang=zh"_qs));
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.headerCount("Cookie"), 1);
    QCOMPARE(request.header("Cookie"), QByteArray("sid=old; keep=1; old=x"));
}

void TestHttp::failures_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("transportOk");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // An HTTP error status is still a successful transport with status and body passed through;
    // the two rows with transportOk false are those where no answer arrived.
    QTest::newRow("error status is a reply") << QByteArray("/error") << true << 500 << QByteArray("oops");
    QTest::newRow("unscripted path") << QByteArray("/nowhere") << true << 404 << QByteArray("not found");
    // The 150 ms delay stays well under the 1 s time-out that failures sets, so the late answer
    // still counts.
    QTest::newRow("late answer within the time-out")
        << QByteArray("/slow") << true << 200 << QByteArray("late");
    QTest::newRow("closed without answer") << QByteArray("/close") << false << 0 << QByteArray();
    // An empty path tells failures to use a URL on a server that has already shut down.
    QTest::newRow("connection refused") << QByteArray() << false << 0 << QByteArray();
}

void TestHttp::failures()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, transportOk);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // Replies for every path are set on each row, so the shared server answers whichever path the
    // row picks.
    ScriptedReply error = ScriptedReply::ok("oops");
    error.status = 500;
    m_server->setReply("/error", error);
    m_server->setReply("/close", ScriptedReply::withFault(ScriptedReply::Fault::CloseWithoutAnswer));
    ScriptedReply late = ScriptedReply::ok("late");
    late.delayMs = 150;
    m_server->setReply("/slow", late);

    HttpRequestArgs args;
    if (path.isEmpty()) {
        // A server built and destroyed inside the lambda leaves a base URL whose port no longer
        // has anyone listening.
        const QString deadUrl = [] {
            TestHttpServer gone;
            return gone.baseUrl();
        }();
        args.url = deadUrl + u"/x"_qs;
    } else {
        args.url = m_server->baseUrl() + QString::fromLatin1(path);
    }
    args.timeoutSeconds = 1;
    const HttpResult result = httpRequest(args);
    QCOMPARE(result.transportOk, transportOk);
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
}

void TestHttp::proxyWithCredentials()
{
    // The test server stands in for the proxy: a proxied plain request names the full url.
    m_server->setReply("http://example.invalid/p", ScriptedReply::ok("via proxy"));
    HttpRequestArgs args;
    args.url = u"http://example.invalid/p"_qs;
    // Pointing the proxy at the test server makes it receive the request in proxy form.
    args.proxy = u"127.0.0.1:"_qs + QString::number(m_server->port());
    args.proxyUser = u"Aladdin"_qs;
    args.proxyPassword = u"open sesame"_qs;

    const HttpResult result = httpRequest(args);
    QVERIFY(result.transportOk);
    QCOMPARE(result.body, QByteArray("via proxy"));
    const RecordedRequest request = m_server->lastRequest();
    // The absolute URL in the request line shows the request went through the proxy rather than
    // straight to the host.
    QCOMPARE(request.requestLine, QByteArray("GET http://example.invalid/p HTTP/1.1"));
    QCOMPARE(request.headerCount("Proxy-Authorization"), 1);
    QCOMPARE(request.header("Proxy-Authorization"), QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
    // Credentials go into Proxy-Authorization alone; no Authorization header reaches the server.
    QCOMPARE(request.headerCount("Authorization"), 0);
}

void TestHttp::timeoutOfOneSecond()
{
    m_server->setReply("/hang", ScriptedReply::withFault(ScriptedReply::Fault::NeverAnswer));
    HttpRequestArgs args;
    args.url = m_server->baseUrl() + u"/hang"_qs;
    args.method = 1;
    args.timeoutSeconds = 1;

    QElapsedTimer clock;
    clock.start();
    const HttpResult result = httpRequest(args);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(!result.transportOk);
    QVERIFY(result.body.isEmpty());
    // The window allows timer slack below one second and rejects a call that ran far past the
    // limit; elapsed is printed on failure.
    QVERIFY2(elapsed >= 900 && elapsed < 3500, QByteArray::number(elapsed).constData());
}

void TestHttp::stopAbortsHangingCall_data()
{
    QTest::addColumn<bool>("textFetch");

    QTest::newRow("httpRequest") << false;
    QTest::newRow("httpTextFetch (no time-outs of its own)") << true;
}

void TestHttp::stopAbortsHangingCall()
{
    QFETCH(bool, textFetch);

    m_server->setReply("/hang", ScriptedReply::withFault(ScriptedReply::Fault::NeverAnswer));
    m_server->clearRequests();
    const QString url = m_server->baseUrl() + u"/hang"_qs;
    std::stop_source stop;
    HttpResult result;
    // Starting transportOk at true ensures the later check sees the value the call wrote, not a
    // default false.
    result.transportOk = true;
    QElapsedTimer sinceStop;

    std::thread worker([&] {
        if (textFetch) {
            HttpTextFetchArgs args;
            args.url = url;
            args.stop = stop.get_token();
            result = httpTextFetch(args);
        } else {
            HttpRequestArgs args;
            args.url = url;
            // With a 30 s time-out, only the stop request can end the call within the 300 ms
            // bound.
            args.timeoutSeconds = 30;
            args.stop = stop.get_token();
            result = httpRequest(args);
        }
    });
    // Waiting until the server holds the request ensures the stop hits a call in flight rather
    // than one not yet sent.
    const bool arrived = m_server->waitForRequests(1);
    // The clock starts just before the stop, so elapsed measures only how fast the call reacts to
    // it.
    sinceStop.start();
    stop.request_stop();
    // The worker writes result by reference, so it must finish before any check reads it.
    worker.join();
    const qint64 elapsed = sinceStop.elapsed();

    QVERIFY(arrived);
    QVERIFY(!result.transportOk);
    QVERIFY(result.body.isEmpty());
    QVERIFY2(elapsed < 300, QByteArray::number(elapsed).constData());
}

void TestHttp::stopBeforeStartSendsNothing()
{
    m_server->clearRequests();
    std::stop_source stop;
    stop.request_stop();
    HttpRequestArgs args;
    args.url = m_server->baseUrl() + u"/h"_qs;
    args.stop = stop.get_token();
    QVERIFY(!httpRequest(args).transportOk);
    // No request arriving within 50 ms shows that a token already stopped made the call return
    // without sending anything.
    QVERIFY(!m_server->waitForRequests(1, 50));
}

void TestHttp::textFetchPortAndPath()
{
    ScriptedReply reply = ScriptedReply::ok("4.0");
    // The 6000-byte header pushes the header text past 5000 characters, which the result trims to
    // exactly 5000 while the cookie is still reported.
    reply.headers = {{"X-Long", QByteArray(6000, 'x')}, {"Set-Cookie", "v=1; Path=/"}};
    m_server->setReply("/dir/banben.txt", reply);
    HttpTextFetchArgs args;
    args.url = m_server->baseUrl() + u"/dir/banben.txt?t=1"_qs;

    const HttpResult result = httpTextFetch(args);
    QVERIFY(result.transportOk);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.body, QByteArray("4.0"));
    QVERIFY(result.headers.startsWith(u"HTTP/1.1 200 OK\r\n"_qs));
    QCOMPARE(result.headers.size(), 5000);
    QCOMPARE(result.cookies, u"v=1"_qs);

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.requestLine, QByteArray("GET /dir/banben.txt?t=1 HTTP/1.1"));
    // Host must carry the explicit port taken from the URL.
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(m_server->port()));
    // httpTextFetch puts User-Agent first, unlike completeHeaders, and its Referer is the full URL
    // including the query.
    QCOMPARE(sentLines(request),
        (QStringList{u"User-Agent: "_qs + kDefaultAgent, u"Accept: */*"_qs, u"Referer: "_qs + args.url,
            u"Accept-Language: zh-cn"_qs}));
}

void TestHttp::textFetchPostSendsGbk()
{
    m_server->setReply("/t", ScriptedReply::ok("ok"));
    HttpTextFetchArgs args;
    args.url = m_server->baseUrl() + u"/t"_qs;
    args.method = 1;
    args.body = u"名=中文"_qs;
    // A lower-case user-agent in extraHeaders replaces the default, so exactly one User-Agent goes
    // out, with the caller's value.
    args.extraHeaders = u"user-agent: Tool/1"_qs;

    QVERIFY(httpTextFetch(args).transportOk);
    const RecordedRequest request = m_server->lastRequest();
    // The body is sent as GBK bytes rather than UTF-8.
    QCOMPARE(request.body, toGbk(args.body));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.headerCount("User-Agent"), 1);
    QCOMPARE(request.header("User-Agent"), QByteArray("Tool/1"));
}

void TestHttp::textFetchDoesNotFollowToSecure()
{
    // The redirect points to https on the same port; a single recorded request shows that no
    // second request reached the server.
    const QByteArray secure = "https://127.0.0.1:" + QByteArray::number(m_server->port()) + "/t";
    m_server->setReply("/up", ScriptedReply::redirect(302, secure, "moved"));
    m_server->clearRequests();
    HttpTextFetchArgs args;
    args.url = m_server->baseUrl() + u"/up"_qs;

    const HttpResult result = httpTextFetch(args);
    QVERIFY(!result.transportOk);
    QCOMPARE(m_server->requests().size(), 1);
}

void TestHttp::bodyCap_data()
{
    QTest::addColumn<int>("framing");
    QTest::addColumn<qint64>("bytes"); // -1: without end
    QTest::addColumn<bool>("textFetch");
    QTest::addColumn<qint64>("cap"); // 0: the facility's default
    QTest::addColumn<bool>("taken");

    constexpr int length = int(ScriptedReply::Framing::Length);
    constexpr int chunked = int(ScriptedReply::Framing::Chunked);
    constexpr int closed = int(ScriptedReply::Framing::CloseDelimited);
    // 200 KiB is 204800 bytes; each framing is tried at exactly the cap, one byte past it and
    // without end.
    constexpr qint64 cap = 200 * 1024;
    QTest::newRow("chunked, at the cap") << chunked << cap << false << cap << true;
    QTest::newRow("chunked, one byte past") << chunked << cap + 1 << false << cap << false;
    QTest::newRow("chunked, endless") << chunked << qint64(-1) << false << cap << false;
    QTest::newRow("close-delimited, at the cap") << closed << cap << false << cap << true;
    QTest::newRow("close-delimited, one byte past") << closed << cap + 1 << false << cap << false;
    QTest::newRow("close-delimited, endless") << closed << qint64(-1) << false << cap << false;
    // With an announced length over the cap the call fails as too large, just as streamed bodies
    // do.
    QTest::newRow("announced length past the cap") << length << cap + 1 << false << cap << false;
    // A cap of 0 leaves maxBodyBytes at its default, which must still stop an endless stream.
    QTest::newRow("platform default, endless") << chunked << qint64(-1) << false << qint64(0) << false;
    // kTextFileBodyMax is httpTextFetch's own limit, used here with no cap set by the caller.
    QTest::newRow("text file, at 1 MiB") << closed << kTextFileBodyMax << true << qint64(0) << true;
    QTest::newRow("text file, one byte past 1 MiB") << closed << kTextFileBodyMax + 1 << true << qint64(0) << false;
    QTest::newRow("text file, endless chunks") << chunked << qint64(-1) << true << qint64(0) << false;
}

// A server that keeps sending must not make the client keep reading: past the cap the
// exchange fails and hands back nothing.
void TestHttp::bodyCap()
{
    QFETCH(int, framing);
    QFETCH(qint64, bytes);
    QFETCH(bool, textFetch);
    QFETCH(qint64, cap);
    QFETCH(bool, taken);

    const auto how = ScriptedReply::Framing(framing);
    // Length framing sends a fixed body with Content-Length; the other framings stream bytes,
    // endlessly when bytes is -1.
    m_server->setReply("/big", how == ScriptedReply::Framing::Length ? ScriptedReply::ok(QByteArray(bytes, 'x'))
                                                                      : ScriptedReply::streamed(how, bytes));
    const QString url = m_server->baseUrl() + u"/big"_qs;
    HttpResult result;
    if (textFetch) {
        HttpTextFetchArgs args;
        args.url = url;
        if (cap > 0)
            args.maxBodyBytes = cap;
        result = httpTextFetch(args);
    } else {
        HttpRequestArgs args;
        args.url = url;
        if (cap > 0)
            args.maxBodyBytes = cap;
        result = httpRequest(args);
    }
    QCOMPARE(result.transportOk, taken);
    QCOMPARE(result.tooLarge, !taken);
    // On failure the body is empty, not cut down to the cap.
    QCOMPARE(result.body.size(), taken ? bytes : 0);
}

void TestHttp::keptAliveConnection_data()
{
    QTest::addColumn<bool>("textFetch");

    QTest::newRow("httpRequest POST") << false;
    QTest::newRow("httpTextFetch GET") << true;
}

// Consecutive exchanges of one thread ride one connection; another thread has its own.
void TestHttp::keptAliveConnection()
{
    QFETCH(bool, textFetch);

    // A fresh server here makes connection counts start with this test.
    TestHttpServer server;
    server.setReply("/k", ScriptedReply::ok("ok"));
    const QString url = server.baseUrl() + u"/k"_qs;
    const auto exchange = [&] {
        if (textFetch) {
            HttpTextFetchArgs args;
            args.url = url;
            return httpTextFetch(args);
        }
        HttpRequestArgs args;
        args.url = url;
        args.method = 1;
        args.body = u"a=1"_qs;
        return httpRequest(args);
    };

    constexpr int count = 5;
    for (int i = 0; i < count; ++i)
        QVERIFY(exchange().transportOk);
    // Five calls on one connection show the thread reused it each time.
    QCOMPARE(server.connectionCount(), 1);
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), count);
    for (const RecordedRequest &request : requests)
        QCOMPARE(request.connection, 1);

    bool otherOk = false;
    // The second thread opens connection 2 instead of sharing the first thread's connection.
    std::thread other([&] { otherOk = exchange().transportOk; });
    other.join();
    QVERIFY(otherOk);
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(server.lastRequest().connection, 2);
}

void TestHttp::serverClosesBetweenRequests_data()
{
    QTest::addColumn<int>("method");

    QTest::newRow("GET") << 0;
    QTest::newRow("POST (an SMS upload)") << 1;
}

// The server drops the kept-alive connection after its answer, without announcing it. The next
// request goes out on a new connection, succeeds and reaches the server once.
void TestHttp::serverClosesBetweenRequests()
{
    QFETCH(int, method);

    TestHttpServer server;
    ScriptedReply closing = ScriptedReply::ok("first");
    // closeAfterReply makes the server close the connection once the first answer is sent.
    closing.closeAfterReply = true;
    server.setReply("/first", closing);
    server.setReply("/second", ScriptedReply::ok("second"));
    HttpRequestArgs args;
    args.method = method;
    args.body = u"phone=13900000000&content=1234"_qs;

    args.url = server.baseUrl() + u"/first"_qs;
    HttpResult result = httpRequest(args);
    QVERIFY(result.transportOk);
    QCOMPARE(result.body, QByteArray("first"));
    // Waiting for the close ensures the second request meets a dead connection instead of racing
    // the close.
    QVERIFY(server.waitForClosedConnections(1));

    args.url = server.baseUrl() + u"/second"_qs;
    result = httpRequest(args);
    QVERIFY(result.transportOk);
    QCOMPARE(result.status, 200);
    QCOMPARE(result.body, QByteArray("second"));
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().path, QByteArray("/second"));
    // Connection 2 and a total of two requests show the second call opened a new connection and
    // reached the server once.
    QCOMPARE(requests.last().connection, 2);
    QCOMPARE(server.connectionCount(), 2);
}

void TestHttp::droppedWithoutAnswer_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("repeated");

    QTest::newRow("GET is repeated") << 0 << true;
    QTest::newRow("PUT is repeated") << 3 << true;
    QTest::newRow("POST is not") << 1 << false;
}

// The server reads a request on a kept-alive connection and drops the connection without an
// answer. It may have acted on it, so only an idempotent request goes out again.
void TestHttp::droppedWithoutAnswer()
{
    QFETCH(int, method);
    QFETCH(bool, repeated);

    TestHttpServer server;
    auto seen = std::make_shared<std::atomic_int>(0);
    // The shared counter lets the handler drop only the second request it sees; every other
    // request gets "fine".
    server.setHandler([seen](const RecordedRequest &) {
        return ++*seen == 2 ? ScriptedReply::withFault(ScriptedReply::Fault::CloseWithoutAnswer)
                            : ScriptedReply::ok("fine");
    });
    HttpRequestArgs args;
    args.url = server.baseUrl() + u"/d"_qs;
    args.method = method;
    args.body = u"x=1"_qs;
    args.timeoutSeconds = 2;

    QVERIFY(httpRequest(args).transportOk);
    const HttpResult result = httpRequest(args);
    QCOMPARE(result.transportOk, repeated);
    QCOMPARE(result.body, repeated ? QByteArray("fine") : QByteArray());
    const QList<RecordedRequest> requests = server.requests();
    // Repeated methods produce three requests with the retry on connection 2; POST stops at two,
    // and the call fails with an empty body.
    QCOMPARE(requests.size(), repeated ? 3 : 2);
    // The dropped request went out on the kept-alive connection 1.
    QCOMPARE(requests.at(1).connection, 1);
    if (repeated)
        QCOMPARE(requests.at(2).connection, 2);
}

void TestHttp::optionsDoNotLeak_data()
{
    QTest::addColumn<int>("first");

    QTest::newRow("cookies, a returned cookie, an extra header") << int(Cookies);
    QTest::newRow("HEAD") << int(Head);
    QTest::newRow("POST body") << int(PostBody);
    QTest::newRow("DELETE with a body") << int(DeleteWithBody);
    QTest::newRow("redirect followed") << int(FollowedRedirect);
    QTest::newRow("proxy with credentials") << int(ProxyCredentials);
    QTest::newRow("tiny body cap") << int(BodyCap);
    QTest::newRow("1 s time-out") << int(ShortTimeout);
}

// Whatever the first request of a thread set, the second, a plain GET with redirects off, goes
// out and comes back exactly as if it were the thread's first.
// A thread's calls of one shape (an upload repeated) keep their options between calls; each
// still goes out with its own address and body, an empty body included, and a call of
// another shape in between changes nothing for the next.
void TestHttp::sameShapeCallsCarryTheirOwnUrlAndBody()
{
    TestHttpServer server;
    server.setReply("/a", ScriptedReply::ok("A"));
    server.setReply("/b", ScriptedReply::ok("B"));
    struct Call
    {
        int method;
        QByteArray path;
        QByteArray body;
    };
    // Calls alternate paths and body lengths, with an empty POST body, a GET in the middle and a
    // 5000-byte body, so a URL or body kept from the previous call would show up in the recorded
    // requests.
    const QList<Call> calls{{1, "/a", "x=1"}, {1, "/b", "y=22222"}, {1, "/a", ""}, {0, "/b", ""},
        {1, "/b", "z=3"}, {1, "/a", "long=" + QByteArray(5000, 'q')}};
    for (const Call &call : calls) {
        HttpRequestArgs args;
        args.url = server.baseUrl() + QString::fromLatin1(call.path);
        args.method = call.method;
        args.byteBody = call.body;
        const HttpResult result = httpRequest(args);
        QVERIFY(result.transportOk);
        QCOMPARE(result.body, call.path == "/a" ? QByteArray("A") : QByteArray("B"));
    }
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), calls.size());
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QCOMPARE(requests.at(i).path, calls.at(i).path);
        QCOMPARE(requests.at(i).requestLine.startsWith("POST "), calls.at(i).method == 1);
        QCOMPARE(requests.at(i).body, calls.at(i).body);
        // Each POST carries exactly one Content-Length, even with an empty body, and the GET
        // carries none.
        QCOMPARE(requests.at(i).headerCount("Content-Length"), calls.at(i).method == 1 ? 1 : 0);
        // All six calls share connection 1, so changing options between calls never forces a new
        // connection.
        QCOMPARE(requests.at(i).connection, 1);
    }
}

void TestHttp::optionsDoNotLeak()
{
    QFETCH(int, first);

    TestHttpServer server;
    ScriptedReply cookie = ScriptedReply::ok("cookie");
    cookie.headers = {{"Set-Cookie", "sid=secret; Path=/"}};
    server.setReply("/cookie", cookie);
    server.setReply("/plain", ScriptedReply::ok("plain body"));
    // /second redirects to /plain; the plain call turns following off, so a leftover follow
    // setting would show as status 200 instead of 302.
    server.setReply("/second", ScriptedReply::redirect(302, "/plain", "moved"));
    // The proxied request names the full URL, so the reply is keyed by it.
    server.setReply("http://example.invalid/p", ScriptedReply::ok("via proxy"));

    HttpRequestArgs args;
    // Default target for the first call; each case below changes only what its row names.
    args.url = server.baseUrl() + u"/plain"_qs;
    switch (first) {
    case Cookies:
        args.url = server.baseUrl() + u"/cookie"_qs;
        args.cookies = u"a=1"_qs;
        args.extraHeaders = u"X-One: 1"_qs;
        break;
    case Head:
        args.method = 2;
        break;
    case PostBody:
        args.method = 1;
        args.body = u"x=1"_qs;
        break;
    case DeleteWithBody:
        args.method = 5;
        args.byteBody = "x=1";
        break;
    case FollowedRedirect:
        args.url = server.baseUrl() + u"/second"_qs;
        args.noRedirect = false;
        break;
    case ProxyCredentials:
        args.url = u"http://example.invalid/p"_qs;
        args.proxy = u"127.0.0.1:"_qs + QString::number(server.port());
        args.proxyUser = u"Aladdin"_qs;
        args.proxyPassword = u"open sesame"_qs;
        break;
    case BodyCap:
        args.maxBodyBytes = 2;
        break;
    case ShortTimeout:
        args.timeoutSeconds = 1;
        break;
    }
    const HttpResult firstResult = httpRequest(args);
    // Only the 2-byte cap makes the first call fail; every other first call must succeed so the
    // second call follows a completed exchange.
    QCOMPARE(firstResult.transportOk, first != BodyCap);

    HttpRequestArgs plain;
    plain.url = server.baseUrl() + u"/second"_qs;
    plain.noRedirect = true;
    const HttpResult result = httpRequest(plain);
    QVERIFY(result.transportOk);
    QCOMPARE(result.status, 302);
    QCOMPARE(result.body, QByteArray("moved"));
    // An empty cookie result shows the sid cookie from the first call's answer is not carried into
    // this one.
    QVERIFY(result.cookies.isEmpty());

    const RecordedRequest request = server.lastRequest();
    QCOMPARE(request.requestLine, QByteArray("GET /second HTTP/1.1"));
    QVERIFY(request.body.isEmpty());
    // No Content-Length and no body show that no POST body or DELETE body from the first call
    // survives.
    QCOMPARE(request.headerCount("Content-Length"), 0);
    QCOMPARE(request.headerCount("Cookie"), 0);
    QCOMPARE(request.headerCount("Proxy-Authorization"), 0);
    QCOMPARE(request.headerCount("Authorization"), 0);
    // The sent lines must equal a fresh completion for a GET to this URL, so no extra header,
    // cookie or proxy credential remains from the first call.
    QCOMPARE(sentLines(request), http::headerLines(http::completeHeaders(QString(), plain.url, 0, true)));
}

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
