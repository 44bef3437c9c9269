/*
 * Tests ApiClient against a local TestHttpServer that records each request and plays scripted
 * replies. The tests check the exact headers and form body a post sends, and that SMS uploads
 * reuse one kept-alive connection and reconnect after a drop. They also check that sessionApi
 * picks up address and token changes, and how failed or malformed replies read through JsonDoc,
 * ReplyEnvelope and classifyUploadReply. Further slots cover the reply size limit and a stop token
 * that ends a hanging request. Slots that change global state (SessionState, ServerAddress, the
 * reply limit) restore it with scope guards.
 */
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "platform/ApiClient.h"
#include "platform/Codecs.h"
#include "platform/HttpRequest.h"
#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

using namespace vq;
using vq::test::ScriptedReply;
using vq::test::TestHttpServer;

class TestApiClient final : public QObject
{
    Q_OBJECT
private slots:
    void postSendsThePlatformExchange()
    {
        TestHttpServer server;
        server.setReply("/api/user/balance", ScriptedReply::ok(R"({"code":0,"msg":"8.5","data":{"t":"1"}})"));
        const ApiClient api(server.baseUrl(), QStringLiteral("tok"));
        // withToken starts the body with token=tok. add() percent-encodes its value (a space
        // becomes '+', '&' becomes %26), while addEncoded() appends the value as given.
        FormBody body = api.withToken();
        body.add(QStringLiteral("name"), QStringLiteral("张三 & co"))
            .addEncoded(QStringLiteral("msg"), QStringLiteral("验证码"))
            .addEncoded(QStringLiteral("sign"), api.sign());
        const QString reply = api.post(QStringLiteral("/api/user/balance"), body);
        QCOMPARE(reply, QStringLiteral(R"({"code":0,"msg":"8.5","data":{"t":"1"}})"));

        const auto request = server.lastRequest();
        QCOMPARE(request.requestLine, QByteArray("POST /api/user/balance HTTP/1.1"));
        // Host and Content-Length are dropped before the order check; the other five must appear
        // in exactly this order.
        QList<QByteArray> names = request.headerNames();
        names.removeAll("Host");
        names.removeAll("Content-Length");
        QCOMPARE(
            names, (QList<QByteArray>{"User-Agent", "Accept", "Referer", "Accept-Language", "Content-Type"}));
        QCOMPARE(request.header("User-Agent"), QByteArray(ApiClient::kUserAgent));
        QCOMPARE(request.header("Accept"), QByteArray("*/*"));
        QCOMPARE(request.header("Referer"), (server.baseUrl() + QStringLiteral("/api/user/balance")).toUtf8());
        QCOMPARE(request.header("Accept-Language"), QByteArray("zh-cn"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.headerCount("Cookie"), 0);
        QCOMPARE(request.headerCount("Host"), 1);
        // Seven headers in all, so no Cookie, Connection or other extra header is sent.
        QCOMPARE(request.headers.size(), 7); // the five above, Host and Content-Length, nothing else
        // A value left unencoded travels as UTF-8.
        const QByteArray sent = "token=tok&name=%E5%BC%A0%E4%B8%89+%26+co&msg=" + QStringLiteral("验证码").toUtf8()
            + "&sign=" + ApiClient::signOf(QStringLiteral("tok")).toLatin1();
        QCOMPARE(request.body, sent);
        // The length counts UTF-8 bytes, not characters.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(sent.size()));
    }

    // SMS uploads of one thread ride one kept-alive connection. The platform drops it, without
    // a word, between two uploads: the next upload goes out on a new connection, is taken,
    // and every SMS reaches the platform exactly once, in order.
    void smsUploadsSurviveAClosedConnection()
    {
        TestHttpServer server;
        // The handler owns a share of the counter, which numbers requests across all connections.
        auto seen = std::make_shared<std::atomic_int>(0);
        server.setHandler([seen](const vq::test::RecordedRequest &) {
            ScriptedReply reply = ScriptedReply::ok(R"({"code":0,"msg":"ok"})");
            // Only the second request gets its reply and then a closed connection; the counter
            // reaching 2 picks it.
            reply.closeAfterReply = ++*seen == 2;
            return reply;
        });
        const ApiClient api(server.baseUrl(), QStringLiteral("tok"));
        constexpr int count = 4;
        for (int i = 0; i < count; ++i) {
            const ApiReply reply
                = uploadSms(api, QStringLiteral("13900000000"), QStringLiteral("验证码 %1").arg(i));
            QCOMPARE(reply.status, 200);
            QCOMPARE(classifyUploadReply(reply), UploadVerdict::Taken);
            // Waits until the server has really closed the connection, so the third upload meets a
            // dead connection instead of racing the close.
            if (i == 1)
                QVERIFY(server.waitForClosedConnections(1));
        }
        const auto requests = server.requests();
        QCOMPARE(requests.size(), count);
        for (int i = 0; i < count; ++i) {
            const QByteArray content
                = QByteArray("content=") + urlEncodeUtf8(QStringLiteral("验证码 %1").arg(i)).toUtf8();
            QVERIFY(requests.at(i).body.contains(content));
            // Requests 0 and 1 arrive on connection 1, requests 2 and 3 on connection 2.
            QCOMPARE(requests.at(i).connection, i < 2 ? 1 : 2);
        }
        // Exactly two connections, so reconnecting opened no extra ones.
        QCOMPARE(server.connectionCount(), 2);
    }

    // The session's client is read per request: after the address or the token changes, the
    // next upload goes to the new server with the new token and its sign.
    void sessionApiFollowsAddressAndToken()
    {
        const SessionState saved = SessionState::current();
        const QString savedHost = ServerAddress::host();
        const QString savedPort = ServerAddress::port();
        const bool savedHttps = ServerAddress::useHttps();
        // The guard restores both globals on every exit, including a failed QCOMPARE that returns
        // early.
        const auto restore = qScopeGuard([&] {
            SessionState::setCurrent(saved);
            ServerAddress::set(savedHost, savedPort, savedHttps);
        });
        TestHttpServer first;
        TestHttpServer second;
        for (TestHttpServer *server : {&first, &second})
            server->setReply("/api/sh/API_SMS_upload", ScriptedReply::ok(R"({"code":0,"msg":"ok"})"));
        const struct
        {
            TestHttpServer *server;
            QString token;
        } steps[] = {{&first, QStringLiteral("t1")}, {&first, QStringLiteral("t2")}, {&second, QStringLiteral("t3")}};
        for (const auto &step : steps) {
            ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(step.server->port()), false);
            SessionState state = saved;
            state.token = step.token;
            SessionState::setCurrent(state);
            QCOMPARE(SessionState::currentToken(), step.token);
            // The client is taken from the session after each change, and baseUrl shows it
            // followed the address.
            const ApiClient api = sessionApi();
            QCOMPARE(api.baseUrl(), step.server->baseUrl());
            QCOMPARE(classifyUploadReply(uploadSms(api, QStringLiteral("13900000000"), QStringLiteral("x"))),
                UploadVerdict::Taken);
            const QByteArray body = step.server->lastRequest().body;
            // Token and sign appear after an '&', so they follow the other upload fields.
            const QByteArray expected
                = "&token=" + step.token.toUtf8() + "&sign=" + ApiClient::signOf(step.token).toLatin1();
            QVERIFY2(body.contains(expected), body.constData());
        }
        // Two uploads on the first server and one on the second.
        QCOMPARE(first.requests().size(), 2);
        QCOMPARE(second.requests().size(), 1);
    }

