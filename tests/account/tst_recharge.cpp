// Pages "充值" and "USDT充值" of the buyer console, driven offscreen by control names
// against the emulator: card-secret redemption with its balance refresh, the records of
// redeemed secrets, the purchase links and what of them may reach the browser, and the USDT
// address copy.
#include "account/BalanceRefresh.h"
#include "account/recharge/CardSecretRecharge.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "buyer/BuyerFixture.h"
#include "buyer/UserConsole.h"
#include "buyer/pages/RechargePage.h"
#include "buyer/pages/UsdtRechargePage.h"
#include "platform/PagedList.h"
#include "platform/paged/PagedLoader.h"
#include "ui/paged/PagedListView.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace vq;
using namespace vq::test;

namespace {

const QString kUnused = QStringLiteral("TarvoA1B2C3D4E5F6G"); // seeded, worth 10.00
const QString kRedeemed = QStringLiteral("TarvoX3Y4Z5A6B7C8D"); // seeded, redeemed by demo

// Every Qt message of the process, to show that no secret reaches a log line.
QMutex g_logMutex;
// Appended from whatever thread logs a message, hence guarded by g_logMutex; the redeem test scans
// it.
QStringList g_log;
// The handler that was installed before recordMessage, chained so messages still reach the usual
// output.
QtMessageHandler g_previous = nullptr;

// Appends under the lock, then forwards to the previous handler after the lock is released, so
// that handler never runs while holding it.
void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.append(text);
    }
    if (g_previous)
        g_previous(type, context, text);
}

// Turns UTF-8 literals into the expected row for the data tables; for example, strings({"1",
// "K1"}) gives a two-entry list.
QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Field names of a decoded form in sending order, for checking request layout; values are ignored.
QStringList names(const FormFields &form)
{
    QStringList list;
    for (const auto &[name, value] : form)
        list.append(name);
    return list;
}

// Finds a menu-bar item by top-menu text and item text; a missing item ends the run through
// qFatal, so the return after it is never reached.
QAction *menuItem(QMainWindow *window, const QString &menu, const QString &item)
{
    for (QAction *top : window->menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction *action : top->menu()->actions()) {
            if (action->text() == item)
                return action;
        }
    }
    qFatal("no menu item %s", qPrintable(item));
    return nullptr;
}

} // namespace

// Each test function gets a freshly started emulator and console from init, and cleanup tears them
// down. Settings are kept in a temporary vq.ini so a test can read what was written.
class TestRecharge final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_settings;
    UserConsole *m_console = nullptr;

    // Looks a control up by its objectName under the open console.
    template <typename T> T *control(const char *name) const { return findControl<T>(m_console, name); }
    RechargePage *page() const { return control<RechargePage>("充值"); }
    QLineEdit *cardSecret() const { return control<QLineEdit>("积分充值卡密"); }
    QTableView *records() const { return control<QTableView>("充值记录列表"); }
    QTableView *links() const { return control<QTableView>("卡密链接框"); }

    bool open()
    {
        // The context hook points the console's settings at the temporary store, so writes land in
        // this test's vq.ini.
        m_console = m_fx.openConsole(true, [this](AppContext &c) { c.settings = m_settings.get(); });
        if (!m_console)
            return false;
        // The open fails if the console is not created or does not settle.
        return m_fx.settleConsole();
    }

    // Clicks "积分充值" with this text in the box and waits until the answer is shown.
    bool redeem(const QString &text)
    {
        cardSecret()->setText(text);
        // Counts the "information" prompts before the click and waits for one more, so an earlier
        // prompt cannot satisfy the wait.
        const int shown = m_fx.prompts().count(QStringLiteral("information"));
        QTest::mouseClick(control<QPushButton>("积分充值提交"), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] { return m_fx.prompts().count(QStringLiteral("information")) > shown; }, 5000);
    }

    bool loadRecords()
    {
        // The spy is attached before the click, so even a quick load is caught.
        QSignalSpy loaded(page()->recordsLoader(), &PagedLoader::loaded);
        QTest::mouseClick(control<QPushButton>("积分充值记录"), Qt::LeftButton);
        return loaded.wait(5000);
    }

    // Display text of a model cell; an invalid index gives an empty string.
    static QString cell(QTableView *view, int row, int column)
    {
        return view->model()->index(row, column).data().toString();
    }
    // Returns the first row whose cell in the given column equals text, or -1, so rows can be
    // found without depending on their order.
    static int findRow(QTableView *view, int column, const QString &text)
    {
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (cell(view, row, column) == text)
                return row;
        }
        return -1;
    }

    // Reads the balance straight from the emulator's store, which checks the platform side
    // independently of what the console shows.
    qint64 storedBalance(const QString &user)
    {
        return m_fx.sim()
            .store()
            .scalar("SELECT balance FROM accounts WHERE username = ?", {user})
            .toLongLong();
    }

