/*
 * Drives LoginWindow, the Application start-up and ConfigCentreWindow end to end, against a local
 * TestHttpServer or the SimServer platform emulator. RecordingPrompts stands in for real dialogs
 * and records every prompt. init() gives each test a fresh temporary directory, server and
 * SettingsStore, with the domain and version files already scripted. Tests find widgets by object
 * name, type and click, then poll with QTRY_* for prompts, the loggedIn signal, SessionState or
 * the server's recorded requests. Settings are always flushed and read back from the ini file, so
 * what is checked is what reached disk.
 */
#include "app/Application.h"
#include "ui/LoadingWindow.h"
#include "app/SplashWindow.h"
#include "buyer/UserConsole.h"
#include "merchant/console/MerchantConsole.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "app/LoginWindow.h"
#include "session/ServerAddress.h"
#include "session/SettingsStore.h"
#include "merchant/console/ConfigCentreWindow.h"
#include "platform/SettingsFile.h"
#include "platform/TextCut.h"
#include "platform/UrlEncoding.h"
#include "support/RecordingPrompts.h"
#include "support/TestHttpServer.h"

#include "SimServer.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace vq;
using vq::test::RecordingPrompts;
using vq::test::ScriptedReply;
using vq::test::TestHttpServer;

namespace {

// msg and aqm are spliced in raw, so they must not hold quotes. The rows show msg alone choosing
// the buyer or merchant outcome. With the default aqm "1" no security-code question follows, while
// securityCode() passes "0" to get one.
QByteArray loginReply(const QByteArray &msg, const QByteArray &aqm = "1")
{
    return R"({"code":0,"msg":")" + msg + R"(","data":{"token":"tok123","qj_fy":10,"gg":"hello world","money":12.50,)"
           R"("api":"http://dev","yhgg":"u","shgg":"s","title":"VQ","username":"demo","kefu":"@help",)"
           R"("diqu":"86","invite_link":"http://inv","aqm":")" + aqm + R"("}})";
}

// Returns the first field with that name in a url-encoded body, or an empty string when there is
// none. An absent field and an empty value therefore compare the same.
QString formValue(const QByteArray &body, const QString &name)
{
    for (const auto &pair : formDecode(body))
        if (pair.first == name)
            return pair.second;
    return {};
}

} // namespace

// Returns the first top-level widget of type T that is really shown, checking both the
// hidden-state attribute and isVisible(), or null when there is none; the QTRY loops poll it until
// a window appears or goes.
template <typename T>
T *findTop()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && !t->testAttribute(Qt::WA_WState_Hidden) && t->isVisible())
            return t;
    return nullptr;
}

