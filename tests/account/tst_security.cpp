// The security centre of both consoles against the emulator: password, withdrawal account
// and (merchant) security code changes through their menu entries, what reaches the
// platform, what the session keeps, and that secrets stay out of logs and vq.ini.
#include "account/security/SecurityCentre.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "buyer/BuyerFixture.h"
#include "buyer/UserConsole.h"
#include "merchant/console/ConsoleTestWorld.h"
#include "merchant/console/MerchantConsole.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "platform/UrlEncoding.h"
#include "platform/os/ProgramLocator.h"
#include "ui/QtPrompts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace vq;
using namespace vq::test;

namespace {

// Shared by recordMessage and verifyNowhere. The mutex guards the list because Qt may call the
// message handler from any thread that logs.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previous = nullptr;

// Installed once in initTestCase, so every message of the run is kept in g_log. Each message is
// then passed to the handler it replaced, so the usual test output still appears.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.append(text);
    }
    if (g_previous)
        g_previous(type, context, text);
}

// No modem-pool program runs: the merchant console only does its platform business.
class NoPrograms final : public ProgramLocator
{
public:
    // No process, image path or window is ever reported, so the merchant console finds nothing to
    // manage besides the platform.
    QList<Process> processes() const override { return {}; }
    QString imagePath(qint64) const override { return {}; }
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }
};

// Only actions whose parent is a QMenu count, so an action with the same text elsewhere in the
// window is skipped. An unknown text ends the whole run through qFatal, so callers never
// dereference a null result.
QAction *menuAction(QWidget *window, const QString &text)
{
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->text() == text && qobject_cast<QMenu *>(action->parent()))
            return action;
    }
    qFatal("no menu item %s", qPrintable(text));
    return nullptr;
}

// Builds the expected lists from UTF-8 literals. The Chinese menu texts and form names then
// compare equal to the QString values the consoles hold.
QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Keeps the field names in the order the form was decoded. This lets a test check both which
// fields were posted and their order.
QStringList names(const FormFields &form)
{
    QStringList list;
    for (const auto &[name, value] : form)
        list.append(name);
    return list;
}

} // namespace

// Each test runs on one side at a time. open() fills either the buyer members or the merchant
// ones, and cleanup() tears down whichever exists, so the accessors below all branch on
// m_merchant.
class TestSecurity final : public QObject
{
    Q_OBJECT

    // Buyer side.
    std::unique_ptr<BuyerFixture> m_buyer;
    // Holds the buyer's vq.ini, so each buyer test starts from a fresh settings file that
    // verifyNowhere can read back.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
    // The consoles are held through QPointer, so a deleted console reads as null rather than
    // dangling.
    QPointer<UserConsole> m_userConsole;
    // Merchant side.
    std::unique_ptr<PlatformWorld> m_world;
    QPointer<MerchantConsole> m_merchantConsole;

    // Set by open() before anything else, because every accessor and helper picks its side from
    // it.
    bool m_merchant = false;

    QMainWindow *window() const
    {
        // The static_cast gives both branches of the conditional the common QMainWindow type;
        // without it the two console pointer types would not combine.
        return m_merchant ? static_cast<QMainWindow *>(m_merchantConsole.data()) : m_userConsole.data();
    }
    sim::SimServer &sim() { return m_merchant ? m_world->platform() : m_buyer->sim(); }
    RecordingPrompts &prompts() { return m_merchant ? m_world->prompts() : m_buyer->prompts(); }
    QString user() const { return m_merchant ? QStringLiteral("shop") : QStringLiteral("demo"); }
    // The password each simulated account starts with. Tests compare the session against it after
    // a refused change and try it at login after a good one.
    QString oldPassword() const { return m_merchant ? QStringLiteral("shop123") : QStringLiteral("demo123"); }
    QString payoutItem() const
    {
        return m_merchant ? QStringLiteral("修改提现卡号") : QStringLiteral("修改提现地址");
    }
    QString iniPath() const
    {
        // Merchant settings live in the world's own folder. Buyer settings live in the temporary
        // dir that open() gave to the SettingsStore.
        return m_merchant ? m_world->path(QStringLiteral("vq.ini"))
                          : m_dir->filePath(QStringLiteral("vq.ini"));
    }
    SecurityCentre *centre() const
    {
        // Looked up by object name on each call, so no pointer to the console's centre is kept
        // past the console's life.
        return window()->findChild<SecurityCentre *>(QStringLiteral("安全中心"));
    }

