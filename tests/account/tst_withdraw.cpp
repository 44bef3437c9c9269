// Withdrawals in both consoles against the emulator: the amount check that refuses before
// anything is sent, the platform's word on the rest, the security code box (masked, Cancel
// ends it), a good withdrawal that lowers the balance the status bar shows and appears in the
// records, the record list and its menu, and the guards around the request.
#include "AccountWorld.h"
#include "SimAccounts.h"
#include "account/withdraw/WithdrawPanel.h"
#include "buyer/UserConsole.h"
#include "merchant/console/MerchantConsole.h"
#include "platform/paged/PagedLoader.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

using namespace vq;
using namespace vq::test;
using Side = AccountWorld::Side;

// Registered so Side can be a test data column read with QFETCH.
Q_DECLARE_METATYPE(AccountWorld::Side)

namespace {

// A security code that can only be found in a log by leaking it; it also needs encoding.
const QString kCode = QStringLiteral("Zq&7=+码 x");

QStringList g_logLines;
QMutex g_logMutex;
// Messages are kept and not passed on, so nothing is printed while this handler is installed.
void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_logMutex);
    g_logLines.append(message);
}

// A list of texts written as UTF-8 literals.
QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

// AccountWorld holds one console at a time. Each test opens a side through openSide(), and
// cleanup() closes it afterwards.
class TestWithdraw final : public QObject
{
    Q_OBJECT

    AccountWorld m_world;

    // The buyer and the merchant post withdrawals to different endpoints. Every request count and
    // field check goes through this path.
    QByteArray path() const
    {
        return m_world.side() == Side::Buyer ? QByteArrayLiteral("/api/user/t_tixian")
                                             : QByteArrayLiteral("/api/user/tixian_vozavi");
    }
    // The panel's object name differs by side, so lookups go through panelName().
    WithdrawPanel *panel() const { return m_world.control<WithdrawPanel>(panelName()); }
    const char *panelName() const { return m_world.side() == Side::Buyer ? "提现" : "提现明细"; }
    QLineEdit *amountBox() const { return m_world.control<QLineEdit>("编辑框_提现金额"); }
    QPushButton *button() const { return panel()->findChild<QPushButton *>(QStringLiteral("提现")); }
    // The model behind the panel's paged list, which gives the row count and the column texts of
    // the withdrawal records.
    PagedModel *records() const { return panel()->listView()->loader()->model(); }
    QString accountName() const
    {
        return m_world.side() == Side::Buyer ? QStringLiteral("demo") : QStringLiteral("shop");
    }

    void openSide()
    {
        // QFETCH works here because openSide is only called from test functions whose data has a
        // "side" column.
        QFETCH(Side, side);
        QVERIFY(m_world.open(side));
        // Every account gets the distinctive code.
        m_world.exec("UPDATE accounts SET security_hash = ?", {sim::hashSecret(kCode)});
    }

    // Types the amount, answers the code box and clicks "提现".
    void withdraw(const QString &amount, const QString &code, bool accepted = true)
    {
        // The answer is queued before the click, because the code box opens during the click.
        amountBox()->setText(amount);
        // With accepted false, the queued answer is a Cancel.
        m_world.prompts().inputNext(code, accepted);
        QTest::mouseClick(button(), Qt::LeftButton);
    }

    static void addSides()
    {
        QTest::addColumn<Side>("side");
        QTest::newRow("buyer") << Side::Buyer;
        QTest::newRow("merchant") << Side::Merchant;
    }

private slots:
    // Closes whichever console the test opened, so the next row starts fresh.
    void cleanup() { m_world.close(); }