class TestLoginWindow final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Rebuilt in every init(); tests that need a dead port or the emulator start their own server
    // instead.
    std::unique_ptr<TestHttpServer> m_server;
    // Points at vq.ini inside m_dir and is reset before m_server in cleanup().
    std::unique_ptr<SettingsStore> m_settings;
    // Answers are queued ahead with answerNext and inputNext; each prompt is kept with its kind,
    // title and text for the checks.
    RecordingPrompts m_prompts;

    // The port overload lets a test aim a window at a closed port or at the emulator.
    AppContext context(const QString &port)
    {
        AppContext c;
        c.prompts = &m_prompts;
        c.settings = m_settings.get();
        c.config.host = QStringLiteral("127.0.0.1");
        c.config.port = port;
        return c;
    }
    // The default context aims at this test's TestHttpServer.
    AppContext context() { return context(QString::number(m_server->port())); }

    // The flush comes first so that a separate SettingsFile reads what is on disk, not only what
    // the store holds in memory.
    QString stored(const QString &section, const QString &key)
    {
        m_settings->flush();
        return SettingsFile(m_settings->path()).read(section, key);
    }
    // Returns the whole ini text, or an empty string if the file can't be opened; used to prove a
    // value never appears in it.
    QString rawIni()
    {
        m_settings->flush();
        QFile f(m_settings->path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    // Test mode keeps QStandardPaths away from the user's real locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // resetForTesting is static, so its state outlives a test and is cleared before each one.
        Shutdown::resetForTesting();
        m_dir = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<TestHttpServer>();
        // Every login window fetches /yuming.txt for the site domain, so a reply is always
        // scripted.
        m_server->setReply("/yuming.txt", ScriptedReply::ok("site.example"));
        // The consoles check their version files as they open.
        m_server->setReply("/banben.txt", ScriptedReply::ok("4.0"));
        m_server->setReply("/kashangbanben.txt", ScriptedReply::ok("1.3"));
        // A new store in a new temporary directory, so no setting carries over between tests.
        m_settings = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("vq.ini")));
        // Drops answers and records left from the previous test.
        m_prompts = RecordingPrompts();
    }

    void cleanup()
    {
        // m_dir is left alone here; the next init() replaces it.
        m_settings.reset();
        m_server.reset();
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("kind"); // -1: stays on the login window
        QTest::addColumn<QString>("message");

        // Kinds are stored as int so that -1 can mark the rows that stay on the login window.
        QTest::newRow("buyer") << loginReply("登录成功") << int(LoginOutcome::Kind::Buyer) << QString();
        QTest::newRow("merchant") << loginReply("商户禁止登录") << int(LoginOutcome::Kind::Merchant) << QString();
        QTest::newRow("wrong password") << QByteArray(R"({"code":1,"msg":"密码错误"})") << -1
                                        << QStringLiteral("密码错误");
        // An empty refusal and a non-JSON page both fall back to the same network hint.
        QTest::newRow("empty msg") << QByteArray(R"({"code":1,"msg":""})") << -1
                                   << QStringLiteral("大概是网络波动，请重试！");
        QTest::newRow("html page") << QByteArray("<html>502</html>") << -1
                                   << QStringLiteral("大概是网络波动，请重试！");
        // A refusal of megabytes reaches the message box cut to a few thousand characters.
        QTest::newRow("huge refusal") << QByteArray(R"({"code":1,"msg":")" + QByteArray(3'000'000, 'r') + R"("})")
                                      << -1 << QString(kDisplayTextMax, QLatin1Char('r')) + QChar(0x2026);
    }

    void outcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, kind);
        QFETCH(QString, message);
        // Only the login path is scripted per row; the domain and version files come from init().
        m_server->setReply("/api/user/API_user_Login", ScriptedReply::ok(reply));

        // Heap-allocated because a successful login destroys the window, which the QPointer then
        // shows as null.
        auto *window = new LoginWindow(context());
        QPointer<LoginWindow> guard(window);
        window->show();
        QSignalSpy spy(window, &LoginWindow::loggedIn);
        auto *account = window->findChild<QLineEdit *>(QStringLiteral("编辑框账号"));
        auto *password = window->findChild<QLineEdit *>(QStringLiteral("编辑框密码"));
        auto *button = window->findChild<QPushButton *>(QStringLiteral("提现"));
        auto *progress = window->findChild<QProgressBar *>(QStringLiteral("登录进度条"));
        QVERIFY(account && password && button && progress);
        QCOMPARE(button->text(), QStringLiteral("登录"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);

        // The account holds & and = and the password a space, all of which would break a
        // hand-built form body; the request checks at the end prove each value travels intact.
        QTest::keyClicks(account, QStringLiteral("demo&x=1"));
        QTest::keyClicks(password, QStringLiteral("pa ss"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Checked right after the click: the button is disabled and a LoadingWindow child exists
        // before any reply is handled.
        QVERIFY(!button->isEnabled());
        QVERIFY(window->findChild<LoadingWindow *>());

        if (kind >= 0) {
            // On timeout the recorded information prompts are printed, to show why no loggedIn
            // came.
            QTRY_VERIFY2(spy.count() == 1, qPrintable(m_prompts.texts(QStringLiteral("information")).join(u'|')));
            QCOMPARE(spy.first().first().value<LoginOutcome::Kind>(), LoginOutcome::Kind(kind));
            QTRY_VERIFY(guard.isNull());
            QCOMPARE(SessionState::current().token, QStringLiteral("tok123"));
            // diqu "86" comes out as "+86" and money 12.50 as "12.5", so the session keeps
            // reformatted values, not the raw reply text.
            QCOMPARE(SessionState::current().countryCode, QStringLiteral("+86"));
            QCOMPARE(SessionState::current().balance, QStringLiteral("12.5"));
            // The session keeps the password as typed, not anything from the reply.
            QCOMPARE(SessionState::current().loginPassword, QStringLiteral("pa ss"));
            QCOMPARE(m_prompts.count(QStringLiteral("yesNo")), 0);
        } else {
            // A failure shows exactly one information prompt and resets the window: button
            // enabled, progress at 0, loading window gone.
            QTRY_COMPARE(m_prompts.count(QStringLiteral("information")), 1);
            QCOMPARE(m_prompts.last(QStringLiteral("information")), message);
            QCOMPARE(spy.count(), 0);
            QVERIFY(button->isEnabled());
            QCOMPARE(progress->value(), 0);
            QVERIFY(!window->findChild<LoadingWindow *>());
            // A failed login keeps the window alive, so the test deletes it itself.
            delete window;
        }

        // The typed values travel as their own parameters, whatever they contain. The window's
        // "/yuming.txt" fetch may arrive before or after the login.
        QList<vq::test::RecordedRequest> logins;
        for (const auto &r : m_server->requests())
            if (r.path == QByteArray("/api/user/API_user_Login"))
                logins.append(r);
        QCOMPARE(logins.size(), 1);
        const auto request = logins.first();
        QCOMPARE(formValue(request.body, QStringLiteral("username")), QStringLiteral("demo&x=1"));
        QCOMPARE(formValue(request.body, QStringLiteral("password")), QStringLiteral("pa ss"));
        // Exactly two fields: nothing in the typed text was split out as an extra field such as x.
        QCOMPARE(formDecode(request.body).size(), 2);
    }

    // Starting and dropping a server yields a port with nothing listening; a failed connection
    // must end with the network hint and a fully reset window.
    void unreachableServer()
    {
        quint16 deadPort = 0;
        {
            TestHttpServer gone;
            deadPort = gone.port();
        }
        LoginWindow window(context(QString::number(deadPort)));
        window.show();
        auto *button = window.findChild<QPushButton *>(QStringLiteral("提现"));
        auto *progress = window.findChild<QProgressBar *>(QStringLiteral("登录进度条"));
        QTest::keyClicks(window.findChild<QLineEdit *>(QStringLiteral("编辑框账号")), QStringLiteral("demo"));
        // Enter in the password box: progress 50 first, then the login with the loading window.
        QTest::keyClick(window.findChild<QLineEdit *>(QStringLiteral("编辑框密码")), Qt::Key_Return);
        QVERIFY(!button->isEnabled());
        QTRY_COMPARE(m_prompts.last(QStringLiteral("information")), QStringLiteral("大概是网络波动，请重试！"));
        QVERIFY(button->isEnabled());
        QCOMPARE(progress->value(), 0);
        QVERIFY(!window.findChild<LoadingWindow *>());
    }

    void securityCode_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("yes, code entered") << true << true;
        QTest::newRow("yes, box cancelled") << true << false;
        QTest::newRow("no") << false << true;
    }

    // aqm "0" makes the login ask a yesNo question about setting a security code. loggedIn fires
    // once in every row, whatever the answers.
    void securityCode()
    {
        QFETCH(bool, answerYes);
        QFETCH(bool, accepted);
        m_server->setReply("/api/user/API_user_Login", ScriptedReply::ok(loginReply("登录成功", "0")));
        m_server->setReply("/api/user/aqm_aq", ScriptedReply::ok(R"({"code":0,"msg":"设置成功"})"));
        // Answers are queued before the window exists, because the prompts come during the login
        // flow.
        m_prompts.answerNext(answerYes);
        m_prompts.inputNext(QStringLiteral("8&8"), accepted);

        auto *window = new LoginWindow(context());
        QSignalSpy spy(window, &LoginWindow::loggedIn);
        window->show();
        window->login();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(m_prompts.texts(QStringLiteral("yesNo")), QStringList{QStringLiteral("您的安全码未设置，是否设置？")});

        QList<vq::test::RecordedRequest> codeRequests;
        for (const auto &r : m_server->requests())
            if (r.path == "/api/user/aqm_aq")
                codeRequests << r;
        // Declining skips both the input box and the aqm_aq request.
        if (!answerYes) {
            QCOMPARE(m_prompts.count(QStringLiteral("input")), 0);
            QCOMPARE(codeRequests.size(), 0);
            return;
        }
        // The records run yesNo, input, information, so the input is second to last and the
        // server's msg is last.
        const auto input = m_prompts.records[m_prompts.records.size() - 2];
        QCOMPARE(input.kind, QStringLiteral("input"));
        QCOMPARE(input.title, QStringLiteral("设置您的安全码"));
        QCOMPARE(input.text, QStringLiteral("设置您的安全码"));
        QVERIFY(input.masked);
        QCOMPARE(m_prompts.last(QStringLiteral("information")), QStringLiteral("设置成功"));
        QCOMPARE(codeRequests.size(), 1);
        const QByteArray body = codeRequests.first().body;
        QCOMPARE(formValue(body, QStringLiteral("token")), QStringLiteral("tok123"));
        // A cancelled input still sends the request, only without a key value.
        QCOMPARE(formValue(body, QStringLiteral("key")), accepted ? QStringLiteral("8&8") : QString());
        // sign is ApiClient::signOf of the token.
        QCOMPARE(formValue(body, QStringLiteral("sign")), ApiClient::signOf(QStringLiteral("tok123")));
    }

    // Each keystroke is written to the store at once: stored() after every keyClicks shows the
    // account as it grows. The password is stored under its key, yet the raw ini never holds the
    // typed text.
    void settingsRememberedAndRefilled()
    {
        {
            LoginWindow window(context());
            window.show();
            auto *account = window.findChild<QLineEdit *>(QStringLiteral("编辑框账号"));
            auto *password = window.findChild<QLineEdit *>(QStringLiteral("编辑框密码"));
            QTest::keyClicks(account, QStringLiteral("ab"));
            QCOMPARE(stored(settings::accountSection, settings::loginAccountKey), QStringLiteral("ab"));
            QTest::keyClicks(account, QStringLiteral("c"));
            QCOMPARE(stored(settings::accountSection, settings::loginAccountKey), QStringLiteral("abc"));
            QTest::keyClicks(password, QStringLiteral("s3cret"));
            QCOMPARE(stored(settings::accountSection, settings::loginPasswordKey), QStringLiteral("s3cret"));
            const QString ini = rawIni();
            QVERIFY(ini.contains(QStringLiteral("登录账号")));
            QVERIFY(!ini.contains(QStringLiteral("s3cret")));
            // Whatever the file held, every start defaults the SMS intake to the database.
            QCOMPARE(stored(settings::loginConfigSection, settings::smsUploadModeKey), QStringLiteral("1"));
        }
        // The file is set to "0" between the two windows, to show that the next start writes "1"
        // back.
        SettingsFile(m_settings->path()).write(settings::loginConfigSection, settings::smsUploadModeKey,
                                               QStringLiteral("0"));
        LoginWindow again(context());
        again.show();
        // QTRY allows the refill to happen after show(), not only in the constructor.
        QTRY_COMPARE(again.findChild<QLineEdit *>(QStringLiteral("编辑框账号"))->text(), QStringLiteral("abc"));
        QTRY_COMPARE(again.findChild<QLineEdit *>(QStringLiteral("编辑框密码"))->text(), QStringLiteral("s3cret"));
        QCOMPARE(stored(settings::loginConfigSection, settings::smsUploadModeKey), QStringLiteral("1"));
    }

    // Once the domain has arrived, each labelled link must open that domain plus its own path
    // through the url prompt.
    void webLinks()
    {
        LoginWindow window(context());
        window.show();
        QTRY_VERIFY(!window.siteDomainPending());
        QCOMPARE(ServerAddress::siteDomain(), QStringLiteral("site.example"));
        const QList<QPair<QString, QString>> links = {
            {QStringLiteral("标签4"), QStringLiteral("http://site.example/sy/gg")},
            {QStringLiteral("标签3"), QStringLiteral("http://site.example/sy")},
            {QStringLiteral("标签1"), QStringLiteral("http://site.example/user")},
        };
        for (const auto &link : links) {
            auto *label = window.findChild<QWidget *>(link.first);
            QVERIFY2(label, qPrintable(link.first));
            QTest::mouseClick(label, Qt::LeftButton);
            QCOMPARE(m_prompts.last(QStringLiteral("url")), link.second);
        }
    }

    // A link clicked before "/yuming.txt" has arrived waits for it; an answer that is not
    // 2xx is no domain, opens nothing, and the next click asks the server again.
    void webLinksWaitForTheDomain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("opened");
        const QStringList none;
        QTest::newRow("domain arrives") << 200 << QStringList{QStringLiteral("http://site.example/sy")};
        QTest::newRow("not found") << 404 << none;
        QTest::newRow("server error") << 500 << none;
        QTest::newRow("redirect") << 302 << none;
    }
    void webLinksWaitForTheDomain()
    {
        QFETCH(int, status);
        QFETCH(QStringList, opened);
        // The semaphore holds the /yuming.txt reply inside the handler until the test releases it.
        // This is what catches the window with the domain still pending.
        QSemaphore gate;
        // Atomic because the blocked handler runs off the test thread and reads it while the test
        // later sets it to 200.
        std::atomic<int> answer = status;
        m_server->setHandler([&gate, &answer](const vq::test::RecordedRequest &request) {
            // Every path other than /yuming.txt answers 404.
            ScriptedReply reply = ScriptedReply::ok("not found");
            reply.status = 404;
            if (request.path == "/yuming.txt") {
                gate.acquire(); // the file is "on its way" until the test lets it go
                reply.status = answer;
                reply.body = answer == 200 ? QByteArray("site.example") : QByteArray("<html>error</html>");
            }
            return reply;
        });
        // On any exit, a failed check included, the gate is flooded so a blocked handler can
        // return. The handler is also removed before cleanup() destroys the server.
        const auto open = qScopeGuard([this, &gate] {
            gate.release(100);
            m_server->setHandler({});
        });

        LoginWindow window(context());
        window.show();
        // The domain is still pending here, because the gate holds its reply.
        QVERIFY(m_server->waitForRequests(1));
        QVERIFY(window.siteDomainPending());
        auto *siteLink = window.findChild<QWidget *>(QStringLiteral("标签3"));
        QTest::mouseClick(siteLink, Qt::LeftButton);
        // A click while the domain is pending opens nothing yet.
        QCOMPARE(m_prompts.count(QStringLiteral("url")), 0);

        gate.release();
        QTRY_VERIFY(!window.siteDomainPending());
        // After a 200 the click made while waiting is carried out; after any other status nothing
        // is opened.
        QCOMPARE(m_prompts.texts(QStringLiteral("url")), opened);
        if (!opened.isEmpty())
            return;
        // A failed answer leaves the domain empty.
        QCOMPARE(ServerAddress::siteDomain(), QString());

        // The gate is released first so the retry is answered with 200 at once; the click itself
        // starts the new fetch, shown by the pending flag.
        answer = 200;
        gate.release();
        QTest::mouseClick(siteLink, Qt::LeftButton);
        QVERIFY(window.siteDomainPending());
        QTRY_COMPARE(m_prompts.texts(QStringLiteral("url")), QStringList{QStringLiteral("http://site.example/sy")});
        // Two requests in all: the failed fetch and the retry.
        QCOMPARE(m_server->requests().size(), 2);
    }

    // A reply that never ends is dropped at the cap, and the login says so: no network glitch.
    void endlessReplySaysItIsTooLarge()
    {
        m_server->setReply("/api/user/API_user_Login", ScriptedReply::streamed(ScriptedReply::Framing::Chunked, -1));
        LoginWindow window(context());
        window.show();
        window.login();
        // The too-large text replaces the network hint, and the button is usable again.
        QTRY_COMPARE(m_prompts.last(QStringLiteral("information")), replyTooLargeText());
        QVERIFY(replyTooLargeText().contains(QStringLiteral("服务器的回复过大(超过16 MB)")));
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("提现"))->isEnabled());
    }

    // Application turns platformReplyMiB into the process-wide ApiClient limit in bytes: 2 gives 2
    // * 1024 * 1024 = 2097152. The guard sets it back with 0 so later tests don't inherit it.
    void applicationAppliesTheReplyLimit()
    {
        AppContext c = context();
        c.config.platformReplyMiB = 2;
        const auto restore = qScopeGuard([] { ApiClient::setReplyLimit(0); });
        Application app(c.config, &m_prompts, m_dir->filePath(QStringLiteral("app.ini")));
        QCOMPARE(ApiClient::replyLimit(), qint64(2) * 1024 * 1024);
    }

    // From splash to console through the real application object, and out again.
    void applicationOpensTheConsole_data()
    {
        QTest::addColumn<QByteArray>("msg");
        QTest::addColumn<QString>("caption");
        QTest::newRow("buyer") << QByteArray("登录成功") << QStringLiteral("VQ-用户端");
        QTest::newRow("merchant") << QByteArray("商户禁止登录") << QStringLiteral("VQ商户端");
    }
    void applicationOpensTheConsole()
    {
        QFETCH(QByteArray, msg);
        QFETCH(QString, caption);
        m_server->setReply("/api/user/API_user_Login", ScriptedReply::ok(loginReply(msg)));
        // A ManualClock holds the splash until the test advances it by SplashWindow::kDelayMs, so
        // the login window can't appear early.
        ManualClock clock;
        Clock::setInstance(&clock);
        Application app(context().config, &m_prompts, m_dir->filePath(QStringLiteral("app.ini")));
        app.start();
        QVERIFY(findTop<SplashWindow>());
        QVERIFY(!findTop<LoginWindow>());
        clock.advance(SplashWindow::kDelayMs);
        QTRY_VERIFY(findTop<LoginWindow>());
        // The real clock is restored once the login window is up, before the network login runs.
        Clock::setInstance(nullptr);
        auto *login = findTop<LoginWindow>();
        QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("编辑框账号")), QStringLiteral("demo"));
        QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("提现")), Qt::LeftButton);
        // Either console is accepted while waiting; its title then tells which one opened.
        QTRY_VERIFY(findTop<UserConsole>() || findTop<MerchantConsole>());
        QMainWindow *console = findTop<UserConsole>();
        if (!console)
            console = findTop<MerchantConsole>();
        QCOMPARE(console->windowTitle(), caption);
        QTRY_VERIFY(!findTop<LoginWindow>());
        QPointer<QMainWindow> guard(console);
        // Closing the console also deletes it, as the null guard shows.
        console->close();
        QTRY_VERIFY(guard.isNull());
    }

    // The same window against the platform emulator and its demo accounts.
    void againstTheEmulator_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("buyer") << QStringLiteral("demo") << QStringLiteral("demo123") << int(LoginOutcome::Kind::Buyer)
                               << QString();
        QTest::newRow("merchant") << QStringLiteral("shop") << QStringLiteral("shop123")
                                  << int(LoginOutcome::Kind::Merchant) << QString();
        QTest::newRow("wrong password") << QStringLiteral("demo") << QStringLiteral("nope") << -1 << QString();
        QTest::newRow("unknown account") << QStringLiteral("nobody") << QStringLiteral("x") << -1 << QString();
    }
    // The emulator is seeded with demo accounts, and the login is started by Enter in the password
    // box.
    void againstTheEmulator()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(int, kind);
        sim::SimOptions options;
        options.seedDemo = true;
        sim::SimServer platform(options);
        QVERIFY(platform.start());
        auto *window = new LoginWindow(context(QString::number(platform.port())));
        QSignalSpy spy(window, &LoginWindow::loggedIn);
        window->show();
        QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("编辑框账号")), account);
        QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("编辑框密码")), password);
        QTest::keyClick(window->findChild<QLineEdit *>(QStringLiteral("编辑框密码")), Qt::Key_Return);
        if (kind >= 0) {
            QTRY_COMPARE(spy.count(), 1);
            QCOMPARE(spy.first().first().value<LoginOutcome::Kind>(), LoginOutcome::Kind(kind));
            QCOMPARE(SessionState::current().userName, account);
            QVERIFY(!SessionState::current().token.isEmpty());
            // The emulator's journal records exactly one login request.
            QCOMPARE(platform.journal().entriesFor("/api/user/API_user_Login").size(), 1);
        } else {
            QTRY_COMPARE(m_prompts.count(QStringLiteral("information")), 1);
            // The platform's own refusal text, whatever it is, never the network hint.
            QVERIFY(!m_prompts.last(QStringLiteral("information")).isEmpty());
            QVERIFY(m_prompts.last(QStringLiteral("information")) != QStringLiteral("大概是网络波动，请重试！"));
            QCOMPARE(spy.count(), 0);
            // A failed login keeps the window, so it is deleted here.
            delete window;
        }
    }

    void configCentreShowsTheStoredItem_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("index");
        QTest::newRow("0") << QStringLiteral("0") << 0;
        QTest::newRow("1") << QStringLiteral("1") << 1;
        // The combo shows what the intake will do: any other number reads the database.
        QTest::newRow("past the last item") << QStringLiteral("2") << 1;
        QTest::newRow("negative") << QStringLiteral("-1") << 1;
        // Text that is not a number, and an empty value, fall back to item 0.
        QTest::newRow("not a number") << QStringLiteral("abc") << 0;
        // Spaces around a number are ignored.
        QTest::newRow("spaces around") << QStringLiteral(" 1 ") << 1;
        QTest::newRow("empty") << QString() << 0;
    }
    void configCentreShowsTheStoredItem()
    {
        QFETCH(QString, value);
        QFETCH(int, index);
        SettingsFile(m_settings->path()).write(settings::loginConfigSection, settings::smsUploadModeKey, value);
        ConfigCentreWindow centre(context());
        auto *combo = centre.findChild<QComboBox *>(QStringLiteral("短信方式"));
        QVERIFY(combo);
        // The combo turns enabled only after the stored value is loaded, hence QTRY before the
        // index is read.
        QTRY_VERIFY(combo->isEnabled());
        QCOMPARE(combo->currentIndex(), index);
        // Showing the stored choice writes nothing back.
        QCOMPARE(stored(settings::loginConfigSection, settings::smsUploadModeKey), value);
    }

    // The combo starts on the stored "0", and each later change is written to the store at once as
    // the item index.
    void configCentre()
    {
        SettingsFile(m_settings->path()).write(settings::loginConfigSection, settings::smsUploadModeKey,
                                               QStringLiteral("0"));
        ConfigCentreWindow centre(context());
        QCOMPARE(centre.windowTitle(), QStringLiteral("配置中心"));
        auto *combo = centre.findChild<QComboBox *>(QStringLiteral("短信方式"));
        QVERIFY(combo);
        QCOMPARE(combo->itemText(0), QStringLiteral("SOCKET检测"));
        QCOMPARE(combo->itemText(1), QStringLiteral("本地数据库检测"));
        QTRY_VERIFY(combo->isEnabled());
        QCOMPARE(combo->currentIndex(), 0);
        combo->setCurrentIndex(1);
        QCOMPARE(stored(settings::loginConfigSection, settings::smsUploadModeKey), QStringLiteral("1"));
        combo->setCurrentIndex(0);
        QCOMPARE(stored(settings::loginConfigSection, settings::smsUploadModeKey), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"
