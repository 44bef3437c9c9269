// The frame of the buyer console, driven offscreen against the emulator: caption, pages and
// menus, status bar and balance refresh, announcement panel and countdown, version check,
// closing.
#include "BuyerFixture.h"
#include "account/BalanceRefresh.h"
#include "session/SessionState.h"
#include "buyer/CodePollWorker.h"
#include "buyer/UserConsole.h"
#include "ui/QtPrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace vq;
using namespace vq::test;

// Qt Test case that drives a UserConsole opened by BuyerFixture against the emulator. init starts
// a fresh fixture for every test and cleanup stops it, so session edits, emulator faults and
// recorded prompts never carry over from one test to the next. Dialogs and opened addresses are
// not shown on screen; the fixture's prompts object records them, the tests read them back by kind
// ("url", "information", "balloon", "okCancel"), and answerNext supplies an answer ahead of time.
class TestUserConsole final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;

    // Looks a widget up by object name anywhere under the window. A missing name aborts the run
    // through qFatal and reports that name, so no null pointer is left to fail later in a less
    // telling place.
    template <typename T> static T *control(QWidget *window, const char *name)
    {
        auto *widget = window->findChild<T *>(QString::fromUtf8(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    // Finds a menu item by exact text under a menu-bar title that must also match exactly, blanks
    // included. This is why the data rows carry titles such as "首页取号 " with its trailing blank.
    // Returns null when either text is absent.
    static QAction *menuItem(QMainWindow *window, const QString &top, const QString &item)
    {
        for (QAction *menuAction : window->menuBar()->actions()) {
            if (menuAction->text() != top || !menuAction->menu())
                continue;
            for (QAction *action : menuAction->menu()->actions()) {
                if (action->text() == item)
                    return action;
            }
        }
        return nullptr;
    }

    // Copies the current session, lets the caller change fields, and stores the copy back, so a
    // test changes only the fields it names. Tests call it before openConsole because the console
    // reads these fields while it opens, as frame's caption check shows.
    static void setSession(const std::function<void(SessionState &)> &change)
    {
        SessionState state = SessionState::current();
        change(state);
        SessionState::setCurrent(state);
    }

private slots:
    // A QVERIFY inside init fails the test before its body runs when the fixture cannot start.
    void init() { QVERIFY(m_fx.start()); }
    void cleanup() { m_fx.stop(); }

    void frame()
    {
        setSession([](SessionState &s) { s.consoleTitle = QStringLiteral("ABC"); });
        UserConsole *console = m_fx.openConsole();
        QVERIFY(console);
        // The caption is consoleTitle followed by a fixed suffix, so "ABC" gives "ABC-用户端".
        QCOMPARE(console->windowTitle(), QStringLiteral("ABC-用户端"));
        // The window opens at a fixed 844 by 550.
        QCOMPARE(console->size(), QSize(844, 550));

        auto *tabs = control<QTabWidget>(console, "选择夹1");
        QStringList pages;
        for (int i = 0; i < tabs->count(); ++i)
            pages.append(tabs->tabText(i));
        // Thirteen pages in this order. menusLeadToPages relies on these indexes, for example 11
        // for "代理" and 12 for "供卡".
        QCOMPARE(pages,
            (QStringList{QStringLiteral("收码"), QStringLiteral("发码"), QStringLiteral("项目列表"),
                QStringLiteral("申请"), QStringLiteral("专属"), QStringLiteral("记录"),
                QStringLiteral("充值"), QStringLiteral("转码"), QStringLiteral("提现"),
                QStringLiteral("缺卡"), QStringLiteral("USDT充值"), QStringLiteral("代理"),
                QStringLiteral("供卡")}));
        // The first page, "收码", is current when the console opens.
        QCOMPARE(tabs->currentIndex(), 0);

        // The carrier and type boxes start on their placeholder entries, the region box holds a
        // single entry at open, and the amount box starts at 1.
        QCOMPARE(control<QComboBox>(console, "取号_运营商")->currentText(), QStringLiteral("运营商"));
        QCOMPARE(control<QComboBox>(console, "取号_类型")->currentText(), QStringLiteral("卡型"));
        QCOMPARE(control<QComboBox>(console, "取号_地区")->count(), 1);
        QCOMPARE(control<QLineEdit>(console, "编辑框_取号_获取数量")->text(), QStringLiteral("1"));
        // The received-code list uses dark text on a white base, checked through its palette.
        const QPalette listPalette = control<QWidget>(console, "取码_列表")->palette();
        QCOMPARE(listPalette.color(QPalette::Text), QColor(38, 39, 45));
        QCOMPARE(listPalette.color(QPalette::Base), QColor(Qt::white));

        // Reads every status part through statusPart, but compares only the first five and the one
        // at index 9, which needs kStatusParts to be at least ten. "demo" and "100.00" are what
        // the fixture's account shows at open.
        QStringList parts;
        for (int i = 0; i < UserConsole::kStatusParts; ++i)
            parts.append(console->statusPart(i));
        QCOMPARE(parts.mid(0, 5),
            (QStringList{QStringLiteral("用户名:"), QStringLiteral("demo"), QStringLiteral("余额:"),
                QStringLiteral("100.00"), QStringLiteral("[点击手动刷新]")}));
        QCOMPARE(parts.at(9), QStringLiteral("邀请费用:"));
        // Exactly eleven labels carry object names that start with "用户状态条_", so a part added or
        // lost changes the count.
        QCOMPARE(
            console->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^用户状态条_"))).size(), 11);
        // The invite label shows the session's inviteLink unchanged.
        QCOMPARE(control<QLabel>(console, "透明标签_推广链接")->text(), SessionState::current().inviteLink);
    }

    // Each row names a menu-bar title, an item under it, and the tab index the item must select.
    // Titles keep their own spacing, as "  推广和代理  " shows, because menuItem matches them exactly.
    // Two items lead to page 6 and two to page 8.
    void menusLeadToPages_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("page");
        QTest::newRow("接受数据") << QStringLiteral("首页取号 ") << QStringLiteral("接受数据") << 0;
        QTest::newRow("项目列表") << QStringLiteral("项目管理") << QStringLiteral("项目列表") << 2;
        QTest::newRow("申请项目") << QStringLiteral("项目管理") << QStringLiteral("申请项目") << 3;
        QTest::newRow("缺卡需求") << QStringLiteral("项目管理") << QStringLiteral("缺卡需求") << 9;
        QTest::newRow("供卡情况") << QStringLiteral("项目管理") << QStringLiteral("供卡情况") << 12;
        QTest::newRow("公开专属") << QStringLiteral("专属管理") << QStringLiteral("公开专属") << 4;
        QTest::newRow("短信记录") << QStringLiteral("记录明细") << QStringLiteral("短信记录") << 5;
        QTest::newRow("充值记录") << QStringLiteral("记录明细") << QStringLiteral("充值记录") << 6;
        QTest::newRow("提现记录") << QStringLiteral("记录明细") << QStringLiteral("提现记录") << 8;
        QTest::newRow("卡密充值") << QStringLiteral("在线充值") << QStringLiteral("卡密充值") << 6;
        QTest::newRow("推广余额提现") << QStringLiteral("在线充值") << QStringLiteral("推广余额提现") << 8;
        QTest::newRow("推广代理") << QStringLiteral("  推广和代理  ") << QStringLiteral("[推广代理]") << 11;
    }
    void menusLeadToPages()
    {
        QFETCH(QString, top);
        QFETCH(QString, item);
        QFETCH(int, page);
        UserConsole *console = m_fx.openConsole();
        auto *tabs = control<QTabWidget>(console, "选择夹1");
        // The test starts on page 1 so that items leading to page 0 are seen to change the index.
        tabs->setCurrentIndex(1);
        QAction *action = menuItem(console, top, item);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(tabs->currentIndex(), page);
    }

    // The developer item opens developerApiUrl only when it is a web address; the file address
    // opens nothing. The support item turns the handle into a Telegram link: it drops the leading
    // "@" and percent-encodes the rest, so "a/b?c" ends in "a%2Fb%3Fc" instead of becoming a path
    // and a query.
    void menuLinks_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("developerUrl");
        QTest::addColumn<QString>("support");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("developer api")
            << QStringLiteral("第三方开发者API") << QStringLiteral("http://dev.example/doc") << QString()
            << QStringList{QStringLiteral("http://dev.example/doc")};
        QTest::newRow("developer api, not a web address")
            << QStringLiteral("第三方开发者API") << QStringLiteral("file:///etc/passwd") << QString()
            << QStringList{};
        QTest::newRow("telegram support")
            << QStringLiteral("联系tg客服") << QString() << QStringLiteral("@vq_help")
            << QStringList{QStringLiteral("https://t.me/vq_help")};
        QTest::newRow("telegram support, odd handle")
            << QStringLiteral("联系tg客服") << QString() << QStringLiteral("a/b?c")
            << QStringList{QStringLiteral("https://t.me/a%2Fb%3Fc")};
    }
    void menuLinks()
    {
        QFETCH(QString, item);
        QFETCH(QString, developerUrl);
        QFETCH(QString, support);
        QFETCH(QStringList, opened);
        // The lambda captures the fetched values by reference, which holds because setSession
        // calls it before it returns.
        setSession([&](SessionState &s) {
            s.developerApiUrl = developerUrl;
            s.supportContact = support;
        });
        UserConsole *console = m_fx.openConsole();
        // Cleared after opening, so only the addresses the menu item opens are compared.
        m_fx.prompts().clear();
        // The support item sits under "联系客服" and the developer item under "开发者API".
        const QString top
            = item == QStringLiteral("联系tg客服") ? QStringLiteral("联系客服") : QStringLiteral("开发者API");
        menuItem(console, top, item)->trigger();
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("url")), opened);
    }

    // The countdown button reads "关闭公告" disabled, then 3, 2, 1, then is usable; showing the
    // panel again does not restart it.
    void announcementCountdown()
    {
        // The announcement "a b" is shown with its blank turned into an empty line, "a\n\nb"; the
        // user announcement is shown as given.
        setSession([](SessionState &s) {
            s.announcement = QStringLiteral("a b");
            s.userAnnouncement = QStringLiteral("小新闻内容");
        });
        UserConsole *console = m_fx.openConsole();
        auto *panel = control<QGroupBox>(console, "分组框公告");
        auto *countdown = control<QPushButton>(console, "项目列表搜索按钮6");
        auto *close = control<QPushButton>(console, "公告关闭按钮");
        QVERIFY(panel->isVisible());
        QCOMPARE(control<QPlainTextEdit>(console, "编辑框公告")->toPlainText(), QStringLiteral("a\n\nb"));
        QCOMPARE(
            control<QPlainTextEdit>(console, "编辑框公告1")->toPlainText(), QStringLiteral("小新闻内容"));
        // The changelog heading and the start of its text are fixed; they are not taken from the
        // session.
        QCOMPARE(control<QLabel>(console, "透明标签28")->text(), QStringLiteral("4.0版本更新日志"));
        QVERIFY(control<QLabel>(console, "透明标签26")
                    ->text()
                    .startsWith(QStringLiteral("1：新增了供卡查询\n\n2：")));

        // At open the countdown button reads "关闭公告" and is disabled, while the separate close
        // button already works.
        QCOMPARE(countdown->text(), QStringLiteral("关闭公告"));
        QVERIFY(!countdown->isEnabled());
        QVERIFY(close->isEnabled());
        // Each tick moves the fixture's clock, which only the test advances, by one second. It
        // then waits for the button text and checks whether the button is enabled.
        const auto tick = [&](const QString &text, bool enabled) {
            m_fx.clock().advance(1000);
            QTRY_COMPARE(countdown->text(), text);
            QCOMPARE(countdown->isEnabled(), enabled);
        };
        tick(QStringLiteral("倒数【3】秒后关闭公告"), false);
        tick(QStringLiteral("倒数【2】秒后关闭公告"), false);

        // The panel is hidden with the close button and shown again through "平台公告". The count
        // still reads 2, so showing the panel does not restart it.
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!panel->isVisible());
        menuItem(console, QStringLiteral("公告"), QStringLiteral("平台公告"))->trigger();
        QVERIFY(panel->isVisible());
        QCOMPARE(countdown->text(), QStringLiteral("倒数【2】秒后关闭公告"));

        tick(QStringLiteral("倒数【1】秒后关闭公告"), false);
        tick(QStringLiteral("关闭公告"), true);
        // The countdown is over: no tick is left on the clock to change the button.
        QCOMPARE(m_fx.clock().pendingCalls(), 0);
        // Five more seconds and an event pass leave the text as it is.
        m_fx.clock().advance(5000);
        QCoreApplication::processEvents();
        QCOMPARE(countdown->text(), QStringLiteral("关闭公告"));
        // Once enabled, the countdown button hides the panel just as the close button does.
        QTest::mouseClick(countdown, Qt::LeftButton);
        QVERIFY(!panel->isVisible());

        // A click on the label "标签2" opens the group link, which is recorded as a "url" prompt.
        QTest::mouseClick(control<QLabel>(console, "标签2"), Qt::LeftButton);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("url")), QStringLiteral("https://t.me/vq_group"));
    }

    // The emulator serves the body as "/banben.txt". "4.0" followed by CR LF counts as current, so
    // the line end is dropped before the compare. "4.1" shows the update message and opens the
    // download page. An empty body and a closed connection both show "服务器连接失败".
    void versionCheck_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("4.0 with CR LF") << QByteArray("4.0\r\n") << false << QString() << QStringList{};
        QTest::newRow("4.1") << QByteArray("4.1") << false
                             << QStringLiteral("现用版本不是最新版本，软件已经更新，请重新下载")
                             << QStringList{QStringLiteral("http://127.0.0.1/sy/download.html")};
        QTest::newRow("empty") << QByteArray() << false << QStringLiteral("服务器连接失败") << QStringList{};
        QTest::newRow("unreachable") << QByteArray("4.0") << true << QStringLiteral("服务器连接失败")
                                     << QStringList{};
    }
    void versionCheck()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, unreachable);
        QFETCH(QString, message);
        QFETCH(QStringList, opened);
        QVERIFY(m_fx.sim().control().setTextFile(QStringLiteral("/banben.txt"), body));
        // A Close fault on the path makes the emulator drop the connection instead of answering.
        if (unreachable)
            m_fx.sim().control().setFault("/banben.txt", {sim::FaultKind::Close, 0, 0});
        // QPointer, because after a failed check the console deletes itself and the pointer must
        // turn null rather than dangle.
        QPointer<UserConsole> console = m_fx.openConsole();
        QVERIFY(console);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")),
            message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("url")), opened);
        // With no message the console stays open and its poll worker runs. With a message it goes
        // away without the okCancel question that closeAsks sees on a normal close.
        if (message.isEmpty()) {
            QVERIFY(console->isVisible());
            QVERIFY(console->pollWorker() && console->pollWorker()->isRunning());
        } else {
            // Closed without asking; the program ends with it.
            QTRY_VERIFY(console.isNull());
            QCOMPARE(m_fx.prompts().count(QStringLiteral("okCancel")), 0);
        }
    }

    // Selects whether the emulator sends the balance reply's code as the number 0 or as the text
    // "0".
    void balanceRefresh_data()
    {
        QTest::addColumn<bool>("codeAsText");
        QTest::newRow("code 0") << false;
        QTest::newRow("code \"0\"") << true;
    }
    // Parts 3 and 10 and the withdrawable box follow a refresh whose code is the number 0;
    // a quoted "0" changes nothing. A click on the status bar confirms at once either way.
    void balanceRefresh()
    {
        QFETCH(bool, codeAsText);
        // The CodeAsString fault makes the balance reply carry its code as a quoted string.
        if (codeAsText)
            m_fx.sim().control().setFault("/api/user/balance", {sim::FaultKind::CodeAsString, 0, 0});
        UserConsole *console = m_fx.openConsole();
        auto *withdrawable = control<QLineEdit>(console, "编辑框_可提现积分");
        // Opening the console sends exactly one balance request.
        QTRY_COMPARE(m_fx.requests("/api/user/balance"), 1);
        QTRY_VERIFY(!console->balanceRefresh()->busy());
        // The balance reads "100.00" in both cases, so that value is in place before any refresh.
        // The withdrawable part and box show "12.50" only when the reply is accepted; otherwise
        // they keep "0" and "*".
        QCOMPARE(console->statusPart(UserConsole::kBalancePart), QStringLiteral("100.00"));
        QCOMPARE(console->statusPart(UserConsole::kWithdrawablePart),
            codeAsText ? QStringLiteral("0") : QStringLiteral("12.50"));
        QCOMPARE(withdrawable->text(), codeAsText ? QStringLiteral("*") : QStringLiteral("12.50"));

        // The platform's balance changes; a click on the status bar fetches it. Clicks during
        // a refresh add one more refresh after it, not one each.
        m_fx.sim().store().exec(
            "UPDATE accounts SET balance = 4321, withdrawable = 99 WHERE username = 'demo'");
        // Cleared so that only the balloons from the three clicks are counted.
        m_fx.prompts().clear();
        // Each of the three clicks inside the status bar shows the balloon at once, but the
        // request count only goes from 1 to 3. The first click starts a refresh, and the two
        // clicks made while it runs collapse into one follow-up.
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(console->statusBar(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(
            m_fx.prompts().texts(QStringLiteral("balloon")), QStringList(3, QStringLiteral("刷新余额成功")));
        QTRY_COMPARE(m_fx.requests("/api/user/balance"), 3);
        QTRY_VERIFY(!console->balanceRefresh()->busy());
        // Stored amounts are in hundredths: balance 4321 shows as "43.21" and withdrawable 99 as
        // "0.99". With the quoted code nothing changes.
        QCOMPARE(console->statusPart(UserConsole::kBalancePart),
            codeAsText ? QStringLiteral("100.00") : QStringLiteral("43.21"));
        QCOMPARE(console->statusPart(UserConsole::kWithdrawablePart),
            codeAsText ? QStringLiteral("0") : QStringLiteral("0.99"));
        // An accepted refresh also writes the new balance into the session.
        QCOMPARE(
            SessionState::current().balance, codeAsText ? QStringLiteral("100.00") : QStringLiteral("43.21"));
    }

    // Selects the answer given to the exit question.
    void closeAsks_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel") << false;
        QTest::newRow("ok") << true;
    }
    void closeAsks()
    {
        QFETCH(bool, confirm);
        QPointer<UserConsole> console = m_fx.openConsole();
        // The answer is queued before close, so the question returns at once with it.
        m_fx.prompts().answerNext(confirm);
        // close() asks "退出用户端" once through okCancel. OK deletes the console; Cancel leaves it
        // visible with its poll worker still running.
        console->close();
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("okCancel")), QStringList{QStringLiteral("退出用户端")});
        if (confirm) {
            QTRY_VERIFY(console.isNull());
        } else {
            QVERIFY(console->isVisible());
            QVERIFY(console->pollWorker()->isRunning());
        }
    }

    void testAccountSearchesAtStart()
    {
        // With config.testAccount set, the console fills "项目列表搜索1" with a fixed project name and
        // loads the matching projects into "收码_项目列表" by itself. QTRY waits because that list
        // arrives later.
        UserConsole *console
            = m_fx.openConsole(true, [](AppContext &c) { c.config.testAccount = QStringLiteral("demo"); });
        auto *combo = control<QComboBox>(console, "收码_项目列表");
        QTRY_VERIFY(combo->count() > 0);
        QVERIFY(combo->itemText(0).contains(QStringLiteral("携程")));
        QCOMPARE(control<QLineEdit>(console, "项目列表搜索1")->text(), QStringLiteral("携程"));
    }

    // The console's short hints appear in its own balloon control "气球提示框1".
    void balloonTipIsNamed()
    {
        // A real QtPrompts replaces the recording one, so the balloon is a widget that can be
        // found by its name.
        QtPrompts prompts;
        QPointer<UserConsole> console = m_fx.openConsole(true, [&](AppContext &c) { c.prompts = &prompts; });
        QVERIFY(console);
        QTest::mouseClick(console->statusBar(), Qt::LeftButton, {}, QPoint(5, 5));
        auto *balloon = console->findChild<QLabel *>(QStringLiteral("气球提示框1"));
        QVERIFY(balloon);
        QCOMPARE(balloon->text(), QStringLiteral("刷新余额成功"));
        // The refresh started by the click is waited out before the console is deleted.
        QTRY_VERIFY(!console->balanceRefresh()->busy());
        delete console; // before the prompts it uses
    }

    // Closing the console after its question ends the program, also while another window of
    // the program is still open. Runs the application's own event loop, so it comes last.
    void confirmedCloseEndsTheProgram()
    {
        QPointer<UserConsole> console = m_fx.openConsole();
        QVERIFY(console);
        // A second visible window means the program's end cannot come from its last window
        // closing.
        QWidget other;
        other.show();
        QSignalSpy quitting(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        m_fx.prompts().answerNext(true);
        // The close is queued to run inside exec, once the event loop has started.
        QTimer::singleShot(0, console, &QWidget::close);
        // Only keeps a broken wiring from hanging the run.
        QTimer guard;
        guard.setSingleShot(true);
        // If the program has not ended within five seconds, the guard leaves the loop with 1,
        // which fails the comparison below.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        // exec returns 0 only when the console's confirmed close ends the program; aboutToQuit
        // then fires once and the console is deleted.
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.count(), 1);
        QVERIFY(console.isNull());
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("okCancel")), QStringList{QStringLiteral("退出用户端")});
    }
};

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestUserConsole)
#include "tst_userconsole.moc"