    // Whatever goes wrong, post gives a text that the callers' parse turns into empty reads.
    void failuresReadAsEmpty_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::newRow("bom before json") << 200 << QByteArray("\xEF\xBB\xBF{\"code\":0}") << QStringLiteral("0");
        QTest::newRow("code as text") << 200 << QByteArray(R"({"code":"0"})") << QStringLiteral("0");
        // An empty code column means no code can be read.
        QTest::newRow("redirect with html") << 302 << QByteArray("<html>moved</html>") << QString();
        QTest::newRow("server error") << 500 << QByteArray("Internal Server Error") << QString();
        QTest::newRow("empty body") << 200 << QByteArray() << QString();
    }
    void failuresReadAsEmpty()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        TestHttpServer server;
        server.setReply("/target", ScriptedReply::ok(R"({"code":0,"msg":"followed"})"));
        // A redirect to "/target", whose reply says "followed", so following it would change the
        // outcome.
        ScriptedReply reply = status == 302 ? ScriptedReply::redirect(302, "/target", body) : ScriptedReply::ok(body);
        reply.status = status;
        server.setReply("/api/user/quma", reply);
        JsonDoc doc;
        doc.parse(ApiClient(server.baseUrl(), QStringLiteral("t")).post(QStringLiteral("/api/user/quma"), FormBody()));
        QCOMPARE(doc.textAt(QStringLiteral("code")), code);
        // No row carries a msg, so every row gets the same network hint.
        QCOMPARE(replyTextOrNetworkHint(doc.textAt(QStringLiteral("msg"))), QStringLiteral("大概是网络波动，请重试！"));
        // One call made one request, so the client did not follow the redirect.
        QCOMPARE(server.requests().size(), 1); // the redirect was not followed

        // The bytes path reads the same, and keeps the body as it came.
        const ApiClient api(server.baseUrl(), QStringLiteral("t"));
        const JsonDoc fromBytes = api.postDoc(QStringLiteral("/api/user/quma"), FormBody());
        QCOMPARE(fromBytes.textAt(QStringLiteral("code")), code);
        QCOMPARE(fromBytes.toJson(), doc.toJson());
        const ApiReply bytes = api.exchangeBytes(QStringLiteral("/api/user/quma"), FormBody());
        // exchangeBytes leaves text empty and keeps the raw body, BOM included.
        QCOMPARE(bytes.text, QString());
        QCOMPARE(bytes.body, body);
        const ApiReply both = api.exchange(QStringLiteral("/api/user/quma"), FormBody());
        QCOMPARE(both.status, bytes.status);
        // exchange fills text as decodeReply of the same body.
        QCOMPARE(both.text, decodeReply(bytes.body));
    }

    // An SMS upload's reply judged from its bytes gets the verdict its text got.
    void uploadVerdictFromBytes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("verdict");
        // The verdicts are stored as ints because the data column is int.
        const int taken = int(UploadVerdict::Taken);
        const int refused = int(UploadVerdict::Refused);
        const int retry = int(UploadVerdict::RetryLater);
        QTest::newRow("taken") << 200 << QByteArray(R"({"code":0,"msg":"ok"})") << taken;
        QTest::newRow("taken, text code") << 200 << QByteArray(R"({"code":"0"})") << taken;
        QTest::newRow("refused") << 200 << QByteArray(R"({"code":1,"msg":"号码不在线"})") << refused;
        // One or two leading BOMs are skipped, but a body that is only a BOM or starts with NUL is
        // refused.
        QTest::newRow("mark") << 200 << QByteArray("\xEF\xBB\xBF{\"code\":0}") << taken;
        QTest::newRow("two marks") << 200 << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF{\"code\":0}") << taken;
        QTest::newRow("only a mark") << 200 << QByteArray("\xEF\xBB\xBF") << refused;
        QTest::newRow("nul first") << 200 << QByteArray("\0{\"code\":0}", 11) << refused;
        QTest::newRow("invalid byte") << 200 << QByteArray("{\"code\":0,\"msg\":\"\xFF\"}") << taken;
        // A null or missing code, HTML, a 500 status even with code 0, and status 0 (no answer)
        // all mean retry later.
        QTest::newRow("null code") << 200 << QByteArray(R"({"code":null})") << retry;
        QTest::newRow("no code") << 200 << QByteArray(R"({"msg":"x"})") << retry;
        QTest::newRow("html") << 200 << QByteArray("<html>busy</html>") << retry;
        QTest::newRow("server error") << 500 << QByteArray(R"({"code":0})") << retry;
        QTest::newRow("no answer") << 0 << QByteArray() << retry;
    }
    void uploadVerdictFromBytes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, verdict);
        // The text path and the bytes path must give the same verdict for every row.
        const UploadVerdict fromText = classifyUploadReply(status, decodeReply(body));
        QCOMPARE(int(fromText), verdict);
        ApiReply reply;
        reply.status = status;
        reply.body = body;
        QCOMPARE(int(classifyUploadReply(reply)), verdict);
        // A reply made as text (an injected upload) still goes by its text.
        QCOMPARE(int(classifyUploadReply(ApiReply{status, decodeReply(body)})), verdict);
    }

    void envelope_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("strict");
        // Only the numeric 0 passes the strict check; the text "0" passes only the lenient one.
        QTest::newRow("number 0") << QByteArray(R"({"code":0})") << true << true;
        QTest::newRow("text 0") << QByteArray(R"({"code":"0"})") << true << false;
        QTest::newRow("refusal") << QByteArray(R"({"code":1})") << false << false;
        QTest::newRow("no code") << QByteArray(R"({"msg":"x"})") << false << false;
        QTest::newRow("not json") << QByteArray("<html>") << false << false;
    }
    void envelope()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, succeeded);
        QFETCH(bool, strict);
        JsonDoc doc;
        doc.parse(QString::fromUtf8(reply));
        QCOMPARE(ReplyEnvelope::succeeded(doc), succeeded);
        QCOMPARE(ReplyEnvelope::succeededStrict(doc), strict);
    }

    // A reply past the limit fails like a broken connection: callers show the network hint.
    void replyLimit_data()
    {
        // 0 restores the default, kReplyBodyMax.
        QTest::addColumn<qint64>("limit"); // 0: the default
        QTest::addColumn<qint64>("filler"); // -1: a body without end
        QTest::addColumn<bool>("taken");
        QTest::newRow("default, endless") << qint64(0) << qint64(-1) << false;
        QTest::newRow("raised, endless") << qint64(32) * 1024 * 1024 << qint64(-1) << false;
        QTest::newRow("lowered, within") << qint64(64 * 1024) << qint64(60 * 1024) << true;
        QTest::newRow("lowered, past") << qint64(64 * 1024) << qint64(64 * 1024) << false;
    }
    void replyLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, filler);
        QFETCH(bool, taken);
        // Every row starts at the default, because the guard of the previous row reset it.
        QCOMPARE(ApiClient::replyLimit(), kReplyBodyMax);
        ApiClient::setReplyLimit(limit);
        // Resets the limit even when the slot fails.
        const auto restore = qScopeGuard([] { ApiClient::setReplyLimit(0); });
        QCOMPARE(ApiClient::replyLimit(), limit > 0 ? limit : kReplyBodyMax);
        TestHttpServer server;
        // A chunked stream of `filler` bytes follows the body prefix; -1 never ends.
        ScriptedReply reply = ScriptedReply::streamed(ScriptedReply::Framing::Chunked, filler);
        reply.body = "{\"code\":0,\"msg\":\""; // the filler is the message
        server.setReply("/api/user/balance", reply);
        const ApiReply answer
            = ApiClient(server.baseUrl(), QStringLiteral("t")).exchange(QStringLiteral("/api/user/balance"), FormBody());
        // Over the limit the text is empty, as on a broken connection.
        QCOMPARE(answer.text.isEmpty(), !taken);
        // Told apart from a lost connection, and never read past the limit.
        QCOMPARE(answer.tooLarge, !taken);
        QVERIFY(answer.body.size() <= ApiClient::replyLimit());
        if (taken)
            QCOMPARE(answer.text.size(), reply.body.size() + filler);
    }

    void stopAbortsAHangingRequest()
    {
        TestHttpServer server;
        // The server accepts the request and never replies.
        server.setReply("/api/user/quma", ScriptedReply::withFault(ScriptedReply::Fault::NeverAnswer));
        std::stop_source stop;
        QElapsedTimer timer;
        timer.start();
        // Waits until the request has arrived, so the stop hits a request that is in flight.
        std::thread stopper([&] {
            server.waitForRequests(1);
            stop.request_stop();
        });
        const QString reply = ApiClient(server.baseUrl(), QStringLiteral("t"))
                                  .post(QStringLiteral("/api/user/quma"), FormBody(), stop.get_token());
        stopper.join();
        // A stopped request reads as empty text.
        QCOMPARE(reply, QString());
        QVERIFY2(timer.elapsed() < 5000, "a stop must not wait for the 15 s time-outs");
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_apiclient.moc"