    void open(const QString &side)
    {
        // Any side other than "merchant" opens the buyer console.
        m_merchant = side == QLatin1String("merchant");
        if (m_merchant) {
            m_world = std::make_unique<PlatformWorld>();
            QVERIFY(m_world->start());
            MerchantConsoleOptions options;
            options.locator = std::make_shared<NoPrograms>();
            m_merchantConsole = new MerchantConsole(m_world->context(), std::move(options));
            // The spy is made before show(), so the signal cannot fire unseen. The wait lets
            // start-up traffic finish before the journal is cleared.
            QSignalSpy checked(m_merchantConsole.data(), &MerchantConsole::versionChecked);
            m_merchantConsole->show();
            QVERIFY(checked.wait(5000));
        } else {
            m_buyer = std::make_unique<BuyerFixture>();
            QVERIFY(m_buyer->start());
            m_dir = std::make_unique<QTemporaryDir>();
            m_settings = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("vq.ini")));
            // The lambda replaces the context's settings with the temporary store, so the buyer's
            // vq.ini lands where iniPath() and verifyNowhere look.
            m_userConsole
                = m_buyer->openConsole(true, [this](AppContext &c) { c.settings = m_settings.get(); });
            QVERIFY(m_userConsole);
            m_userConsole->hideAnnouncement();
        }
        QVERIFY(centre());
        // Clearing the journal and the prompt records after start-up means each test sees only the
        // requests and boxes its own actions cause. That is why counts such as one form or one
        // information box hold.
        sim().control().clearJournal();
        prompts().clear();
    }

    QList<FormFields> aqForms()
    {
        QList<FormFields> list;
        // Every request posted to the profile endpoint, decoded back to its fields, in journal
        // order.
        for (const sim::SimRequest &request : sim().journal().entriesFor("/api/user/aq"))
            list.append(formDecode(request.content));
        return list;
    }

    // Triggers a menu entry and waits until its answer has been shown.
    bool change(const QString &item)
    {
        // The spy exists before the trigger, so an answer shown during trigger() is still counted.
        // The result is false when nothing finishes within five seconds.
        QSignalSpy finished(centre(), &SecurityCentre::finished);
        menuAction(window(), item)->trigger();
        return finished.wait(5000);
    }

    QString stored(const char *column)
    {
        // The column name is spliced into the SQL text, while the username goes in as a bound
        // value. Callers pass only fixed column names.
        const QString sql
            = QStringLiteral("SELECT %1 FROM accounts WHERE username = ?").arg(QLatin1String(column));
        return sim().store().scalar(sql.toUtf8().constData(), {user()}).toString();
    }

    // Neither a log line, the merchant log box nor vq.ini holds any of these texts.
    void verifyNowhere(const QStringList &secrets)
    {
        // Flushed first so the file on disk reflects what the session has written. When no file
        // exists, ini stays empty and that part of the check passes.
        if (m_merchant)
            m_world->context().settings->flush();
        else
            m_settings->flush();
        QByteArray ini;
        QFile file(iniPath());
        if (file.open(QIODevice::ReadOnly))
            ini = file.readAll();
        const QString logBox = m_merchant ? m_merchantConsole->pipeline().log().text() : QString();
        // Held for the whole scan of g_log, since recordMessage may append from another thread.
        QMutexLocker lock(&g_logMutex);
        for (const QString &secret : secrets) {
            QVERIFY(!ini.contains(secret.toUtf8()));
            QVERIFY(!logBox.contains(secret));
            // QVERIFY2 prints the offending line, so a failure shows where the text appeared.
            for (const QString &line : std::as_const(g_log))
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    // Shared data function: every test that uses it runs twice, once per console.
    static void addSides()
    {
        QTest::addColumn<QString>("side");
        QTest::newRow("buyer") << QStringLiteral("buyer");
        QTest::newRow("merchant") << QStringLiteral("merchant");
    }

private slots:
    // The previous handler is kept so recordMessage can forward to it.
    void initTestCase() { g_previous = qInstallMessageHandler(recordMessage); }

    void cleanup()
    {
        // Closing the merchant console is expected to destroy it. QTRY_VERIFY waits until the
        // QPointer reads null, before the world the console was built from is reset.
        if (m_merchantConsole) {
            m_merchantConsole->close();
            QTRY_VERIFY(m_merchantConsole.isNull());
        }
        m_world.reset();
        // The buyer fixture is stopped and released before the settings store and its folder go.
        if (m_buyer)
            m_buyer->stop();
        m_buyer.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void menuEntries_data() { addSides(); }
    void menuEntries()
    {
        QFETCH(QString, side);
        open(side);
        // The merchant shows three entries, the buyer two. The merchant menu also holds name and
        // contact entries that must exist but stay hidden; menuAction would end the run if they
        // were missing.
        const QStringList visible = m_merchant ? strings({"修改密码", "修改安全码", "修改提现卡号"})
                                               : strings({"修改密码", "修改提现地址"});
        for (const QString &item : visible)
            QVERIFY(menuAction(window(), item)->isVisible());
        // The menu is reached through the password action's parent. Its title differs by side, and
        // the merchant title is padded with two spaces on each side.
        auto *menu = qobject_cast<QMenu *>(menuAction(window(), QStringLiteral("修改密码"))->parent());
        QCOMPARE(menu->title(), m_merchant ? QStringLiteral("  安全设置  ") : QStringLiteral("安全中心"));
        if (m_merchant) {
            QVERIFY(!menuAction(window(), QStringLiteral("修改提现姓名"))->isVisible());
            QVERIFY(!menuAction(window(), QStringLiteral("修改联系方式"))->isVisible());
        }
    }

    // The new password: masked box, accepted by the platform, kept by the session; the old
    // password no longer logs in, the new one does. "&" and "=" stay inside the value.
    void passwordChangeTakesEffect_data() { addSides(); }
    void passwordChangeTakesEffect()
    {
        QFETCH(QString, side);
        open(side);
        // Holds "&" and "=", which would split the form value if it were not encoded. The decoded
        // "mima" field must come back whole.
        const QString newPassword = QStringLiteral("N3w&pass=wd");
        prompts().inputNext(newPassword);
        QVERIFY(change(QStringLiteral("修改密码")));
        // The first record is the input box the entry opened. It must be masked for a password;
        // the payout account box below must not be.
        QCOMPARE(prompts().records.first().kind, QStringLiteral("input"));
        QCOMPARE(prompts().records.first().text, SecurityCentre::kChangePrompt);
        QVERIFY(prompts().records.first().masked);
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("修改成功"));
        QCOMPARE(SessionState::current().loginPassword, newPassword);

        const QList<FormFields> forms = aqForms();
        QCOMPARE(forms.size(), 1);
        // All six fields are sent even for a password change. The unrelated ones go empty, in a
        // fixed order.
        QCOMPARE(names(forms.first()), strings({"token", "mima", "kahao", "lxfs", "xingming", "sign"}));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("mima")), newPassword);
        for (const char *empty : {"kahao", "lxfs", "xingming"})
            QCOMPARE(BuyerFixture::field(forms.first(), QString::fromLatin1(empty)), QString());

        const QString base = ServerAddress::baseUrl();
        // Fresh logins against the platform prove the change reached it, not only the session. The
        // old password is refused, and the new one yields that side's login kind.
        QCOMPARE(LoginFlow::login(base, user(), oldPassword()).kind, LoginOutcome::Kind::Refused);
        QCOMPARE(LoginFlow::login(base, user(), newPassword).kind,
            m_merchant ? LoginOutcome::Kind::Merchant : LoginOutcome::Kind::Buyer);
        // The action is usable again.
        QVERIFY(menuAction(window(), QStringLiteral("修改密码"))->isEnabled());
        // The session now holds the new password, so it must not have reached any log line, the
        // log box or vq.ini.
        verifyNowhere({newPassword});
    }

    // A refused password change shows the platform's "data" and leaves the session alone.
    void refusedPasswordKeepsSession_data() { addSides(); }
    void refusedPasswordKeepsSession()
    {
        QFETCH(QString, side);
        open(side);
        // The platform turns "abc" down, and its text is shown unchanged.
        prompts().inputNext(QStringLiteral("abc"));
        QVERIFY(change(QStringLiteral("修改密码")));
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("密码至少6位"));
        QCOMPARE(SessionState::current().loginPassword, oldPassword());
        // The old password still logs in, so the platform kept it too.
        QVERIFY(LoginFlow::login(ServerAddress::baseUrl(), user(), oldPassword()).kind
            != LoginOutcome::Kind::Refused);
    }

    // The withdrawal account: a plain box, "kahao" filled and the rest empty, in order.
    void payoutAccountChange_data() { addSides(); }
    void payoutAccountChange()
    {
        QFETCH(QString, side);
        open(side);
        const QString account = m_merchant ? QStringLiteral("6222021234567890123")
                                           : QStringLiteral("TQn9Y2khEsLJW1ChVWFMSMeRDow5KcbLSE");
        // Checked first, so the later equality proves that this change wrote the value.
        QVERIFY(stored("payout_account") != account);
        prompts().inputNext(account);
        QVERIFY(change(payoutItem()));
        QCOMPARE(prompts().records.first().title, payoutItem());
        QCOMPARE(prompts().records.first().text, SecurityCentre::kChangePrompt);
        // Unlike the password box, the account is typed in clear.
        QVERIFY(!prompts().records.first().masked);
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("修改成功"));
        QCOMPARE(stored("payout_account"), account);
        const QList<FormFields> forms = aqForms();
        QCOMPARE(forms.size(), 1);
        QCOMPARE(names(forms.first()), strings({"token", "mima", "kahao", "lxfs", "xingming", "sign"}));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("mima")), QString());
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("kahao")), account);
        // A payout change leaves the session password untouched.
        QCOMPARE(SessionState::current().loginPassword, oldPassword());
    }

    // Merchant: old code, then the new one, both masked; the platform checks the old one.
    void securityCodeChange()
    {
        open(QStringLiteral("merchant"));
        // Two answers are queued in the order the boxes open: the old code first, then the new
        // one.
        prompts().inputNext(QStringLiteral("1234"));
        prompts().inputNext(QStringLiteral("5678"));
        QVERIFY(change(QStringLiteral("修改安全码")));
        QCOMPARE(prompts().count(QStringLiteral("input")), 2);
        QCOMPARE(prompts().records.at(0).title, SecurityCentre::kOldCodePrompt);
        QCOMPARE(prompts().records.at(0).text, SecurityCentre::kOldCodePrompt);
        QVERIFY(prompts().records.at(0).masked);
        QCOMPARE(prompts().records.at(1).text, SecurityCentre::kChangePrompt);
        QVERIFY(prompts().records.at(1).masked);
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("安全码修改成功"));
        QList<FormFields> forms = aqForms();
        QCOMPARE(forms.size(), 1);
        // The security code form has its own field set, without the profile fields the other
        // entries send.
        QCOMPARE(names(forms.first()), strings({"token", "qanquanma", "anquanma", "sign"}));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("qanquanma")), QStringLiteral("1234"));
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("anquanma")), QStringLiteral("5678"));

        // The old code no longer counts: the platform's refusal is shown as it says it.
        prompts().inputNext(QStringLiteral("1234"));
        prompts().inputNext(QStringLiteral("9999"));
        QVERIFY(change(QStringLiteral("修改安全码")));
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("旧安全码错误"));
        prompts().inputNext(QStringLiteral("5678"));
        prompts().inputNext(QStringLiteral("9999"));
        QVERIFY(change(QStringLiteral("修改安全码")));
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("安全码修改成功"));
        // Both codes the platform accepted must appear in no log line, the merchant log box or
        // vq.ini.
        verifyNowhere({QStringLiteral("5678"), QStringLiteral("9999")});
    }

    // Cancel in any of the boxes ends the change with nothing sent.
    void cancelSendsNothing_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("okBefore"); // boxes answered OK before the one cancelled
        QTest::newRow("buyer password") << QStringLiteral("buyer") << QStringLiteral("修改密码") << 0;
        QTest::newRow("buyer address") << QStringLiteral("buyer") << QStringLiteral("修改提现地址") << 0;
        QTest::newRow("merchant password") << QStringLiteral("merchant") << QStringLiteral("修改密码") << 0;
        QTest::newRow("merchant card") << QStringLiteral("merchant") << QStringLiteral("修改提现卡号") << 0;
        QTest::newRow("merchant old code") << QStringLiteral("merchant") << QStringLiteral("修改安全码") << 0;
        // One OK for the old-code box, then Cancel in the new-code box.
        QTest::newRow("merchant new code") << QStringLiteral("merchant") << QStringLiteral("修改安全码") << 1;
    }
    void cancelSendsNothing()
    {
        QFETCH(QString, side);
        QFETCH(QString, item);
        QFETCH(int, okBefore);
        open(side);
        for (int i = 0; i < okBefore; ++i)
            prompts().inputNext(QStringLiteral("1234"));
        // The false makes this answer a Cancel, although text was typed.
        prompts().inputNext(QStringLiteral("typed then cancelled"), false);
        // This spy is made before the cancelled trigger. Because change() below uses its own spy,
        // a count of one here means the cancel itself emitted no finished.
        QSignalSpy finished(centre(), &SecurityCentre::finished);
        QAction *action = menuAction(window(), item);
        action->trigger();
        // Exactly okBefore + 1 boxes opened, for example 2 for the merchant's new code, so the
        // cancel stopped any further box.
        QCOMPARE(prompts().count(QStringLiteral("input")), okBefore + 1);
        QVERIFY(action->isEnabled());
        // A change made afterwards is the only request the platform sees.
        prompts().inputNext(QStringLiteral("ADDRESS-AFTER-CANCEL"));
        // On the buyer side this is the address entry and on the merchant side the card entry;
        // both post "kahao".
        QVERIFY(change(payoutItem()));
        QCOMPARE(finished.count(), 1);
        const QList<FormFields> forms = aqForms();
        QCOMPARE(forms.size(), 1);
        QCOMPARE(BuyerFixture::field(forms.first(), QStringLiteral("kahao")),
            QStringLiteral("ADDRESS-AFTER-CANCEL"));
        // The single information box is the later change's answer, so the cancel showed none.
        QCOMPARE(prompts().count(QStringLiteral("information")), 1);
    }

    // The entry stays disabled until its answer is shown: a second click posts nothing.
    void secondClickPostsOnce_data()
    {
        QTest::addColumn<QString>("side");
        QTest::addColumn<QString>("item");
        QTest::newRow("buyer password") << QStringLiteral("buyer") << QStringLiteral("修改密码");
        QTest::newRow("buyer address") << QStringLiteral("buyer") << QStringLiteral("修改提现地址");
        QTest::newRow("merchant card") << QStringLiteral("merchant") << QStringLiteral("修改提现卡号");
        QTest::newRow("merchant code") << QStringLiteral("merchant") << QStringLiteral("修改安全码");
    }
    void secondClickPostsOnce()
    {
        QFETCH(QString, side);
        QFETCH(QString, item);
        open(side);
        // Holds the reply back, so the change is still pending while the second click and the
        // direct calls are made.
        sim().control().setFault("/api/user/aq", {sim::FaultKind::Delay, 200, 1});
        // Four answers, more than any entry asks for. A second run that did open boxes would find
        // answers and raise the input count.
        for (int i = 0; i < 4; ++i)
            prompts().inputNext(QStringLiteral("1234abcd"));
        QSignalSpy finished(centre(), &SecurityCentre::finished);
        QAction *action = menuAction(window(), item);
        action->trigger();
        // The entry is disabled as soon as its change starts, before the reply arrives.
        QVERIFY(!action->isEnabled());
        const int boxes = prompts().count(QStringLiteral("input"));
        action->trigger();
        // While a change is pending, each direct call given the busy action returns false,
        // whichever entry it belongs to.
        QVERIFY(!centre()->changePassword(action));
        QVERIFY(!centre()->changePayoutAccount(action));
        QVERIFY(!centre()->changeSecurityCode(action));
        // No new box came from the second trigger or from the direct calls.
        QCOMPARE(prompts().count(QStringLiteral("input")), boxes);
        QVERIFY(finished.wait(5000));
        QVERIFY(action->isEnabled());
        // After the delayed reply there is one form and one answer, and the entry is enabled
        // again.
        QCOMPARE(aqForms().size(), 1);
        QCOMPARE(prompts().count(QStringLiteral("information")), 1);
    }

    // A profile change shows "data" (not "msg"); the session takes the password only when
    // "code" reads "0"; no reply shows the network hint.
    void profileReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("fault"); // -1: the canned reply
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("kept");
        // When both are present, "data" is shown rather than "msg".
        QTest::newRow("data and msg")
            << QByteArray(R"({"code":0,"msg":"M","data":"D"})") << -1 << QStringLiteral("D") << true;
        // A textual "0" counts as success, the same as the number 0.
        QTest::newRow("code as text")
            << QByteArray(R"({"code":"0","msg":"M","data":"ok"})") << -1 << QStringLiteral("ok") << true;
        // A refusal without "data" does not show "msg"; it falls back to the network hint.
        QTest::newRow("refused, msg only")
            << QByteArray(R"({"code":1,"msg":"M"})") << -1 << QString::fromUtf8(kNetworkHint) << false;
        QTest::newRow("refused with data") << QByteArray(R"({"code":1,"msg":"M","data":"密码太简单"})") << -1
                                           << QStringLiteral("密码太简单") << false;
        // The reply column is unused on fault rows. The fault kind travels as an int and is
        // converted back in the test.
        QTest::newRow("no reply") << QByteArray() << int(sim::FaultKind::Close)
                                  << QString::fromUtf8(kNetworkHint) << false;
        QTest::newRow("not json") << QByteArray() << int(sim::FaultKind::NotJson)
                                  << QString::fromUtf8(kNetworkHint) << false;
    }
    void profileReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, fault);
        QFETCH(QString, shown);
        QFETCH(bool, kept);
        open(QStringLiteral("buyer"));
        // A canned reply answers the next request; otherwise the fault is set on the endpoint.
        if (fault < 0)
            sim().control().setNextReply("/api/user/aq", sim::SimReply::json(reply));
        else
            sim().control().setFault("/api/user/aq", {sim::FaultKind(fault), 0, 1});
        prompts().inputNext(QStringLiteral("another-pass-1"));
        QVERIFY(change(QStringLiteral("修改密码")));
        QCOMPARE(prompts().last(QStringLiteral("information")), shown);
        // "demo123" is the buyer's starting password, which stays in the session whenever the
        // change is not taken.
        QCOMPARE(SessionState::current().loginPassword,
            kept ? QStringLiteral("another-pass-1") : QStringLiteral("demo123"));
    }

    // Pictures of the input boxes and answers of both consoles, with the real Qt boxes, for
    // a person to look at. Runs only when VQ_SCREENSHOT_DIR names a folder.
    void screenshots_data() { addSides(); }
    void screenshots()
    {
        QFETCH(QString, side);
        const QString dir = qEnvironmentVariable("VQ_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VQ_SCREENSHOT_DIR is not set");
        open(side);
        window()->resize(m_merchant ? 891 : 844, m_merchant ? 600 : 550);
        auto *qtPrompts = new QtPrompts(window());
        // A second centre that uses the real Qt prompts, parented to the window; the console's own
        // centre keeps its recording prompts.
        auto *shotCentre = new SecurityCentre(window(), qtPrompts, window());
        int shot = 0;
        bool done = false;
        // Each modal box is filled, photographed with the console behind it, then closed.
        std::function<void()> step = [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal) {
                if (!done)
                    QTimer::singleShot(50, step);
                return;
            }
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                // The merchant's first box gets the old code "1234" and the next gets "5678",
                // chosen by the shot count; the buyer's box gets a password.
                input->setTextValue(m_merchant ? (shot == 0 ? QStringLiteral("1234") : QStringLiteral("5678"))
                                               : QStringLiteral("Newpass2026"));
                // The line edit is set as well, so the picture shows the typed text.
                if (auto *edit = input->findChild<QLineEdit *>())
                    edit->setText(input->textValue());
            }
            // Gives the box time to paint before the grab.
            QTest::qWait(100);
            const QString name = QStringLiteral("security-%1-%2.png").arg(side).arg(++shot);
            const QRect area = window()->frameGeometry();
            // Grabs the screen area of the console's frame, so the picture shows the box in front
            // of the window.
            QPixmap picture
                = window()->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
            // When the screen grab is null or under 10 pixels wide, only the box itself is
            // captured.
            if (picture.isNull() || picture.size().width() < 10)
                picture = modal->grab();
            picture.save(QDir(dir).filePath(name));
            if (auto *input = qobject_cast<QInputDialog *>(modal))
                input->accept();
            else if (auto *box = qobject_cast<QMessageBox *>(modal))
                box->accept();
            // Looks for the next box, which is the answer after an input or the second code box.
            QTimer::singleShot(50, step);
        };
        QTimer::singleShot(50, step);
        QSignalSpy finished(shotCentre, &SecurityCentre::finished);
        // The merchant change opens two input boxes and the buyer's password change one, each
        // followed by the answer box.
        if (m_merchant)
            shotCentre->changeSecurityCode();
        else
            shotCentre->changePassword();
        // Up to ten seconds for finished, then a pause so the last answer box can still be
        // photographed and closed before done stops the loop.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
        QTest::qWait(300);
        done = true;
        // At least one input box and the answer were photographed.
        QVERIFY(shot >= 2);
    }
};

QTEST_MAIN(TestSecurity)
#include "tst_security.moc"