    void controlsAsNamed_data() { addSides(); }
    void controlsAsNamed()
    {
        openSide();
        const bool buyer = m_world.side() == Side::Buyer;
        auto *group = m_world.control<QGroupBox>("分组框3");
        QCOMPARE(group->title(), QStringLiteral("申请提现"));
        QCOMPARE(amountBox()->parent(), group);
        // The buyer box starts with the placeholder text "金额", which the amount check treats as
        // nothing entered. The merchant box starts blank.
        QCOMPARE(amountBox()->text(), buyer ? QStringLiteral("金额") : QString());
        QCOMPARE(amountBox()->accessibleName(), QStringLiteral("编辑框_提现金额"));
        QCOMPARE(button()->text(), QStringLiteral("提现"));
        QStringList headers;
        // Headers are read from the model; the fourth column differs by side.
        for (int i = 0; i < records()->columnCount(); ++i)
            headers << records()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(headers,
            texts({"序号", "用户名", "提现金额", buyer ? "提现卡号" : "USDT地址", "提现时间", "提现状态"}));
        QCOMPARE(panel()->listView()->table()->objectName(), QStringLiteral("提现列表"));
        QCOMPARE(panel()->listMenu()->objectName(),
            buyer ? QStringLiteral("提现右键") : QStringLiteral("提现记录右键"));
        QCOMPARE(panel()->refreshAction()->text(),
            buyer ? QStringLiteral("刷新提现") : QStringLiteral("刷新提现记录"));
        if (!buyer) {
            QCOMPARE(m_world.control<QLabel>("透明标签12")->text(),
                QStringLiteral(
                    "1.请用U提现，请在安全中心---提现账号--填入U的地址\n2.请知悉，汇率以结算时间为准！"));
            QCOMPARE(m_world.control<QLabel>("透明标签4")->text(), QStringLiteral("金额："));
            auto *tabs = m_world.control<QTabWidget>("选择夹1");
            // The merchant panel is the tab page itself, while the buyer's panel sits somewhere
            // inside its tab page.
            QCOMPARE(tabs->widget(MerchantConsole::Withdrawals), panel());
            QCOMPARE(tabs->tabText(MerchantConsole::Withdrawals), QStringLiteral("提现明细"));
        } else {
            auto *tabs = m_world.control<QTabWidget>("选择夹1");
            QCOMPARE(tabs->tabText(UserConsole::WithdrawPageIndex), QStringLiteral("提现"));
            QVERIFY(tabs->widget(UserConsole::WithdrawPageIndex)->isAncestorOf(panel()));
        }
        // The tab does not load by itself.
        QCOMPARE(m_world.requests("/api/user/tixianjilu").size(), 0);
    }