private slots:
    // Installed once for the whole run, so messages from every test function reach g_log;
    // g_previous keeps the handler that was replaced.
    void initTestCase() { g_previous = qInstallMessageHandler(recordMessage); }

    void init()
    {
        QVERIFY(m_fx.start());
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<SettingsStore>(m_dir->filePath(QStringLiteral("vq.ini")));
        QVERIFY(open());
    }

    void cleanup()
    {
        // The console pointer is cleared so no test function sees a console left over from the
        // previous one.
        m_fx.stop();
        m_console = nullptr;
        // Settings are dropped before the directory, whose removal deletes vq.ini.
        m_settings.reset();
        m_dir.reset();
    }

    void pageControls()
    {
        // An untouched box holds cardSecretPlaceholder, and the untouched-box refusal case relies
        // on this.
        QCOMPARE(cardSecret()->text(), cardSecretPlaceholder);
        QCOMPARE(cardSecret()->accessibleName(), QStringLiteral("积分充值卡密"));
        QCOMPARE(control<QPushButton>("积分充值提交")->text(), QStringLiteral("积分充值"));
        QCOMPARE(control<QPushButton>("积分充值记录")->text(), QStringLiteral("充值记录"));
        QCOMPARE(control<QPushButton>("购买卡密按钮")->text(), QStringLiteral("卡密链接"));
        const QStringList recordHeaders{QStringLiteral("序号"), QStringLiteral("卡密"),
            QStringLiteral("状态"), QStringLiteral("使用人"), QStringLiteral("金额"),
            QStringLiteral("使用时间")};
        for (int i = 0; i < recordHeaders.size(); ++i)
            QCOMPARE(records()->model()->headerData(i, Qt::Horizontal).toString(), recordHeaders.at(i));
        const QStringList linkHeaders{QStringLiteral("序号"), QStringLiteral("售卡人"),
            QStringLiteral("购买链接"), QStringLiteral("卡密金额")};
        for (int i = 0; i < linkHeaders.size(); ++i)
            QCOMPARE(links()->model()->headerData(i, Qt::Horizontal).toString(), linkHeaders.at(i));
        // The first action of the link menu is the one later tests trigger to open a link.
        QCOMPARE(page()->linkMenu()->actions().first()->text(), QStringLiteral("打开网址"));
    }

    // A card secret redeemed: the platform's answer, the balance in the status bar goes up
    // by its value, and the secret shows in the records as used by this account.
    void redeemRaisesBalanceAndShowsInRecords()
    {
        m_console->findChild<QTabWidget *>(QStringLiteral("选择夹1"))
            ->setCurrentIndex(UserConsole::RechargePageIndex);
        // Starts at 100.00; redeeming kUnused, worth 10.00, must bring the status bar to 110.00.
        QCOMPARE(m_console->statusPart(UserConsole::kBalancePart), QStringLiteral("100.00"));
        QVERIFY(redeem(kUnused));
        QCOMPARE(m_fx.prompts().last(QStringLiteral("information")), QStringLiteral("充值成功，到账10.00"));
        // QTRY is needed because the balance refresh after the answer runs asynchronously.
        QTRY_COMPARE(m_console->statusPart(UserConsole::kBalancePart), QStringLiteral("110.00"));
        // The session state carries the new balance along with the status bar.
        QCOMPARE(SessionState::current().balance, QStringLiteral("110.00"));

        QVERIFY(loadRecords());
        QVERIFY(records()->isVisible());
        // Records and links share one place on the page, so only one of the two tables is visible
        // at a time.
        QVERIFY(!links()->isVisible());
        const int row = findRow(records(), 1, kUnused);
        QVERIFY(row >= 0);
        QCOMPARE(cell(records(), row, 2), QStringLiteral("已使用"));
        QCOMPARE(cell(records(), row, 3), QStringLiteral("demo"));
        QCOMPARE(cell(records(), row, 4), QStringLiteral("10.00"));
        // "yyyy-MM-dd hh:mm:ss" without its year.
        QCOMPARE(cell(records(), row, 5).size(), 14);
        // The seeded redeemed secret is listed too, so there are at least two rows for the
        // serial-number checks below.
        QVERIFY(findRow(records(), 1, kRedeemed) >= 0);
        // Column 0 is a serial number counted from 1, not a value taken from the reply.
        QCOMPARE(cell(records(), 0, 0), QStringLiteral("1"));
        QCOMPARE(cell(records(), 1, 0), QStringLiteral("2"));

        // Requests as the platform received them: path and names in order.
        const QList<FormFields> pay = m_fx.forms("/api/user/km_pay");
        // Exactly one km_pay request goes out per redemption.
        QCOMPARE(pay.size(), 1);
        QCOMPARE(names(pay.first()),
            (QStringList{QStringLiteral("token"), QStringLiteral("name"), QStringLiteral("kami"),
                QStringLiteral("sign")}));
        QCOMPARE(BuyerFixture::field(pay.first(), QStringLiteral("name")), QStringLiteral("demo"));
        QCOMPARE(BuyerFixture::field(pay.first(), QStringLiteral("kami")), kUnused);
        const QList<FormFields> history = m_fx.forms("/api/user/carmy_lj");
        QCOMPARE(history.size(), 1);
        QCOMPARE(names(history.first()),
            (QStringList{QStringLiteral("token"), QStringLiteral("name"), QStringLiteral("kami"),
                QStringLiteral("sign")}));
        QVERIFY(m_fx.requests("/api/user/balance") >= 1);

        // The secret is in no log line and not in vq.ini.
        m_settings->flush();
        // The file may not exist if nothing was written, so the content check runs only when the
        // file opens.
        QFile ini(m_dir->filePath(QStringLiteral("vq.ini")));
        if (ini.open(QIODevice::ReadOnly))
            QVERIFY(!ini.readAll().contains(kUnused.toUtf8()));
        // Holding the lock stops recordMessage from appending while the log is scanned.
        QMutexLocker lock(&g_logMutex);
        for (const QString &line : std::as_const(g_log))
            QVERIFY2(!line.contains(kUnused), qPrintable(line));
    }

    // The platform's refusal is shown as it says it; the balance stays where it was.
    void refusalsShowThePlatformText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentKami");
        QTest::addColumn<QString>("message");
        // Each case gives the text typed, the kami value expected in the request, and the
        // platform's message, which must be shown word for word.
        QTest::newRow("redeemed before") << kRedeemed << kRedeemed << QStringLiteral("卡密已被使用");
        QTest::newRow("unknown") << QStringLiteral("NOSUCHSECRET42") << QStringLiteral("NOSUCHSECRET42")
                                 << QStringLiteral("卡密不存在");
        // An untouched box sends its placeholder.
        QTest::newRow("untouched box")
            << cardSecretPlaceholder << cardSecretPlaceholder << QStringLiteral("卡密不存在");
    }
    void refusalsShowThePlatformText()
    {
        QFETCH(QString, text);
        QFETCH(QString, sentKami);
        QFETCH(QString, message);
        // The stored balance is read first, to show that a refusal changes nothing on the platform
        // side.
        const qint64 before = storedBalance(QStringLiteral("demo"));
        QVERIFY(redeem(text));
        QCOMPARE(m_fx.prompts().last(QStringLiteral("information")), message);
        // values() lists every kami sent to km_pay, so a single-entry list also shows that exactly
        // one request went out.
        QCOMPARE(m_fx.values("/api/user/km_pay", QStringLiteral("kami")), QStringList{sentKami});
        QCOMPARE(storedBalance(QStringLiteral("demo")), before);
        // The refresh that follows every answer keeps the balance shown.
        QTRY_VERIFY(m_fx.requests("/api/user/balance") >= 1);
        // Waits until the refresh has finished, so a late update cannot change the shown balance
        // after the check.
        QTRY_VERIFY(!m_console->balanceRefresh()->busy());
        QCOMPARE(m_console->statusPart(UserConsole::kBalancePart), QStringLiteral("100.00"));
    }

    void redeemWithoutReplyShowsNetworkHint()
    {
        // A Close fault leaves the next km_pay request without a reply, and the page must then
        // show kNetworkHint.
        m_fx.sim().control().setFault("/api/user/km_pay", {sim::FaultKind::Close, 0, 1});
        QVERIFY(redeem(kUnused));
        QCOMPARE(m_fx.prompts().last(QStringLiteral("information")), QString::fromUtf8(kNetworkHint));
    }

    // The button stays disabled until the answer is shown: a double click posts once.
    void doubleClickRedeemsOnce()
    {
        // The Delay fault keeps the request open while the second click and the direct call
        // arrive.
        m_fx.sim().control().setFault("/api/user/km_pay", {sim::FaultKind::Delay, 200, 1});
        cardSecret()->setText(kUnused);
        auto *button = control<QPushButton>("积分充值提交");
        QTest::mouseClick(button, Qt::LeftButton);
        // The button is disabled right after the click, before any reply has come.
        QVERIFY(!button->isEnabled());
        // Neither this second click nor the direct page()->redeem() below may send another
        // request, as the km_pay count checks.
        QTest::mouseClick(button, Qt::LeftButton);
        page()->redeem();
        QTRY_COMPARE(m_fx.prompts().count(QStringLiteral("information")), 1);
        // The button is enabled again by the time the answer is shown.
        QVERIFY(button->isEnabled());
        QCOMPARE(m_fx.requests("/api/user/km_pay"), 1);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("information")), QStringLiteral("充值成功，到账10.00"));
    }

    // Records read "zt" through the status table and lose the year of the time; a refused
    // or missing reply empties the list and says "获取数据失败".
    void recordRows_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("firstRow");
        QTest::addColumn<int>("rows");
        // The year is cut from s_shijian: a 19-character time keeps its last 14 characters, month
        // onwards. zt "0" and 1 map through the status table whether quoted or not.
        QTest::newRow("unused") << QByteArray(
            R"({"code":0,"data":[{"name":"demo","s_shijian":"2026-01-02 03:04:05","zt":"0","kami":"K1","money":"5.00"}]})")
                                << strings({"1", "K1", "未使用", "demo", "5.00", "01-02 03:04:05"}) << 1;
        // A code sent as the string "0" and money sent as a number are read as well.
        QTest::newRow("used") << QByteArray(
            R"({"code":"0","data":[{"name":"a","s_shijian":"2026-12-31 23:59:59","zt":1,"kami":"K2","money":10}]})")
                              << strings({"1", "K2", "已使用", "a", "10", "12-31 23:59:59"}) << 1;
        // A time that is not a timestamp ("abc") shows empty, an unknown zt such as "2" is shown
        // as it stands, and a mostly empty second object still becomes a row, giving 2.
        QTest::newRow("other state") << QByteArray(
            R"({"code":0,"data":[{"name":"b","s_shijian":"abc","zt":"2","kami":"K3","money":"1"},{"name":"c"}]})")
                                     << strings({"1", "K3", "2", "b", "1", ""}) << 2;
        // With no data there are no rows, and firstRow is empty, so no cell is compared.
        QTest::newRow("empty data") << QByteArray(R"({"code":0,"data":[]})") << QStringList{} << 0;
    }
    void recordRows()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, firstRow);
        QFETCH(int, rows);
        // QAbstractItemModelTester checks the model's signals and structure while it is refilled.
        QAbstractItemModelTester tester(records()->model());
        m_fx.sim().control().setNextReply("/api/user/carmy_lj", sim::SimReply::json(reply));
        QVERIFY(loadRecords());
        QCOMPARE(records()->model()->rowCount(), rows);
        for (int column = 0; column < firstRow.size(); ++column)
            QCOMPARE(cell(records(), 0, column), firstRow.at(column));
        // A successful load, even one with zero rows, shows no prompt.
        QCOMPARE(m_fx.prompts().count(QStringLiteral("information")), 0);
    }

    void recordsRefusedSayNoData_data()
    {
        QTest::addColumn<int>("fault"); // -1: a refusal reply
        QTest::newRow("refused") << -1;
        // FaultKind values travel through the int data column and are cast back below.
        QTest::newRow("no reply") << int(sim::FaultKind::Close);
        QTest::newRow("not json") << int(sim::FaultKind::NotJson);
    }
    void recordsRefusedSayNoData()
    {
        QFETCH(int, fault);
        // A first successful load fills the list, so the test can see the refusal empty it.
        QVERIFY(loadRecords());
        QVERIFY(records()->model()->rowCount() > 0);
        if (fault < 0)
            m_fx.sim().control().setNextReply(
                "/api/user/carmy_lj", sim::SimReply::json(R"({"code":1,"msg":"登录失效"})"));
        else
            m_fx.sim().control().setFault("/api/user/carmy_lj", {sim::FaultKind(fault), 0, 1});
        // Waits on the loader's refused signal, not on loaded.
        QSignalSpy refused(page()->recordsLoader(), &PagedLoader::refused);
        QTest::mouseClick(control<QPushButton>("积分充值记录"), Qt::LeftButton);
        QVERIFY(refused.wait(5000));
        QCOMPARE(m_fx.prompts().last(QStringLiteral("information")), QStringLiteral("获取数据失败"));
        QCOMPARE(records()->model()->rowCount(), 0);
    }

    // Menu "卡密充值" opens the page and loads the purchase links in place of the records.
    void purchaseLinksFromMenu()
    {
        QSignalSpy loaded(page()->linksLoader(), &PagedLoader::loaded);
        // Triggering the menu item both switches to the page and starts the links load.
        menuItem(m_console, QStringLiteral("在线充值"), QStringLiteral("卡密充值"))->trigger();
        QCOMPARE(m_console->findChild<QTabWidget *>(QStringLiteral("选择夹1"))->currentIndex(),
            int(UserConsole::RechargePageIndex));
        QVERIFY(loaded.wait(5000));
        QVERIFY(links()->isVisible());
        QVERIFY(!records()->isVisible());
        // The emulator's seeded links give two rows.
        QCOMPARE(links()->model()->rowCount(), 2);
        QCOMPARE(cell(links(), 0, 0), QStringLiteral("1"));
        QCOMPARE(cell(links(), 0, 1), QStringLiteral("shop"));
        QCOMPARE(cell(links(), 0, 2), QStringLiteral("https://shop.example.com/buy?card=10"));
        QCOMPARE(cell(links(), 0, 3), QStringLiteral("10.00"));
        const QList<FormFields> forms = m_fx.forms("/api/user/pay_url");
        QCOMPARE(forms.size(), 1);
        // pay_url is sent with only token and sign.
        QCOMPARE(names(forms.first()), (QStringList{QStringLiteral("token"), QStringLiteral("sign")}));

        // "充值记录" brings the records back in the same place.
        QVERIFY(loadRecords());
        QVERIFY(records()->isVisible());
        QVERIFY(!links()->isVisible());
        // Menu "充值记录" only shows the page.
        m_fx.sim().control().clearJournal();
        // With the journal cleared, any carmy_lj request caused by the menu would be counted, and
        // none may be.
        menuItem(m_console, QStringLiteral("记录明细"), QStringLiteral("充值记录"))->trigger();
        QCOMPARE(m_fx.requests("/api/user/carmy_lj"), 0);
    }

    // A link from the platform reaches the browser only when it is a web address.
    void purchaseLinkOpening_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("https://shop.example.com/buy?card=10") << true;
        // Only http and https addresses that have a host are opened, and the scheme is compared
        // without regard to case.
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8080/km") << true;
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://shop.example.com/") << true;
        // Other schemes, plain paths, a missing host and empty text never reach the url prompt.
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("program") << QStringLiteral("/usr/bin/xterm") << false;
        QTest::newRow("custom scheme") << QStringLiteral("steam://run/10") << false;
        QTest::newRow("no host") << QStringLiteral("http:///etc/passwd") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void purchaseLinkOpening()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        // A one-row reply is built per case, so the link under test is the only one listed.
        QJsonObject row{{QStringLiteral("name"), QStringLiteral("shop")}, {QStringLiteral("url"), url},
            {QStringLiteral("money"), QStringLiteral("10.00")}};
        m_fx.sim().control().setNextReply("/api/user/pay_url",
            sim::SimReply::json(QJsonDocument(
                QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), QJsonArray{row}}})
                                    .toJson(QJsonDocument::Compact)));
        QSignalSpy loaded(page()->linksLoader(), &PagedLoader::loaded);
        QTest::mouseClick(control<QPushButton>("购买卡密按钮"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(links()->model()->rowCount(), 1);

        // Double click on the row, and the row menu's "打开网址".
        const QModelIndex index = links()->model()->index(0, 2);
        const QPoint at = links()->visualRect(index).center();
        // The view takes a double click on the row it saw pressed.
        QTest::mouseClick(links()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(links()->viewport(), Qt::LeftButton, {}, at);
        // The prompts record each opened link under "url"; a refused link leaves nothing.
        const QStringList once = opened ? QStringList{url} : QStringList{};
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("url")), once);
        // The row menu acts on the selected row, so that row is selected first.
        links()->selectRow(0);
        page()->linkMenu()->actions().first()->trigger();
        // Each opening is recorded again, so an allowed link appears twice after the menu action.
        const QStringList twice = opened ? QStringList{url, url} : QStringList{};
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("url")), twice);
    }

    // "打开网址" with no row selected does nothing.
    void linkMenuWithoutRowDoesNothing()
    {
        page()->loadPurchaseLinks();
        QTRY_COMPARE(links()->model()->rowCount(), 2);
        // The selection is cleared so the row menu has no row to act on.
        links()->clearSelection();
        QSignalSpy refused(page()->linksView(), &PagedListView::menuRefused);
        // Emitting the table's signal directly reaches showRowMenu without a real right-click;
        // with no row selected it emits menuRefused and shows nothing.
        emit links()->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(refused.count(), 1);
        // Triggering the action anyway must open nothing.
        page()->linkMenu()->actions().first()->trigger();
        QCOMPARE(m_fx.prompts().count(QStringLiteral("url")), 0);
    }

    // The reply's "code" is not examined: the links it holds are listed, and nothing is said.
    void purchaseLinksListedWhateverTheCode()
    {
        // The reply carries code 1 with a msg, yet its data is still listed.
        m_fx.sim().control().setNextReply("/api/user/pay_url",
            sim::SimReply::json("{\"code\":1,\"msg\":\"暂无\",\"data\":[{\"name\":\"shop\","
                                "\"url\":\"http://a.example/1\",\"money\":\"5.00\"}]}"));
        QSignalSpy loaded(page()->linksLoader(), &PagedLoader::loaded);
        page()->loadPurchaseLinks();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(links()->model()->rowCount(), 1);
        QCOMPARE(links()->model()->index(0, 2).data().toString(), QStringLiteral("http://a.example/1"));
        QCOMPARE(m_fx.prompts().count(QStringLiteral("information")), 0);
    }

    void purchaseLinksWithoutReplyStayEmpty()
    {
        // Without a reply the links loader reports refused, but unlike the records list it shows
        // no prompt.
        m_fx.sim().control().setFault("/api/user/pay_url", {sim::FaultKind::Close, 0, 1});
        QSignalSpy refused(page()->linksLoader(), &PagedLoader::refused);
        page()->loadPurchaseLinks();
        QVERIFY(refused.wait(5000));
        QCOMPARE(links()->model()->rowCount(), 0);
        QCOMPARE(m_fx.prompts().count(QStringLiteral("information")), 0);
    }

    void usdtPage()
    {
        auto *usdt = control<UsdtRechargePage>("USDT充值");
        QVERIFY(control<QLabel>("USDT_公告")
                    ->text()
                    .startsWith(QStringLiteral("当前为TRC20通道,请使用USDT,最低充值50元")));
        QVERIFY(control<QLabel>("USDT_公告")->text().contains(QStringLiteral("注意内容：")));
        QCOMPARE(control<QLabel>("usdt价格提示")->text(), QStringLiteral("RMB汇率："));
        // The amount box starts empty, and the address box holds "*" until it is set.
        QCOMPARE(control<QLineEdit>("编辑框_USDT充值金额")->text(), QString());
        QLineEdit *address = control<QLineEdit>("编辑框_USDT支付key");
        QCOMPARE(address->text(), QStringLiteral("*"));
        // Copying goes through the prompts, which record the clipboard text and the balloon tip.
        address->setText(QStringLiteral("TQn9Y2khEsLJW1ChVWFMSMeRDow5KcbLSE"));
        QTest::mouseClick(control<QPushButton>("复制支付地址"), Qt::LeftButton);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("clipboard")),
            QStringList{QStringLiteral("TQn9Y2khEsLJW1ChVWFMSMeRDow5KcbLSE")});
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("复制USDT支付key成功"));
        Q_UNUSED(usdt);
        // The menu bar has no entry for the page: its tab leads there.
        for (QAction *top : m_console->menuBar()->actions()) {
            if (top->menu()) {
                for (QAction *item : top->menu()->actions())
                    QVERIFY(item->text() != QStringLiteral("USDT充值"));
            }
        }
    }

    // A count sent as a JSON number and as a numeric string page the same.
    void quotedCountPagesLikeANumber_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("pages");
        // 57 records at a page size of "20" make 3 pages: 20 + 20 + 17.
        QTest::newRow("number") << QStringLiteral("57") << 3;
        QTest::newRow("quoted") << QStringLiteral("\"57\"") << 3;
        // Spaces around a quoted number are tolerated.
        QTest::newRow("quoted with spaces") << QStringLiteral("\" 57 \"") << 3;
        QTest::newRow("quoted zero") << QStringLiteral("\"0\"") << 0;
        // A count that is not a number, or a missing count, gives 0 pages, the same as zero.
        QTest::newRow("not a number") << QStringLiteral("\"many\"") << 0;
        QTest::newRow("missing") << QString() << 0;
    }
    void quotedCountPagesLikeANumber()
    {
        QFETCH(QString, count);
        QFETCH(int, pages);
        // The count field is left out of the reply when the count column is empty.
        const QString reply = QStringLiteral(R"({"code":0,"msg":"ok",)")
            + (count.isEmpty() ? QString() : QStringLiteral(R"("count":)") + count + QLatin1Char(','))
            + QStringLiteral(R"("data":[]})");
        // readPagedReply and totalPages are called directly, without the emulator or the console.
        const PagedResult result = readPagedReply(reply, rechargeRecordColumns());
        QVERIFY(result.succeeded);
        // The page size is passed as a string.
        QCOMPARE(totalPages(result.count, QStringLiteral("20")), pages);
    }

    // Pictures of both pages with real content, for a person to look at. Runs only when
    // VQ_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("VQ_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VQ_SCREENSHOT_DIR is not set");
        auto *tabs = m_console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        tabs->setCurrentIndex(UserConsole::RechargePageIndex);
        QVERIFY(redeem(kUnused));
        QTRY_COMPARE(m_console->statusPart(UserConsole::kBalancePart), QStringLiteral("110.00"));
        // Typed but not redeemed, so the box shows text in the picture.
        cardSecret()->setText(QStringLiteral("TasblN3U2E4P4C7S2E"));
        QVERIFY(loadRecords());
        // Short waits let the views repaint before each grab.
        QTest::qWait(100);
        QVERIFY(m_console->grab().save(QDir(dir).filePath(QStringLiteral("recharge-records.png"))));
        QSignalSpy loaded(page()->linksLoader(), &PagedLoader::loaded);
        QTest::mouseClick(control<QPushButton>("购买卡密按钮"), Qt::LeftButton);
        QVERIFY(loaded.wait(5000));
        QTest::qWait(100);
        QVERIFY(m_console->grab().save(QDir(dir).filePath(QStringLiteral("recharge-links.png"))));
        tabs->setCurrentIndex(UserConsole::UsdtRechargePageIndex);
        QTest::qWait(100);
        QVERIFY(m_console->grab().save(QDir(dir).filePath(QStringLiteral("usdt.png"))));
    }
};

QTEST_MAIN(TestRecharge)
#include "tst_recharge.moc"