    // What the amount check lets through: a decimal above 0 with at most two places. Whether
    // it may be withdrawn is the platform's to say.
    void amountsAccepted_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::newRow("whole number") << QStringLiteral("12");
        QTest::newRow("one place") << QStringLiteral("12.5");
        QTest::newRow("two places") << QStringLiteral("12.50");
        QTest::newRow("below one yuan") << QStringLiteral("0.01");
        QTest::newRow("more than any balance") << QStringLiteral("99999");
        QTest::newRow("spaces around") << QStringLiteral(" 3 ");
    }
    // Calls the check directly, without a console. It returns the amount it accepted, trimmed: " 3
    // " gives "3", and "12.50" keeps its trailing zero.
    void amountsAccepted()
    {
        QFETCH(QString, amount);
        const AmountCheck check = checkWithdrawalAmount(amount);
        QVERIFY(check.accepted);
        QCOMPARE(check.amount, amount.trimmed());
    }

    void refusedBeforeAnyRequest_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("message");
        const QString format = QStringLiteral("金额格式不正确，请输入数字（最多两位小数）");
        const QString enter = QStringLiteral("请输入金额");
        const QString aboveZero = QStringLiteral("提现金额必须大于0");
        // Each case is added once per side, with names such as "buyer empty". The lambda captures
        // side and s by reference, so it uses the current iteration's values.
        for (const Side side : {Side::Buyer, Side::Merchant}) {
            const char *s = side == Side::Buyer ? "buyer" : "merchant";
            const auto row = [&](const char *name, const QString &amount, const QString &message) {
                QTest::addRow("%s %s", s, name) << side << amount << message;
            };
            // Empty, blank and placeholder text all count as nothing entered. Zero in any form is
            // well formed but refused as not above 0. Everything else below, including a
            // full-width digit, an exponent and a 13-digit number, fails the format.
            row("empty", QString(), enter);
            row("spaces", QStringLiteral("   "), enter);
            row("placeholder", QStringLiteral("金额"), enter);
            row("letters", QStringLiteral("abc"), format);
            row("exponent", QStringLiteral("1e3"), format);
            row("negative", QStringLiteral("-5"), format);
            row("three decimals", QStringLiteral("1.234"), format);
            row("comma", QStringLiteral("1,50"), format);
            row("two points", QStringLiteral("1.2.3"), format);
            row("trailing point", QStringLiteral("5."), format);
            row("full-width digits", QStringLiteral("５"), format);
            row("too long", QStringLiteral("1234567890123"), format);
            row("zero", QStringLiteral("0"), aboveZero);
            row("zero with places", QStringLiteral("0.00"), aboveZero);
        }
    }
    void refusedBeforeAnyRequest()
    {
        QFETCH(QString, amount);
        QFETCH(QString, message);
        openSide();
        withdraw(amount, kCode);
        // Only the one information box appears and no input box, so the amount is checked before
        // the code box opens.
        QCOMPARE(m_world.prompts().texts(QStringLiteral("information")), QStringList{message});
        QCOMPARE(m_world.prompts().count(QStringLiteral("input")), 0);
        QVERIFY(button()->isEnabled());
        // Nothing reached the platform.
        QCOMPARE(m_world.requests(path()).size(), 0);
    }

    // The minimum and what is available are the platform's: an amount below one yuan, or above
    // what the account holds, goes out and the platform's answer is shown as it is.
    void platformJudgesTheAmount_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("answer");
        const QString taken = QStringLiteral("提现申请已提交，请等待处理");
        // 0.5 passes the client check and the emulated platform takes it, so any minimum is the
        // platform's to enforce.
        QTest::newRow("buyer below one yuan") << Side::Buyer << QStringLiteral("0.5") << taken;
        QTest::newRow("merchant below one yuan") << Side::Merchant << QStringLiteral("0.5") << taken;
        // 12.51 and 35.81 are one cent above the starting 12.50 and 35.80. goodWithdrawal confirms
        // these figures: 2.5 taken from each leaves 10.00 and 33.30.
        QTest::newRow("buyer above withdrawable")
            << Side::Buyer << QStringLiteral("12.51") << QStringLiteral("可提现积分不足");
        QTest::newRow("merchant above balance")
            << Side::Merchant << QStringLiteral("35.81") << QStringLiteral("余额不足");
    }
    void platformJudgesTheAmount()
    {
        QFETCH(QString, amount);
        QFETCH(QString, answer);
        openSide();
        withdraw(amount, kCode);
        // QTRY is needed because the answer follows an asynchronous reply.
        QTRY_COMPARE(m_world.prompts().texts(QStringLiteral("information")), QStringList{answer});
        QCOMPARE(m_world.requests(path()).size(), 1);
        // The amount is sent exactly as typed.
        QCOMPARE(m_world.value(path(), QStringLiteral("jiage")), amount);
    }

    // What the status bar shows is not read as a number: a figure with a unit does not stop a
    // withdrawal (it used to be refused as an unknown amount).
    void availableTextNotJudged_data() { addSides(); }
    void availableTextNotJudged()
    {
        openSide();
        if (m_world.side() == Side::Buyer) {
            // A balance reply whose figure carries a unit; the refresh makes the status bar show
            // it.
            m_world.sim().control().setNextReply("/api/user/balance",
                sim::SimReply::json(R"({"code":0,"msg":"100.00","data":{"t":"12.50积分"}})"));
            m_world.buyerConsole()->refreshBalance();
            QTRY_COMPARE(m_world.availableShown(), QStringLiteral("12.50积分"));
        } else {
            // The merchant's figure is set on the status bar directly.
            m_world.merchantConsole()->showMerchantBalance(QStringLiteral("35.80 USDT"));
            QTRY_COMPARE(m_world.availableShown(), QStringLiteral("35.80 USDT"));
        }
        // A withdrawal of 2 still goes out with that text on show.
        withdraw(QStringLiteral("2"), kCode);
        QTRY_COMPARE(m_world.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("提现申请已提交，请等待处理")});
        QCOMPARE(m_world.requests(path()).size(), 1);
    }

    // Cancel in the code box ends the withdrawal: nothing is sent (the merchant's box used to
    // post with an empty "aqm").
    void cancelSendsNothing_data() { addSides(); }
    void cancelSendsNothing()
    {
        openSide();
        withdraw(QStringLiteral("2"), QStringLiteral("typed then cancelled"), false);
        // Only the code box opened.
        QCOMPARE(m_world.prompts().count(QStringLiteral("input")), 1);
        const RecordingPrompts::Record box = m_world.prompts().records.first();
        // The prompt differs by side, and the title repeats the text.
        const QString prompt = m_world.side() == Side::Buyer ? QStringLiteral("请输入安全码")
                                                             : QStringLiteral("请输入您的安全密码");
        QCOMPARE(box.text, prompt);
        QCOMPARE(box.title, prompt);
        QVERIFY(box.masked);
        // After the cancel there is no answer box, and the button is usable again.
        QCOMPARE(m_world.prompts().count(QStringLiteral("information")), 0);
        QVERIFY(button()->isEnabled());
        QCOMPARE(m_world.requests(path()).size(), 0);
    }

    void emptyCodeRefused_data() { addSides(); }
    void emptyCodeRefused()
    {
        openSide();
        // An accepted box with an empty code is answered with a request to enter it and is not
        // posted.
        withdraw(QStringLiteral("2"), QString(), true);
        QCOMPARE(m_world.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("请输入安全码")});
        QCOMPARE(m_world.requests(path()).size(), 0);
    }

    void goodWithdrawal_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("after");
        // 12.50 − 2.5 = 10.00 for the buyer, and 35.80 − 2.5 = 33.30 for the merchant.
        QTest::newRow("buyer") << Side::Buyer << QStringLiteral("10.00");
        QTest::newRow("merchant") << Side::Merchant << QStringLiteral("33.30");
    }
    void goodWithdrawal()
    {
        QFETCH(QString, after);
        openSide();
        // Counted first, so a later increase proves the withdrawal triggered a balance refresh.
        const int before = m_world.requests("/api/user/balance").size();
        withdraw(QStringLiteral("2.5"), kCode);
        QTRY_COMPARE(m_world.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("提现申请已提交，请等待处理")});

        // The request as the platform received it: names in order, values form-encoded.
        const QList<sim::SimRequest> sent = m_world.requests(path());
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArrayLiteral("POST"));
        QCOMPARE(sent.first().header("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));
        // The field names must match in order.
        QCOMPARE(m_world.names(path()), texts({"token", "aqm", "jiage", "sign"}));
        QCOMPARE(m_world.value(path(), QStringLiteral("aqm")), kCode);
        QCOMPARE(m_world.value(path(), QStringLiteral("jiage")), QStringLiteral("2.5"));
        // The raw "Zq&7" must not appear, while "&", "=" and "+" arrive as %26, %3D and %2B. A raw
        // "&" would split the field in two.
        QVERIFY(!sent.first().content.contains("Zq&7"));
        QVERIFY(sent.first().content.contains("aqm=Zq%267%3D%2B"));

        // The status bar shows the platform's new figure, and the records list the request.
        QTRY_VERIFY(m_world.requests("/api/user/balance").size() > before);
        QTRY_COMPARE(m_world.availableShown(), after);
        // Only the merchant shows a balloon after the refresh.
        if (m_world.side() == Side::Merchant)
            QTRY_VERIFY(
                m_world.prompts().texts(QStringLiteral("balloon")).contains(QStringLiteral("刷新余额成功")));
        // The records reload once. The new row is numbered 1, and its amount is shown with two
        // places, so 2.5 becomes "2.50".
        QTRY_VERIFY(m_world.requests("/api/user/tixianjilu").size() == 1);
        QTRY_VERIFY(records()->rowCount() > 0);
        QCOMPARE(records()->text(0, QStringLiteral("提现金额")), QStringLiteral("2.50"));
        QCOMPARE(records()->text(0, QStringLiteral("用户名")), accountName());
        QCOMPARE(records()->text(0, QStringLiteral("提现状态")), QStringLiteral("等待处理"));
        QCOMPARE(records()->text(0, QStringLiteral("序号")), QStringLiteral("1"));
        // The amount box keeps its text.
        QCOMPARE(amountBox()->text(), QStringLiteral("2.5"));

        // More than is left now: the platform says no, and that is what is shown.
        m_world.prompts().clear();
        // 33.31 exceeds what is left on either side (10.00 or 33.30). The request is sent and the
        // platform refuses it, making two requests in all.
        withdraw(QStringLiteral("33.31"), kCode);
        QTRY_COMPARE(m_world.prompts().count(QStringLiteral("information")), 1);
        QCOMPARE(m_world.prompts().last(QStringLiteral("information")),
            m_world.side() == Side::Buyer ? QStringLiteral("可提现积分不足") : QStringLiteral("余额不足"));
        QCOMPARE(m_world.requests(path()).size(), 2);
    }

    void platformRefusalShown_data() { addSides(); }
    void platformRefusalShown()
    {
        openSide();
        // "0000" is not the code every account was given, so the platform refuses.
        withdraw(QStringLiteral("2"), QStringLiteral("0000"));
        QTRY_COMPARE(m_world.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("安全码错误")});
        QCOMPARE(m_world.requests(path()).size(), 1);
    }

    void noReplyShowsNetworkHint_data() { addSides(); }
    void noReplyShowsNetworkHint()
    {
        openSide();
        // The Close fault drops the connection without a reply.
        m_world.sim().control().setFault(path(), sim::SimFault{sim::FaultKind::Close, 0, 1});
        withdraw(QStringLiteral("2"), kCode);
        QTRY_COMPARE(m_world.prompts().texts(QStringLiteral("information")),
            QStringList{QStringLiteral("大概是网络波动，请重试！")});
        // The button is usable again after the hint.
        QVERIFY(button()->isEnabled());
    }

    // The trigger stays disabled until the reply is handled: a second click posts nothing.
    void doubleClickPostsOnce_data() { addSides(); }
    void doubleClickPostsOnce()
    {
        openSide();
        // Delays the reply 300 ms, so the first withdrawal is still pending during the second
        // click and the direct call.
        m_world.sim().control().setFault(path(), sim::SimFault{sim::FaultKind::Delay, 300, 1});
        withdraw(QStringLiteral("2"), kCode);
        QVERIFY(!button()->isEnabled());
        // A second answer is queued. The input count stays at 1 below, which proves neither the
        // click nor withdraw() opened a box.
        m_world.prompts().inputNext(kCode);
        QTest::mouseClick(button(), Qt::LeftButton);
        panel()->withdraw();
        QTRY_COMPARE(m_world.prompts().count(QStringLiteral("information")), 1);
        QTRY_VERIFY(button()->isEnabled());
        QCOMPARE(m_world.prompts().count(QStringLiteral("input")), 1);
        QCOMPARE(m_world.requests(path()).size(), 1);
    }

    // The code reaches the platform and nothing else: no log line, no prompt text, no box.
    void noSecretInLogs_data() { addSides(); }
    void noSecretInLogs()
    {
        openSide();
        g_logLines.clear();
        // Installed after openSide, so only the withdrawal and what follows it is collected; the
        // previous handler is restored below.
        const QtMessageHandler previous = qInstallMessageHandler(collectLog);
        withdraw(QStringLiteral("2"), kCode);
        QTRY_COMPARE(m_world.prompts().count(QStringLiteral("information")), 1);
        QTRY_VERIFY(m_world.requests("/api/user/tixianjilu").size() == 1);
        // Waits for background work, so late log lines are collected before the handler is
        // restored.
        QThreadPool::globalInstance()->waitForDone(5000);
        qInstallMessageHandler(previous);
        // Confirms the code itself was sent intact.
        QCOMPARE(m_world.value(path(), QStringLiteral("aqm")), kCode);
        // "Zq&7" is the start of the code, so any copy of it in a text would match.
        for (const QString &line : std::as_const(g_logLines))
            QVERIFY2(!line.contains(QStringLiteral("Zq&7")), qPrintable(line));
        for (const RecordingPrompts::Record &record : std::as_const(m_world.prompts().records)) {
            QVERIFY(!record.text.contains(QStringLiteral("Zq&7")));
            QVERIFY(!record.title.contains(QStringLiteral("Zq&7")));
        }
        // No line edit anywhere in the console holds it either.
        for (const QLineEdit *edit : m_world.console()->findChildren<QLineEdit *>())
            QVERIFY(!edit->text().contains(QStringLiteral("Zq&7")));
    }

    // The reply's "code" is not examined: the records it holds are listed, silently.
    void recordsListedWhateverTheCode_data() { addSides(); }
    void recordsListedWhateverTheCode()
    {
        openSide();
        // The reply has "code" 1 and a "msg", yet carries one record in "data". Its "zt" of "2" is
        // shown as 拒绝提现.
        m_world.sim().control().setNextReply("/api/user/tixianjilu",
            sim::SimReply::json(R"({"code":1,"msg":"暂无","data":[{"name":"x","money":"1.00","kahao":"k",)"
                                R"("zt":"2","shijian":"2026-01-01 00:00:00"}]})"));
        // The spy exists before the trigger, so the load is not missed.
        QSignalSpy loaded(panel()->listView()->loader(), &PagedLoader::loaded);
        panel()->refreshAction()->trigger();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(records()->rowCount(), 1);
        QCOMPARE(records()->text(0, QStringLiteral("提现状态")), QStringLiteral("拒绝提现"));
        // No box appears despite the nonzero code.
        QCOMPARE(m_world.prompts().count(QStringLiteral("information")), 0);
    }

    void recordsLoadedByMenu_data() { addSides(); }
    void recordsLoadedByMenu()
    {
        openSide();
        // Adds a withdrawal with state '3' and amount 123 for this side's account.
        m_world.exec(
            "INSERT INTO withdrawals (account_id, amount, payout_account, state, created) "
            "SELECT id, 123, payout_account, '3', '2026-01-02 03:04:05' FROM accounts WHERE username = ?",
            {accountName()});
        // Still empty, since the tab does not load by itself.
        QCOMPARE(records()->rowCount(), 0);
        // The menu opens on the empty list: it is the only way to fill it.
        QTableView *table = panel()->listView()->table();
        // The signal is emitted directly at a point inside the empty table; the menu must appear
        // even with no rows.
        emit table->customContextMenuRequested(QPoint(10, 10));
        QTRY_VERIFY(panel()->listMenu()->isVisible());
        panel()->listMenu()->hide();
        panel()->refreshAction()->trigger();
        QTRY_VERIFY(records()->rowCount() > 0);
        // The records request carries only "token" and "sign".
        QCOMPARE(m_world.names("/api/user/tixianjilu"), texts({"token", "sign"}));

        QStringList states;
        for (int row = 0; row < records()->rowCount(); ++row) {
            // 序号 counts from 1 in row order.
            QCOMPARE(records()->text(row, QStringLiteral("序号")), QString::number(row + 1));
            states << records()->text(row, QStringLiteral("提现状态"));
        }
        // Newest first: the row just added, then the seeded ones.
        QCOMPARE(states.first(), QStringLiteral("3"));
        QCOMPARE(records()->text(0, QStringLiteral("提现金额")), QStringLiteral("1.23"));
        QCOMPARE(records()->text(0, QStringLiteral("提现时间")), QStringLiteral("2026-01-02 03:04:05"));
        if (m_world.side() == Side::Buyer) {
            QCOMPARE(states, texts({"3", "提现成功"}));
            QCOMPARE(records()->text(0, QStringLiteral("提现卡号")),
                QStringLiteral("TXdemoUSDTaddress00000000000000000"));
        } else {
            QCOMPARE(states, texts({"3", "拒绝提现", "等待处理"}));
            QCOMPARE(records()->text(0, QStringLiteral("USDT地址")), QStringLiteral("6222020000000000000"));
        }

        // An amount is typed so that it appears in the picture.
        amountBox()->setText(QStringLiteral("5"));
        m_world.screenshot(m_world.side() == Side::Buyer ? int(UserConsole::WithdrawPageIndex)
                                                         : int(MerchantConsole::Withdrawals),
            m_world.side() == Side::Buyer ? QStringLiteral("buyer-withdraw")
                                          : QStringLiteral("merchant-withdraw"));

        // A reload without a reply leaves the list empty and says nothing.
        m_world.sim().control().setFault("/api/user/tixianjilu", sim::SimFault{sim::FaultKind::Close, 0, 1});
        // The spy exists before the reload, so the refusal is not missed.
        QSignalSpy refused(panel()->listView()->loader(), &PagedLoader::refused);
        panel()->refreshAction()->trigger();
        QVERIFY(refused.wait(5000));
        // A failed reload clears the rows and opens no box.
        QCOMPARE(records()->rowCount(), 0);
        QCOMPARE(m_world.prompts().count(QStringLiteral("information")), 0);
    }
};

QTEST_MAIN(TestWithdraw)
#include "tst_withdraw.moc"
