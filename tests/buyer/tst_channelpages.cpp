// Pages "专属", "供卡" and "缺卡" of the buyer console and the dedicated channels of the
// project combo, driven offscreen by control names against the emulator: joining, listing
// and leaving channels, the hall supply search, and card-shortage demands from posting to
// docking and deletion. Request bodies are checked as the emulator's journal has them.
#include "BuyerFixture.h"
#include "session/LoginFlow.h"
#include "session/SessionState.h"
#include "buyer/DedicatedChannels.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "buyer/pages/DedicatedPage.h"
#include "buyer/pages/ShortagePage.h"
#include "buyer/pages/SupplyPage.h"
#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"
#include "platform/paged/PagedLoader.h"
#include "ui/paged/PagedListView.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

using namespace vq;
using namespace vq::test;

namespace {

// Wraps a literal as a QByteArray so that a canned reply written as a raw string fits a QByteArray
// data column. The text is taken up to its first null byte and is not checked for being JSON.
QByteArray json(const char *text)
{
    return QByteArray(text);
}

// Texts of the menu's actions in their order, so a test can compare a whole menu at once. A
// separator, if the menu had one, would show up as an empty text in that comparison.
QStringList menuTexts(QMenu *menu)
{
    QStringList items;
    for (QAction *action : menu->actions())
        items.append(action->text());
    return items;
}

// Returns the first action whose text matches exactly. With no match, qFatal aborts the whole test
// run, not just the current test, so a renamed item stops every later test. The return after it is
// not reached.
QAction *menuItem(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    qFatal("no menu item");
    return nullptr;
}

// Reads one column row by row through the model's header lookup. An empty model yields an empty
// list, which is what the failure rows compare against with QStringList{}.
QStringList column(const PagedModel *model, const QString &header)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->text(row, header));
    return texts;
}

} // namespace

// Each private slot is one test. Qt runs init before and cleanup after every test function and
// every data row, so each test starts with the emulator started again and a console opened anew by
// the fixture.
class TestChannelPages final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    // Set by init for each test. The console comes from the fixture, and the three page pointers
    // below are the first child of each page type that findChild meets.
    UserConsole *m_console = nullptr;
    DedicatedPage *m_dedicated = nullptr;
    SupplyPage *m_supply = nullptr;
    ShortagePage *m_shortage = nullptr;

    // Looks a control up below the console by its control name, the Chinese names that all the
    // tests below use.
    template <typename T> T *control(const char *name) { return findControl<T>(m_console, name); }
    // The rows of page "专属" are read through the model of the page's loader, whichever load filled
    // them: a public search, the own list, or the reload after a join.
    PagedModel *channels() { return m_dedicated->loader()->model(); }
    PagedModel *demands() { return m_shortage->loader()->model(); }
    // Texts of every prompt of kind "information" that the fixture recorded since init or the last
    // clear, in order. Tests compare the whole list, so an extra message fails them.
    QStringList messages() { return m_fx.prompts().texts(QStringLiteral("information")); }
    // Only the latest balloon. Where the number of balloons matters, the tests read
    // texts("balloon") instead.
    QString balloon() { return m_fx.prompts().last(QStringLiteral("balloon")); }

    // Expected bodies are built from the current session's token, so they hold whatever token the
    // fixture's login produced. Every form checked here starts with this field.
    QString sessionPrefix() { return QStringLiteral("token=") + SessionState::current().token; }
    // The sign field that closes most forms, derived from the same token by ApiClient::signOf. The
    // demand post in publishBodies is built without it.
    QString signPart() { return QStringLiteral("&sign=") + ApiClient::signOf(SessionState::current().token); }

    // Every body the emulator recorded for the path, in the order received, decoded as UTF-8 form
    // text. Tests compare these bodies whole, so both field order and encoding count.
    QStringList bodies(const QByteArray &path)
    {
        QStringList list;
        for (const sim::SimRequest &request : m_fx.sim().journal().entriesFor(path))
            list.append(QString::fromUtf8(request.content));
        return list;
    }

    // Sets the emulator's answer for the next request to the path to the given JSON body. Rows
    // that leave the reply empty keep the emulator's own answer.
    void cannedReply(const QByteArray &path, const QByteArray &body)
    {
        m_fx.sim().control().setNextReply(path, sim::SimReply::json(body));
    }

    // Runs something that starts a load of "用户专属列表" and waits for its end.
    template <typename Start> bool channelLoad(Start start)
    {
        // Both spies exist before start() runs, so a load that ends inside start() is still seen.
        // The wait ends on loaded or refused, or after 5000 ms. It also returns true for a
        // refusal, so callers check rows or prompts for the outcome.
        QSignalSpy loaded(m_dedicated->loader(), &PagedLoader::loaded);
        QSignalSpy refused(m_dedicated->loader(), &PagedLoader::refused);
        start();
        return QTest::qWaitFor([&] { return !loaded.isEmpty() || !refused.isEmpty(); }, 5000);
    }
    // Sets the box to the text, then clicks the search button and waits as channelLoad does. The
    // first page is asked for, as the page=1 in publicSearch shows.
    bool searchChannels(const QString &text)
    {
        control<QLineEdit>("专属搜索内容")->setText(text);
        return channelLoad(
            [&] { QTest::mouseClick(control<QPushButton>("专属列表搜索按钮"), Qt::LeftButton); });
    }
    // Loads the buyer's own channels through the "我的专属" button. That request carries no search
    // text, page or limit, as myChannelsListed checks.
    bool myChannels()
    {
        return channelLoad(
            [&] { QTest::mouseClick(control<QPushButton>("专属列表我的专属"), Qt::LeftButton); });
    }
    // Selects the first row whose text under the header equals the given text. It returns false if
    // no row matches, so callers wrap it in QVERIFY rather than act on a wrong row.
    bool selectRow(QTableView *view, const PagedModel *model, const QString &header, const QString &text)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->text(row, header) == text) {
                view->selectRow(row);
                return true;
            }
        }
        return false;
    }

    // The spy is attached before the click, so a quick "searched" is not missed. There is a single
    // signal here, and the supply page emits it on failure as well, as supplyOutcomes relies on.
    bool searchSupply(const QString &text)
    {
        control<QLineEdit>("供卡搜索_编辑框")->setText(text);
        QSignalSpy searched(m_supply, &SupplyPage::searched);
        QTest::mouseClick(control<QPushButton>("供卡查询"), Qt::LeftButton);
        return searched.wait(5000);
    }

    // Loads the demand list by triggering "查看缺卡列表" on the page's row menu directly, without
    // opening the menu or selecting a row. Like channelLoad, it returns true on a refusal too.
    bool loadDemands()
    {
        QSignalSpy loaded(m_shortage->loader(), &PagedLoader::loaded);
        QSignalSpy refused(m_shortage->loader(), &PagedLoader::refused);
        menuItem(m_shortage->rowMenu(), QStringLiteral("查看缺卡列表"))->trigger();
        return QTest::qWaitFor([&] { return !loaded.isEmpty() || !refused.isEmpty(); }, 5000);
    }
    // Types the project search text and clicks "搜索". projectsSearched comes for found, not found
    // and refused alike, since demandProjectSearch waits on it in each case.
    bool findDemandProject(const QString &text)
    {
        control<QLineEdit>("编辑框_专属搜索")->setText(text);
        QSignalSpy searched(m_shortage, &ShortagePage::projectsSearched);
        QTest::mouseClick(control<QPushButton>("超级按钮_搜索"), Qt::LeftButton);
        return searched.wait(5000);
    }
    // demandAnswered also comes when the client refuses the post itself, as the "bad reward" row
    // of publishRefusals shows. A true result therefore says only that the post was handled.
    bool publish()
    {
        QSignalSpy answered(m_shortage, &ShortagePage::demandAnswered);
        QTest::mouseClick(control<QPushButton>("发布需求"), Qt::LeftButton);
        return answered.wait(5000);
    }

    // Project ids are read by name from the emulator's store, so expected combo items and form
    // fields follow the seeded ids rather than fixed numbers.
    qint64 projectIdOf(const char *name)
    {
        return m_fx.sim()
            .store()
            .scalar("SELECT id FROM projects WHERE name = ?", {QString::fromUtf8(name)})
            .toLongLong();
    }

private slots:
    // Runs before each test function and each data row. The prompts are cleared last, so prompts
    // raised while the console opened never count in a test's comparisons.
    void init()
    {
        QVERIFY(m_fx.start());
        m_console = m_fx.openConsole();
        QVERIFY(m_console);
        m_dedicated = m_console->findChild<DedicatedPage *>();
        m_supply = m_console->findChild<SupplyPage *>();
        m_shortage = m_console->findChild<ShortagePage *>();
        QVERIFY(m_dedicated && m_supply && m_shortage);
        m_fx.prompts().clear();
    }
    // The emulator is stopped first, then the global thread pool is given up to 10 s, so a request
    // still running cannot finish into the next test. processEvents then delivers what those
    // workers queued.
    void cleanup()
    {
        m_fx.stop();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
    }

    // --- the rules, as tables ---

    void cardTypes_data()
    {
        // Maps names to the codes the platform uses for card types. Any other text, the
        // placeholder and an empty name alike, maps to "6".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("实卡") << QStringLiteral("实卡") << QStringLiteral("1");
        QTest::newRow("虚拟") << QStringLiteral("虚拟") << QStringLiteral("2");
        QTest::newRow("电信") << QStringLiteral("电信") << QStringLiteral("3");
        QTest::newRow("移动") << QStringLiteral("移动") << QStringLiteral("4");
        QTest::newRow("联通") << QStringLiteral("联通") << QStringLiteral("5");
        QTest::newRow("placeholder") << QStringLiteral("需要的卡型") << QStringLiteral("6");
        QTest::newRow("empty") << QString() << QStringLiteral("6");
    }
    // The reverse lookup is checked only for the five named types, because code "6" names "未知" and
    // not the text that produced it.
    void cardTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QCOMPARE(cardTypeCode(name), code);
        if (code != QStringLiteral("6"))
            QCOMPARE(cardTypeName(code), name);
    }
    // Code "6", an empty code and a code past the known range all read as "未知".
    void unknownCardTypeCode()
    {
        QCOMPARE(cardTypeName(QStringLiteral("6")), QStringLiteral("未知"));
        QCOMPARE(cardTypeName(QStringLiteral("")), QStringLiteral("未知"));
        QCOMPARE(cardTypeName(QStringLiteral("9")), QStringLiteral("未知"));
    }

    // A channel is listed only when both counts read as non-negative numbers and they are not both
    // zero. A missing count reads as 0 ("free only" shows "总数:0 可用:2") and "00" reads as zero. A
    // count that is text or negative makes the record unreadable: it is counted but not listed.
    void publicChannelCounts_data()
    {
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("shown"); // empty: not listed
        QTest::addColumn<int>("unreadable");
        QTest::newRow("none at all") << QStringLiteral("0") << QStringLiteral("0") << QString() << 0;
        QTest::newRow("five, none free")
            << QStringLiteral("5") << QStringLiteral("0") << QStringLiteral("总数:5 可用:0") << 0;
        QTest::newRow("no counts") << QString() << QString() << QString() << 0;
        QTest::newRow("free only") << QString() << QStringLiteral("2") << QStringLiteral("总数:0 可用:2")
                                   << 0;
        QTest::newRow("zero written twice") << QStringLiteral("00") << QStringLiteral("0") << QString() << 0;
        QTest::newRow("not a number") << QStringLiteral("很多") << QStringLiteral("1") << QString() << 1;
        QTest::newRow("negative") << QStringLiteral("-1") << QStringLiteral("0") << QString() << 1;
    }
    void publicChannelCounts()
    {
        QFETCH(QString, total);
        QFETCH(QString, available);
        QFETCH(QString, shown);
        QFETCH(int, unreadable);
        // One record with its fields in the order name, price, code, total, available. The shaped
        // row keeps both counts in one text under ChannelTotal.
        const ShapedRows shaped = publicChannelRows(
            {{QStringLiteral("专属A"), QStringLiteral("1.00"), QStringLiteral("1-A"), total, available}});
        QCOMPARE(shaped.unreadable, unreadable);
        QCOMPARE(shaped.rows.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QCOMPARE(shaped.rows.first().at(ChannelTotal), shown);
    }

    // The supply count alone decides the outcome. Zero or missing drops the row, a number shows
    // after "可用：" with its full-width colon, and text counts the record as unreadable.
    void supplyCounts_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("shown"); // empty: not listed
        QTest::addColumn<int>("unreadable");
        QTest::newRow("zero") << QStringLiteral("0") << QString() << 0;
        QTest::newRow("three") << QStringLiteral("3") << QStringLiteral("可用：3") << 0;
        QTest::newRow("missing") << QString() << QString() << 0;
        QTest::newRow("text") << QStringLiteral("有") << QString() << 1;
    }
    void supplyCounts()
    {
        QFETCH(QString, count);
        QFETCH(QString, shown);
        QFETCH(int, unreadable);
        // The fields come in the order id, name, docking code, price, count. The count's text ends
        // up in the row's last column.
        const ShapedRows shaped = supplyRows({{QStringLiteral("1001"), QStringLiteral("微信"),
            QStringLiteral("101-A"), QStringLiteral("1.00"), count}});
        QCOMPARE(shaped.unreadable, unreadable);
        QCOMPARE(shaped.rows.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QCOMPARE(shaped.rows.first().last(), shown);
    }

    // The docking code shows only for state "1". Every other state, "2" and a missing state
    // included, shows "[未对接]" even when the record carries a code.
    void demandCodeColumn_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("docked") << QStringLiteral("1") << QStringLiteral("105-D") << QStringLiteral("105-D");
        QTest::newRow("open") << QStringLiteral("0") << QString() << QStringLiteral("[未对接]");
        QTest::newRow("open with a code")
            << QStringLiteral("2") << QStringLiteral("9-X") << QStringLiteral("[未对接]");
        QTest::newRow("no state") << QString() << QStringLiteral("9-X") << QStringLiteral("[未对接]");
    }
    void demandCodeColumn()
    {
        QFETCH(QString, state);
        QFETCH(QString, code);
        QFETCH(QString, shown);
        // The record is sized to DemandFieldCount with empty strings, so only the code and the
        // state differ between rows.
        QStringList record(DemandFieldCount);
        record[DemandCode] = code;
        record[DemandState] = state;
        QCOMPARE(demandRows({record}).first().at(DemandCode), shown);
        // A short record is padded, never read out of range.
        QCOMPARE(demandRows({QStringList{code}}).first().at(DemandCode), QStringLiteral("[未对接]"));
    }

    // The supply URL is plain http and carries, in this order, the token, page=1, the item and
    // limit=100. The item is percent-encoded as UTF-8 with its space turned into '+'.
    void supplyAddress()
    {
        QCOMPARE(supplySearchUrl(QStringLiteral("hall.example:81"),
                     QStringLiteral("9c1b7e3a5d2f80461e9ab3c7d05f2e68"), QStringLiteral("微信 A")),
            QStringLiteral(
                "http://hall.example:81/app/user/getItemList?token=9c1b7e3a5d2f80461e9ab3c7d05f2e68"
                "&page=1&item=%E5%BE%AE%E4%BF%A1+A&limit=100"));
        // By default the supply search goes to host:port of the client config. A supplySearchHost,
        // once set, replaces both, and no port is added to it.
        ClientConfig config;
        config.host = QStringLiteral("10.0.0.2");
        config.port = QStringLiteral("8088");
        QCOMPARE(config.supplySearchAddress(), QStringLiteral("10.0.0.2:8088"));
        config.supplySearchHost = QStringLiteral("hall.example");
        QCOMPARE(config.supplySearchAddress(), QStringLiteral("hall.example"));
        // A config built by default carries the fixed supply token. supplySearch later finds this
        // same token in the query instead of the session token.
        QCOMPARE(ClientConfig().supplySearchToken, QStringLiteral("9c1b7e3a5d2f80461e9ab3c7d05f2e68"));
    }

    // --- page "专属" ---

    void dedicatedControlsAsNamed()
    {
        // The placeholders live in the boxes as real text, so text() returns them, and
        // accessibleName repeats the control name. The page label starts empty and stays so until
        // a public search sets it.
        QCOMPARE(control<QLineEdit>("专属搜索内容")->text(), QStringLiteral("搜索的名称"));
        QCOMPARE(control<QLineEdit>("专属搜索内容")->accessibleName(), QStringLiteral("专属搜索内容"));
        QCOMPARE(control<QPushButton>("专属列表搜索按钮")->text(), QStringLiteral("搜索专属"));
        QCOMPARE(control<QPushButton>("专属列表我的专属")->text(), QStringLiteral("我的专属"));
        QCOMPARE(control<QLineEdit>("编辑框_对接码加入")->text(), QStringLiteral("对接码"));
        QCOMPARE(control<QPushButton>("按钮对接码加入专属")->text(), QStringLiteral("加入专属"));
        QCOMPARE(control<QPushButton>("专属列表上一页")->text(), QStringLiteral("上一页"));
        QCOMPARE(control<QPushButton>("专属列表下一页")->text(), QStringLiteral("下一页"));
        QCOMPARE(control<QLabel>("专属明细页数")->text(), QString());
        // The row menu's items in their order. The tests below trigger these items by their text.
        QCOMPARE(menuTexts(control<QMenu>("专属右键列表")),
            (QStringList{QStringLiteral("刷新专属"), QStringLiteral("对接码复制"), QStringLiteral("加入专属"),
                QStringLiteral("退出专属"), QStringLiteral("对接码加入专属")}));
        auto *list = control<QTableView>("用户专属列表");
        QStringList headers;
        QList<int> widths;
        // Headers and widths are read for columns 0 to 4. Only the first four widths are fixed,
        // and the sixth column, index 5, stays hidden.
        for (int c = 0; c < 5; ++c) {
            headers.append(channels()->headerData(c, Qt::Horizontal).toString());
            widths.append(list->columnWidth(c));
        }
        QCOMPARE(headers,
            (QStringList{QStringLiteral("序号"), QStringLiteral("专属名称"), QStringLiteral("价格"),
                QStringLiteral("对接码"), QStringLiteral("专属数量")}));
        QCOMPARE(widths.mid(0, 4), (QList<int>{50, 200, 80, 180}));
        QVERIFY(list->isColumnHidden(5));
    }

    void publicSearch()
    {
        // The tester checks the model's signals and indexes through the whole load and reports any
        // breach as a QtTest failure.
        QAbstractItemModelTester tester(channels(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(searchChannels(QStringLiteral("专属")));
        // Public channels only: "QQ专属(不公开)" is not among them.
        QCOMPARE(column(channels(), QStringLiteral("对接码")),
            (QStringList{
                QStringLiteral("101-WXZSAB"), QStringLiteral("103-DYZSEF"), QStringLiteral("104-TBZSGH")}));
        // "序号" numbers rows from 1, and "专属数量" joins both counts into one text, as in
        // publicChannelCounts.
        QCOMPARE(channels()->text(0, QStringLiteral("序号")), QStringLiteral("1"));
        QCOMPARE(channels()->text(0, QStringLiteral("专属名称")), QStringLiteral("微信专属"));
        QCOMPARE(channels()->text(0, QStringLiteral("价格")), QStringLiteral("1.00"));
        QCOMPARE(channels()->text(0, QStringLiteral("专属数量")), QStringLiteral("总数:20 可用:20"));
        QCOMPARE(control<QLabel>("专属明细页数")->text(), QStringLiteral("1/1"));
        // The form fields come in this order: token, s with the search text percent-encoded, sign,
        // then page=1 and limit=20.
        QCOMPARE(bodies("/api/user/zhuanshu_gk"),
            QStringList{sessionPrefix() + QStringLiteral("&s=%E4%B8%93%E5%B1%9E") + signPart()
                + QStringLiteral("&page=1&limit=20")});
    }

    void publicSearchOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply"); // empty: the emulator's own; "close": no reply
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("hint");
        // Only "2-B" is listed. The 0/0 record and the one with no counts are dropped without
        // counting as unreadable, so no hint balloon appears.
        QTest::newRow("empty and full channels")
            << json(R"({"code":0,"count":3,"data":[
                {"zs_name":"空","zs_jiage":"1","zs_duijiema":"1-A","zs_shuliang":"0","zs_sshuliang":"0"},
                {"zs_name":"满","zs_jiage":"1","zs_duijiema":"2-B","zs_shuliang":"5","zs_sshuliang":"0"},
                {"zs_name":"无","zs_jiage":"1","zs_duijiema":"3-C"}]})")
            << QStringList{QStringLiteral("2-B")} << QStringLiteral("1/1") << QString();
        // A count of 57 at 20 rows a page rounds up to 3 pages, shown as "1/3" even though this
        // page's data is empty.
        QTest::newRow("many pages") << json(R"({"code":0,"count":57,"data":[]})") << QStringList{}
                                    << QStringLiteral("1/3") << QString();
        // A refusal and a dropped connection both leave no rows, an empty label and the balloon
        // "获取数据失败" rather than the platform's msg.
        QTest::newRow("refused") << json(R"({"code":1,"msg":"太频繁"})") << QStringList{} << QString()
                                 << QStringLiteral("获取数据失败");
        QTest::newRow("no reply") << QByteArray("close") << QStringList{} << QString()
                                  << QStringLiteral("获取数据失败");
        // The unreadable record is dropped and counted, and the hint balloon reports that count,
        // here 1.
        QTest::newRow("unreadable count")
            << json(R"({"code":0,"count":1,"data":[
                {"zs_name":"怪","zs_jiage":"1","zs_duijiema":"4-D","zs_shuliang":"很多","zs_sshuliang":"1"}]})")
            << QStringList{} << QStringLiteral("1/1") << QStringLiteral("有1个专属的数量无法识别，未显示");
    }
    void publicSearchOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, codes);
        QFETCH(QString, label);
        QFETCH(QString, hint);
        // The fault or canned reply is set before the search, so the search's first request meets
        // it.
        if (reply == "close")
            m_fx.sim().control().setFault("/api/user/zhuanshu_gk", {sim::FaultKind::Close, 0, 1});
        else
            cannedReply("/api/user/zhuanshu_gk", reply);
        QVERIFY(searchChannels(QStringLiteral("专属")));
        QCOMPARE(column(channels(), QStringLiteral("对接码")), codes);
        QCOMPARE(control<QLabel>("专属明细页数")->text(), label);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")),
            hint.isEmpty() ? QStringList{} : QStringList{hint});
        // The outcome of a public search goes to the balloon only; no row raises an information
        // message.
        QCOMPARE(messages(), QStringList{});
    }

    // "刷新专属" puts the placeholder back, so it always ends asking for a name.
    void refreshAsksForName()
    {
        // This search is the only request in the test. It fills the rows and sets the page label
        // to "1/1", which the refresh and the later paging are checked against.
        QVERIFY(searchChannels(QStringLiteral("专属")));
        control<QTableView>("用户专属列表")->selectRow(0);
        menuItem(control<QMenu>("专属右键列表"), QStringLiteral("刷新专属"))->trigger();
        QCOMPARE(control<QLineEdit>("专属搜索内容")->text(), QStringLiteral("搜索的名称"));
        QCOMPARE(messages(), QStringList{QStringLiteral("请输入搜索的名称")});
        QCOMPARE(channels()->rowCount(), 0);
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_gk"), 1);
        // Paging reads the label of the last search, but with the placeholder it asks again.
        QTest::mouseClick(control<QPushButton>("专属列表下一页"), Qt::LeftButton);
        QCOMPARE(balloon(), QStringLiteral("到底了亲"));
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_gk"), 1);
    }

    // 30 rows at 20 a page gives 2 pages, "1/2". "上一页" on page 1 only raises "到头了亲" and sends
    // nothing, while "下一页" loads page=2 with the same search text.
    void pagingHints()
    {
        cannedReply("/api/user/zhuanshu_gk", json(R"({"code":0,"count":30,"data":[]})"));
        QVERIFY(searchChannels(QStringLiteral("专属")));
        QCOMPARE(control<QLabel>("专属明细页数")->text(), QStringLiteral("1/2"));
        QTest::mouseClick(control<QPushButton>("专属列表上一页"), Qt::LeftButton);
        QCOMPARE(balloon(), QStringLiteral("到头了亲"));
        QVERIFY(
            channelLoad([&] { QTest::mouseClick(control<QPushButton>("专属列表下一页"), Qt::LeftButton); }));
        QCOMPARE(bodies("/api/user/zhuanshu_gk").last(),
            sessionPrefix() + QStringLiteral("&s=%E4%B8%93%E5%B1%9E") + signPart()
                + QStringLiteral("&page=2&limit=20"));
    }

    // No positive page size: an empty page, nothing asked of the platform.
    void publicSearchPageSizeZero()
    {
        // Only the session's pageSize is changed. searchChannels still returns true although
        // nothing is sent, so the loader ends with loaded or refused on its own. The label reads
        // "1/0", and paging forward from page 1 with 0 pages reports the bottom.
        SessionState session = SessionState::current();
        session.pageSize = QStringLiteral("0");
        SessionState::setCurrent(session);
        QVERIFY(searchChannels(QStringLiteral("专属")));
        QCOMPARE(channels()->rowCount(), 0);
        QCOMPARE(control<QLabel>("专属明细页数")->text(), QStringLiteral("1/0"));
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_gk"), 0);
        QTest::mouseClick(control<QPushButton>("专属列表下一页"), Qt::LeftButton);
        QCOMPARE(balloon(), QStringLiteral("到底了亲"));
    }

    void myChannelsListed()
    {
        // A public search runs first, so the label already holds "1/1" before the own list loads.
        QVERIFY(searchChannels(QStringLiteral("专属")));
        QVERIFY(myChannels());
        QCOMPARE(column(channels(), QStringLiteral("对接码")),
            (QStringList{
                QStringLiteral("101-WXZSAB"), QStringLiteral("104-TBZSGH"), QStringLiteral("105-KSDJIK")}));
        // Row 1 shows the own list's counts in the same "总数: 可用:" form as the public search.
        QCOMPARE(channels()->text(1, QStringLiteral("专属数量")), QStringLiteral("总数:5 可用:5"));
        // The page label stays with the last public search.
        QCOMPARE(control<QLabel>("专属明细页数")->text(), QStringLiteral("1/1"));
        // The own-list form carries only token and sign: no search text, page or limit.
        QCOMPARE(bodies("/api/user/zhuanshu_lb"), QStringList{sessionPrefix() + signPart()});
    }

    void myChannelsRefused_data()
    {
        // A refusal and a dropped connection, both handled the same way.
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("refused") << json(R"({"code":1,"msg":"没有专属"})");
        QTest::newRow("no reply") << QByteArray("close");
    }
    void myChannelsRefused()
    {
        QFETCH(QByteArray, reply);
        if (reply == "close")
            m_fx.sim().control().setFault("/api/user/zhuanshu_lb", {sim::FaultKind::Close, 0, 1});
        else
            cannedReply("/api/user/zhuanshu_lb", reply);
        QVERIFY(myChannels());
        // Either failure raises "没有数据" as an information message, where the public search uses a
        // balloon, and the button is given back.
        QCOMPARE(messages(), QStringList{QStringLiteral("没有数据")});
        QCOMPARE(channels()->rowCount(), 0);
        QVERIFY(control<QPushButton>("专属列表我的专属")->isEnabled());
    }

    // Join by docking code, find the channel in the own list and in the project combo, take a
    // number from it and leave it again.
    void joinTakeAndLeave()
    {
        // The join form names the code twice, as SelectList and as duijiema. A successful join
        // reloads the own list, which is the load channelLoad waits for.
        control<QLineEdit>("编辑框_对接码加入")->setText(QStringLiteral("103-DYZSEF"));
        QVERIFY(channelLoad(
            [&] { QTest::mouseClick(control<QPushButton>("按钮对接码加入专属"), Qt::LeftButton); }));
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")), QStringList{QStringLiteral("加入成功")});
        QCOMPARE(bodies("/api/user/zhuanshu_jr"),
            QStringList{
                sessionPrefix() + QStringLiteral("&SelectList=103-DYZSEF&duijiema=103-DYZSEF") + signPart()});
        QVERIFY(column(channels(), QStringLiteral("对接码")).contains(QStringLiteral("103-DYZSEF")));

        // The project combo of page "收码" lists the buyer's channels as name[id].
        auto *combo = control<QComboBox>("收码_项目列表");
        // The spy is attached before the click. "项目列表搜索按钮5" asks xm_caidan2 with s set to the same
        // encoded text as the public search, for page 1 of 20 rows.
        QSignalSpy filled(m_console->receivePage(), &ReceivePage::projectComboFilled);
        QTest::mouseClick(control<QPushButton>("项目列表搜索按钮5"), Qt::LeftButton);
        QVERIFY(filled.wait(5000));
        QCOMPARE(bodies("/api/user/xm_caidan2"),
            QStringList{sessionPrefix() + QStringLiteral("&s=%E4%B8%93%E5%B1%9E") + signPart()
                + QStringLiteral("&page=1&limit=20")});
        const qint64 douyin = projectIdOf("抖音");
        const QString item = QStringLiteral("抖音专属[%1]").arg(douyin);
        // Combo items read name[id]. After the join the combo holds four items, with the first one
        // selected, and each item's data carries the project id.
        const int index = combo->findText(item);
        QVERIFY2(index >= 0, qPrintable(item));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->count(), 4);
        combo->setCurrentIndex(index);
        QCOMPARE(combo->currentData().toLongLong(), douyin);

        // A number taken from the chosen channel is sent with xiangmu set to that project id. It
        // lands in the taken-numbers model with "专属号" in its Channel column.
        TakenNumberModel *taken = m_console->takenNumbers();
        QTest::mouseClick(control<QPushButton>("获取号码"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(taken->rowCount(), 1, 5000);
        QCOMPARE(taken->cell(0, TakenNumberModel::Channel), QStringLiteral("专属号"));
        QCOMPARE(
            m_fx.values("/api/user/quhao", QStringLiteral("xiangmu")), QStringList{QString::number(douyin)});

        // Leave from the row menu of the own list.
        auto *list = control<QTableView>("用户专属列表");
        // The row is selected first because the leave item acts on the selected row. The prompts
        // are cleared so that only the leave's balloon is compared.
        QVERIFY(selectRow(list, channels(), QStringLiteral("对接码"), QStringLiteral("103-DYZSEF")));
        m_fx.prompts().clear();
        QVERIFY(channelLoad(
            [&] { menuItem(control<QMenu>("专属右键列表"), QStringLiteral("退出专属"))->trigger(); }));
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")), QStringList{QStringLiteral("删除成功")});
        // Leaving uses the same path as joining, with UnSelectList in place of SelectList. It
        // reloads the own list, from which the code is then gone.
        QCOMPARE(bodies("/api/user/zhuanshu_jr").last(),
            sessionPrefix() + QStringLiteral("&UnSelectList=103-DYZSEF&duijiema=103-DYZSEF") + signPart());
        QVERIFY(!column(channels(), QStringLiteral("对接码")).contains(QStringLiteral("103-DYZSEF")));
    }

    void joinTypedOutcomes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QStringList>("shownMessages");
        QTest::addColumn<QStringList>("balloons");
        // An empty box and the placeholder both stop before any request and raise an information
        // message. A code already joined goes out once, and the platform's refusal shows as a
        // balloon.
        QTest::newRow("empty box") << QString() << 0 << QStringList{QStringLiteral("对接码不可为空")}
                                   << QStringList{};
        // The placeholder is no code: it reads as an empty box.
        QTest::newRow("placeholder") << QStringLiteral("对接码") << 0
                                     << QStringList{QStringLiteral("对接码不可为空")} << QStringList{};
        QTest::newRow("already joined") << QStringLiteral("101-WXZSAB") << 1 << QStringList{}
                                        << QStringList{QStringLiteral("您已加入该专属")};
    }
    void joinTypedOutcomes()
    {
        QFETCH(QString, typed);
        QFETCH(int, sent);
        QFETCH(QStringList, shownMessages);
        QFETCH(QStringList, balloons);
        auto *button = control<QPushButton>("按钮对接码加入专属");
        control<QLineEdit>("编辑框_对接码加入")->setText(typed);
        QTest::mouseClick(button, Qt::LeftButton);
        // The button is enabled again once handling ends, so waiting for that marks the point
        // where the prompts are complete; the balloon count is then awaited as well.
        QTRY_VERIFY(button->isEnabled());
        QTRY_COMPARE(m_fx.prompts().texts(QStringLiteral("balloon")).size(), balloons.size());
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_jr"), sent);
        QCOMPARE(messages(), shownMessages);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")), balloons);
        // When a request went out, its duijiema field carries the code exactly as typed.
        if (sent == 1)
            QCOMPARE(m_fx.values("/api/user/zhuanshu_jr", QStringLiteral("duijiema")), QStringList{typed});
        // A refused join does not reload the own channels.
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_lb"), 0);
    }

    // The box left empty: the click takes the focus, the focus-out puts the placeholder back
    // before the click is handled, and the box still reads as empty.
    void joinWithBoxLeftEmpty()
    {
        // Focus moves only within an active window, so the console is shown and made active, and
        // the page is brought to the front, before the box takes focus.
        m_console->show();
        QVERIFY(QTest::qWaitForWindowActive(m_console));
        control<QTabWidget>("选择夹1")->setCurrentIndex(UserConsole::DedicatedPageIndex);
        auto *box = control<QLineEdit>("编辑框_对接码加入");
        auto *button = control<QPushButton>("按钮对接码加入专属");
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        // Focus in has already cleared the placeholder, so the box is truly empty before the
        // click.
        QCOMPARE(box->text(), QString());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(box->text(), QStringLiteral("对接码"));
        QCOMPARE(messages(), QStringList{QStringLiteral("对接码不可为空")});
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_jr"), 0);
    }

    // A double click joins once: the button is disabled until the reply is handled.
    void joinButtonGuarded()
    {
        // The first click disables the button before it returns, so the second click meets a
        // disabled button and is dropped. One join request goes out.
        auto *button = control<QPushButton>("按钮对接码加入专属");
        control<QLineEdit>("编辑框_对接码加入")->setText(QStringLiteral("103-DYZSEF"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(balloon(), QStringLiteral("加入成功"));
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_jr"), 1);
    }

    void joinByInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QStringList>("shownMessages");
        // A cancelled input sends nothing and shows nothing, whether or not text was typed. An
        // accepted empty code gives "对接码不可为空". Through this path, success and refusal both come as
        // information messages, not balloons.
        QTest::newRow("cancelled") << QStringLiteral("103-DYZSEF") << false << 0 << QStringList{};
        QTest::newRow("cancelled empty") << QString() << false << 0 << QStringList{};
        QTest::newRow("empty") << QString() << true << 0 << QStringList{QStringLiteral("对接码不可为空")};
        QTest::newRow("joined") << QStringLiteral("103-DYZSEF") << true << 1
                                << QStringList{QStringLiteral("加入成功")};
        QTest::newRow("refused") << QStringLiteral("999-NONE") << true << 1
                                 << QStringList{QStringLiteral("对接码不存在")};
    }
    void joinByInput()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, sent);
        QFETCH(QStringList, shownMessages);
        QVERIFY(myChannels());
        // inputNext sets the answer for the next input prompt, before the menu item asks for it.
        // The item is disabled while the join runs, so waiting for it to be enabled again marks
        // the end.
        control<QTableView>("用户专属列表")->selectRow(0);
        m_fx.prompts().inputNext(typed, accepted);
        QAction *item = menuItem(control<QMenu>("专属右键列表"), QStringLiteral("对接码加入专属"));
        item->trigger();
        QTRY_VERIFY(item->isEnabled());
        QTRY_COMPARE(messages().size(), shownMessages.size());
        QCOMPARE(messages(), shownMessages);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("input")), QStringLiteral("请输入对接码"));
        // The first recorded prompt is checked for its title "加入对接码", and the latest input prompt
        // for its text "请输入对接码".
        QCOMPARE(m_fx.prompts().records.first().title, QStringLiteral("加入对接码"));
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_jr"), sent);
        // When a request went out, SelectList carries the typed code.
        if (sent == 1)
            QCOMPARE(m_fx.values("/api/user/zhuanshu_jr", QStringLiteral("SelectList")), QStringList{typed});
    }

    void rowMenuActions()
    {
        QVERIFY(searchChannels(QStringLiteral("专属")));
        auto *list = control<QTableView>("用户专属列表");
        QVERIFY(selectRow(list, channels(), QStringLiteral("对接码"), QStringLiteral("103-DYZSEF")));
        QMenu *menu = control<QMenu>("专属右键列表");
        // Copying puts the selected row's code into the clipboard record and confirms it with a
        // balloon.
        menuItem(menu, QStringLiteral("对接码复制"))->trigger();
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("103-DYZSEF"));
        QCOMPARE(balloon(), QStringLiteral("复制成功"));
        // "加入专属" from the menu joins the selected channel and shows the own channels.
        QVERIFY(channelLoad([&] { menuItem(menu, QStringLiteral("加入专属"))->trigger(); }));
        QCOMPARE(balloon(), QStringLiteral("加入成功"));
        // The selected row's code goes out as SelectList, and the own list is loaded once
        // afterwards.
        QCOMPARE(m_fx.values("/api/user/zhuanshu_jr", QStringLiteral("SelectList")),
            QStringList{QStringLiteral("103-DYZSEF")});
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_lb"), 1);
        // Leaving a channel one is not in: the platform's refusal in the balloon.
        QVERIFY(searchChannels(QStringLiteral("淘宝")));
        list->selectRow(0);
        // The canned refusal meets the leave request. No reload of the own list follows, so
        // zhuanshu_lb stays at one request.
        cannedReply("/api/user/zhuanshu_jr", json(R"({"code":1,"msg":"您没有加入该专属"})"));
        menuItem(menu, QStringLiteral("退出专属"))->trigger();
        QTRY_COMPARE(balloon(), QStringLiteral("您没有加入该专属"));
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_lb"), 1);
    }

    // With no row selected the menu does not open and its items send nothing.
    void rowMenuWithoutRow()
    {
        QVERIFY(searchChannels(QStringLiteral("专属")));
        auto *list = control<QTableView>("用户专属列表");
        // Emitting the context-menu signal directly acts as a right-click at that point, without a
        // window. With no selection, the list view refuses the menu and reports it through
        // menuRefused.
        list->clearSelection();
        QSignalSpy refusedMenu(m_dedicated->listView(), &PagedListView::menuRefused);
        emit list->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(refusedMenu.count(), 1);
        QMenu *menu = control<QMenu>("专属右键列表");
        QVERIFY(!menu->isVisible());
        m_fx.prompts().clear();
        // The items are triggered directly, past the refused menu, so each must check the
        // selection itself. The pool wait and processEvents let any stray request or prompt
        // surface before the counts are read.
        for (const char *item : {"对接码复制", "加入专属", "退出专属"})
            menuItem(menu, QString::fromUtf8(item))->trigger();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_jr"), 0);
        QCOMPARE(m_fx.prompts().records.size(), 0);
    }

    // A public search still in flight when a join reloads the own channels: the newest load
    // wins, the older one never touches the rows or the label.
    void newestChannelLoadWins()
    {
        // The public search is held back by 600 ms, so it is still in flight when the join's
        // reload starts. Meanwhile the loader is busy and both list buttons are disabled.
        m_fx.sim().control().setFault("/api/user/zhuanshu_gk", {sim::FaultKind::Delay, 600, 1});
        control<QLineEdit>("专属搜索内容")->setText(QStringLiteral("专属"));
        QTest::mouseClick(control<QPushButton>("专属列表搜索按钮"), Qt::LeftButton);
        QVERIFY(m_dedicated->loader()->isBusy());
        QVERIFY(!control<QPushButton>("专属列表搜索按钮")->isEnabled());
        QVERIFY(!control<QPushButton>("专属列表我的专属")->isEnabled());
        control<QLineEdit>("编辑框_对接码加入")->setText(QStringLiteral("103-DYZSEF"));
        QSignalSpy loaded(m_dedicated->loader(), &PagedLoader::loaded);
        QTest::mouseClick(control<QPushButton>("按钮对接码加入专属"), Qt::LeftButton);
        // Only the reload of the own list emits loaded. After the pool is drained the count is
        // still one, so the delayed public result was dropped: the rows are the own four and the
        // label stays empty.
        QVERIFY(loaded.wait(5000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(column(channels(), QStringLiteral("对接码")),
            (QStringList{QStringLiteral("101-WXZSAB"), QStringLiteral("103-DYZSEF"),
                QStringLiteral("104-TBZSGH"), QStringLiteral("105-KSDJIK")}));
        QCOMPARE(control<QLabel>("专属明细页数")->text(), QString());
        QVERIFY(control<QPushButton>("专属列表搜索按钮")->isEnabled());
    }

    void searchBoxFocus()
    {
        auto *box = control<QLineEdit>("专属搜索内容");
        // Focus events are sent straight to the box, without a window. Focus in clears the
        // placeholder and shows a hint balloon; focus out with an empty box writes the placeholder
        // back.
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(box, &in);
        QCOMPARE(box->text(), QString());
        QCOMPARE(balloon(), QStringLiteral("只会显示有可用卡的专属。"));
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box, &out);
        QCOMPARE(box->text(), QStringLiteral("搜索的名称"));
        auto *code = control<QLineEdit>("编辑框_对接码加入");
        // The docking-code box clears and restores its placeholder the same way.
        QApplication::sendEvent(code, &in);
        QCOMPARE(code->text(), QString());
        QApplication::sendEvent(code, &out);
        QCOMPARE(code->text(), QStringLiteral("对接码"));
    }

    void channelComboRefused_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("shownMessages");
        // A refusal empties the combo and raises "搜索失败". A record whose id is "对接码" is left out,
        // while the other record keeps the name[id] form.
        QTest::newRow("refused") << json(R"({"code":1,"msg":"x"})") << QStringList{}
                                 << QStringList{QStringLiteral("搜索失败")};
        QTest::newRow("code record skipped") << json(
            R"({"code":0,"data":[{"id":"对接码","entry_name":"头"},{"id":"12","entry_name":"甲专属"}]})")
                                             << QStringList{QStringLiteral("甲专属[12]")} << QStringList{};
    }
    void channelComboRefused()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, items);
        QFETCH(QStringList, shownMessages);
        cannedReply("/api/user/xm_caidan2", reply);
        auto *combo = control<QComboBox>("收码_项目列表");
        QSignalSpy filled(m_console->receivePage(), &ReceivePage::projectComboFilled);
        QTest::mouseClick(control<QPushButton>("项目列表搜索按钮5"), Qt::LeftButton);
        QVERIFY(filled.wait(5000));
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        QCOMPARE(texts, items);
        QCOMPARE(messages(), shownMessages);
        // In both rows the button is given back after the combo is filled.
        QVERIFY(control<QPushButton>("项目列表搜索按钮5")->isEnabled());
    }

    // A project search still in flight when "我的专属" is clicked: only the channels reach the
    // combo, and both buttons are given back.
    void channelComboNewestWins()
    {
        // The project search is held back by 400 ms. Clicking the channel button while it is in
        // flight leaves one projectComboFilled after the pool is drained, and the combo holds the
        // three own channels.
        auto *combo = control<QComboBox>("收码_项目列表");
        auto *searchButton = control<QPushButton>("项目列表搜索按钮4");
        auto *channelButton = control<QPushButton>("项目列表搜索按钮5");
        m_fx.sim().control().setFault("/api/user/xm_caidan2", {sim::FaultKind::Delay, 400, 1});
        control<QLineEdit>("项目列表搜索1")->setText(QStringLiteral("QQ"));
        QTest::mouseClick(searchButton, Qt::LeftButton);
        QVERIFY(!searchButton->isEnabled());
        QSignalSpy filled(m_console->receivePage(), &ReceivePage::projectComboFilled);
        QTest::mouseClick(channelButton, Qt::LeftButton);
        QVERIFY(filled.wait(5000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(filled.count(), 1);
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        QCOMPARE(texts,
            (QStringList{QStringLiteral("微信专属[%1]").arg(projectIdOf("微信")),
                QStringLiteral("淘宝专属[%1]").arg(projectIdOf("淘宝")),
                QStringLiteral("快手专属[%1]").arg(projectIdOf("快手"))}));
        QVERIFY(searchButton->isEnabled());
        QVERIFY(channelButton->isEnabled());
    }

    // --- page "供卡" ---

    void supplyControlsAsNamed()
    {
        // The supply box and button carry their placeholder and label texts. The menu has two
        // items, which supplyJoinAndCopy triggers by their text.
        QCOMPARE(control<QLineEdit>("供卡搜索_编辑框")->text(), QStringLiteral("搜索的名称或ID"));
        QCOMPARE(control<QPushButton>("供卡查询")->text(), QStringLiteral("查询大厅供卡"));
        QCOMPARE(menuTexts(control<QMenu>("供卡对接")),
            (QStringList{QStringLiteral("对接此专属"), QStringLiteral("复制专属对接码")}));
        auto *list = control<QTableView>("总项目列表1");
        QStringList headers;
        QList<int> widths;
        // All six columns are read, but widths are fixed for the first five only.
        for (int c = 0; c < m_supply->model()->columnCount(); ++c) {
            headers.append(m_supply->model()->headerData(c, Qt::Horizontal).toString());
            widths.append(list->columnWidth(c));
        }
        QCOMPARE(headers,
            (QStringList{QStringLiteral("序号"), QStringLiteral("项目ID"), QStringLiteral("项目名称"),
                QStringLiteral("专属对接码"), QStringLiteral("价格"), QStringLiteral("供卡情况")}));
        QCOMPARE(widths.mid(0, 5), (QList<int>{50, 80, 210, 160, 80}));
        // The hint label is looked for among all labels of the page, wherever it sits.
        bool hint = false;
        for (QLabel *label : m_supply->findChildren<QLabel *>())
            hint = hint || label->text() == QStringLiteral("只会显示有卡的地区或者专属");
        QVERIFY(hint);
    }

    void supplySearch()
    {
        QVERIFY(searchSupply(QStringLiteral("微信")));
        const PagedModel *model = m_supply->model();
        // A search by project name gives one row, numbered from 1, with the project id, name,
        // code, price and the "可用：" count.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->text(0, QStringLiteral("序号")), QStringLiteral("1"));
        QCOMPARE(model->text(0, QStringLiteral("项目ID")), QString::number(projectIdOf("微信")));
        QCOMPARE(model->text(0, QStringLiteral("项目名称")), QStringLiteral("微信"));
        QCOMPARE(model->text(0, QStringLiteral("专属对接码")), QStringLiteral("101-WXZSAB"));
        QCOMPARE(model->text(0, QStringLiteral("价格")), QStringLiteral("1.00"));
        QCOMPARE(model->text(0, QStringLiteral("供卡情况")), QStringLiteral("可用：20"));
        // The supply search is a GET to the hall path, with everything in the query and an empty
        // body. Its token is the config's fixed one, not the session token.
        const QList<sim::SimRequest> sent = m_fx.sim().journal().entriesFor("/app/user/getItemList");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("GET"));
        QCOMPARE(sent.first().query,
            QByteArray("token=9c1b7e3a5d2f80461e9ab3c7d05f2e68&page=1&item=%E5%BE%AE%E4%BF%A1&limit=100"));
        QCOMPARE(sent.first().content, QByteArray());
        // The button is enabled again once the search is handled.
        QVERIFY(control<QPushButton>("供卡查询")->isEnabled());
    }

    // Only channels with free cards are listed: take every number of the merchant of the
    // Taobao channel and it leaves the listing.
    void supplyListsOnlyChannelsWithCards()
    {
        // An empty search text lists every channel that has free cards, three here.
        QVERIFY(searchSupply(QString()));
        QCOMPARE(column(m_supply->model(), QStringLiteral("专属对接码")),
            (QStringList{
                QStringLiteral("101-WXZSAB"), QStringLiteral("103-DYZSEF"), QStringLiteral("104-TBZSGH")}));
        // Setting online to 0 on every number of the merchant behind that channel leaves it with
        // no free cards, so the next search drops it.
        m_fx.sim().store().exec("UPDATE numbers SET online = 0 WHERE merchant_id = "
                                "(SELECT merchant_id FROM channels WHERE code = '104-TBZSGH')");
        QVERIFY(searchSupply(QString()));
        QCOMPARE(column(m_supply->model(), QStringLiteral("专属对接码")),
            (QStringList{QStringLiteral("101-WXZSAB"), QStringLiteral("103-DYZSEF")}));
    }

    void supplyOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("shown");
        // A count of "0" is dropped. The reply's "code" is not looked at: rows under data.data are
        // listed whatever it says, and a numeric count reads like a text one. No list, no reply,
        // or a body that is not JSON all give an empty list.
        QTest::newRow("zero and three") << json(R"({"code":0,"data":{"data":[
                {"id":1,"entry_name":"甲","zs_duijiema":"1-A","Project_price":"1","count":"0"},
                {"id":2,"entry_name":"乙","zs_duijiema":"2-B","Project_price":"1","count":"3"}]}})")
                                        << QStringList{QStringLiteral("可用：3")};
        QTest::newRow("code not looked at") << json(R"({"code":401,"data":{"data":[
                {"id":2,"entry_name":"乙","zs_duijiema":"2-B","Project_price":"1","count":4}]}})")
                                            << QStringList{QStringLiteral("可用：4")};
        QTest::newRow("no list") << json(R"({"code":1,"msg":"token错误"})") << QStringList{};
        QTest::newRow("no reply") << QByteArray("close") << QStringList{};
        QTest::newRow("not json") << QByteArray("<html>") << QStringList{};
    }
    void supplyOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, shown);
        QVERIFY(searchSupply(QStringLiteral("微信")));
        // A first search fills one row, so each failure row shows that the old row is cleared
        // rather than left standing.
        QCOMPARE(m_supply->model()->rowCount(), 1);
        // A GET may be tried again on a fresh connection: every try is closed.
        if (reply == "close")
            m_fx.sim().control().setFault("/app/user/getItemList", {sim::FaultKind::Close, 0, 0});
        else
            cannedReply("/app/user/getItemList", reply);
        QVERIFY(searchSupply(QStringLiteral("微信")));
        // The faults are cleared right after the search they were set for.
        m_fx.sim().control().clearFaults("/app/user/getItemList");
        QCOMPARE(column(m_supply->model(), QStringLiteral("供卡情况")), shown);
        // Failures are silent.
        QCOMPARE(messages(), QStringList{});
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")), QStringList{});
    }

    // The placeholder is searched for as it stands.
    void supplyPlaceholderSent()
    {
        // The placeholder text goes out in the item field as it stands, encoded the same way as
        // any other search text.
        QVERIFY(searchSupply(QStringLiteral("搜索的名称或ID")));
        QCOMPARE(m_fx.sim().journal().entriesFor("/app/user/getItemList").first().query,
            QByteArray("token=9c1b7e3a5d2f80461e9ab3c7d05f2e68&page=1&item=")
                + urlEncodeUtf8(QStringLiteral("搜索的名称或ID"), true).toUtf8() + QByteArray("&limit=100"));
    }

    void supplySearchGuarded()
    {
        // The first click disables the button. A second click and Return in the box while the
        // search runs are both ignored, so once the pool is drained there is one searched signal
        // and one request.
        auto *button = control<QPushButton>("供卡查询");
        QSignalSpy searched(m_supply, &SupplyPage::searched);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(control<QLineEdit>("供卡搜索_编辑框"), Qt::Key_Return);
        QVERIFY(searched.wait(5000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(searched.count(), 1);
        QCOMPARE(m_fx.requests("/app/user/getItemList"), 1);
    }

    // Joining from the supply list shows "加入成功" and leaves page "专属" as it is.
    void supplyJoinAndCopy()
    {
        // The code of the selected row is copied and confirmed with a balloon.
        QVERIFY(searchSupply(QString()));
        auto *list = control<QTableView>("总项目列表1");
        QVERIFY(
            selectRow(list, m_supply->model(), QStringLiteral("专属对接码"), QStringLiteral("103-DYZSEF")));
        QMenu *menu = control<QMenu>("供卡对接");
        menuItem(menu, QStringLiteral("复制专属对接码"))->trigger();
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("103-DYZSEF"));
        QCOMPARE(balloon(), QStringLiteral("复制成功"));
        // The join action is disabled at once, and a second trigger while it runs is dropped. The
        // action is enabled again after the success balloon.
        QAction *join = menuItem(menu, QStringLiteral("对接此专属"));
        join->trigger();
        QVERIFY(!join->isEnabled());
        join->trigger();
        QTRY_COMPARE(balloon(), QStringLiteral("加入成功"));
        QTRY_VERIFY(join->isEnabled());
        // One join form goes out, with SelectList and duijiema both set to the selected code. The
        // own list is not reloaded and stays empty.
        QCOMPARE(bodies("/api/user/zhuanshu_jr"),
            QStringList{
                sessionPrefix() + QStringLiteral("&SelectList=103-DYZSEF&duijiema=103-DYZSEF") + signPart()});
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_lb"), 0);
        QCOMPARE(channels()->rowCount(), 0);
        // The platform now has the buyer in the channel.
        QVERIFY(myChannels());
        QVERIFY(column(channels(), QStringLiteral("对接码")).contains(QStringLiteral("103-DYZSEF")));
        // Joined twice: the platform's refusal in the balloon.
        join->trigger();
        // A second join of the same code now meets the platform's refusal, shown in a balloon.
        QTRY_COMPARE(balloon(), QStringLiteral("您已加入该专属"));
    }

    void supplyMenuWithoutRow()
    {
        // With no row selected, the list refuses the menu. Both items, triggered directly, send
        // nothing and raise no prompt.
        QVERIFY(searchSupply(QString()));
        auto *list = control<QTableView>("总项目列表1");
        list->clearSelection();
        QSignalSpy refusedMenu(m_supply->listView(), &PagedListView::menuRefused);
        emit list->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(refusedMenu.count(), 1);
        m_fx.prompts().clear();
        menuItem(control<QMenu>("供卡对接"), QStringLiteral("对接此专属"))->trigger();
        menuItem(control<QMenu>("供卡对接"), QStringLiteral("复制专属对接码"))->trigger();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(m_fx.requests("/api/user/zhuanshu_jr"), 0);
        QCOMPARE(m_fx.prompts().records.size(), 0);
    }

    void supplyBoxFocus()
    {
        auto *box = control<QLineEdit>("供卡搜索_编辑框");
        QFocusEvent in(QEvent::FocusIn);
        // Focus in clears the placeholder, and the balloon repeats the placeholder text as a hint.
        QApplication::sendEvent(box, &in);
        QCOMPARE(box->text(), QString());
        QCOMPARE(balloon(), QStringLiteral("搜索的名称或ID"));
    }

    // --- page "缺卡" ---

    void shortageControlsAsNamed()
    {
        // Before any search, the project combo holds only its placeholder item, and the card-type
        // combo holds only its placeholder and "实卡".
        auto *projects = control<QComboBox>("组合框_专属搜索");
        QCOMPARE(projects->count(), 1);
        QCOMPARE(projects->itemText(0), QStringLiteral("要需求的项目名称"));
        auto *types = control<QComboBox>("组合框_需求卡型");
        QCOMPARE(types->count(), 2);
        QCOMPARE(types->itemText(0), QStringLiteral("需要的卡型"));
        QCOMPARE(types->itemText(1), QStringLiteral("实卡"));
        QCOMPARE(control<QLineEdit>("编辑框需求备注")->text(), QStringLiteral("需求备注"));
        QCOMPARE(control<QPushButton>("超级按钮_搜索")->text(), QStringLiteral("搜索"));
        QCOMPARE(control<QPushButton>("发布需求")->text(), QStringLiteral("发布需求"));
        QVERIFY(control<QLineEdit>("编辑框_需求酬劳"));
        QVERIFY(control<QLineEdit>("编辑框_需求量"));
        QCOMPARE(menuTexts(control<QMenu>("缺卡右键")),
            (QStringList{
                QStringLiteral("查看缺卡列表"), QStringLiteral("复制对接码"), QStringLiteral("删除此需求")}));
        auto *list = control<QTableView>("缺卡列表");
        QList<int> widths;
        // Columns 3 and 7 are hidden, so their widths are skipped.
        for (int c : {0, 1, 2, 4, 5, 6})
            widths.append(list->columnWidth(c));
        QCOMPARE(widths, (QList<int>{140, 150, 60, 70, 120, 210}));
        QVERIFY(list->isColumnHidden(3));
        QVERIFY(list->isColumnHidden(7));
        QStringList labels;
        for (QLabel *label : m_shortage->findChildren<QLabel *>())
            labels.append(label->text());
        // The daily limit in this label is the same text the platform returns for a sixth post;
        // see publishDailyLimit.
        QVERIFY(labels.contains(QStringLiteral("如果需要多个国家的卡\n请分别发送需求\n一天最多发送5次缺卡")));
        QVERIFY(labels.contains(QStringLiteral("搜索项目：")));
        QVERIFY(labels.contains(QStringLiteral("建议酬劳：")));
        QVERIFY(labels.contains(QStringLiteral("需求量：")));
    }

    void demandProjectSearch()
    {
        auto *projects = control<QComboBox>("组合框_专属搜索");
        // A found project shows as [id]name-短信 and is selected.
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        const qint64 id = projectIdOf("小红书");
        QCOMPARE(projects->currentIndex(), 0);
        QCOMPARE(projects->itemText(0), QStringLiteral("[%1]小红书-短信").arg(id));
        // The project search form carries token, s with the search text encoded, sign, then page 1
        // and limit 20.
        QCOMPARE(bodies("/api/user/itemlist"),
            QStringList{sessionPrefix() + QStringLiteral("&s=%E5%B0%8F%E7%BA%A2%E4%B9%A6") + signPart()
                + QStringLiteral("&page=1&limit=20")});
        // Nothing found: the single item, selected.
        QVERIFY(findDemandProject(QStringLiteral("没有这个项目")));
        QCOMPARE(projects->count(), 1);
        QCOMPARE(projects->currentText(), QStringLiteral("未搜索到相关项目"));
        // Refused: the single item.
        cannedReply("/api/user/itemlist", json(R"({"code":1,"msg":"x"})"));
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        QCOMPARE(projects->count(), 1);
        QCOMPARE(projects->currentText(), QStringLiteral("未搜索到相关项目"));
        // Empty box: asked for, nothing sent.
        control<QLineEdit>("编辑框_专属搜索")->clear();
        QTest::mouseClick(control<QPushButton>("超级按钮_搜索"), Qt::LeftButton);
        QCOMPARE(messages().last(), QStringLiteral("请输入要创建对接的项目名称或ID"));
        // Three requests went out above. The empty box adds none and raises a message instead.
        QCOMPARE(m_fx.requests("/api/user/itemlist"), 3);
    }

    // Enter in a search box counts as a click on its button: refused while a search is under way.
    void enterWhileSearchingPostsOnce()
    {
        // The count is taken before the keys, so earlier requests don't count. The second Return
        // meets a search under way and is refused, giving one request and one projectsSearched.
        auto *box = control<QLineEdit>("编辑框_专属搜索");
        box->setText(QStringLiteral("小红书"));
        const int before = m_fx.requests("/api/user/itemlist");
        QSignalSpy searched(m_shortage, &ShortagePage::projectsSearched);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(searched.wait(5000));
        QCOMPARE(m_fx.requests("/api/user/itemlist"), before + 1);
        QCOMPARE(searched.count(), 1);
    }

    void publishBodies_data()
    {
        QTest::addColumn<int>("cardTypeIndex");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("sentCode");
        QTest::addColumn<QString>("sentRemark");
        // The placeholder card type goes out as "6". A remark left at its placeholder is replaced
        // by a default text, which is also written back into the box; a typed remark is sent as
        // typed.
        QTest::newRow("any card, remark left")
            << 0 << QStringLiteral("需求备注") << QStringLiteral("6") << QStringLiteral("请尽快与我对接");
        QTest::newRow("real card, own remark")
            << 1 << QStringLiteral("要 实卡(广东)") << QStringLiteral("1") << QStringLiteral("要 实卡(广东)");
    }
    void publishBodies()
    {
        QFETCH(int, cardTypeIndex);
        QFETCH(QString, remark);
        QFETCH(QString, sentCode);
        QFETCH(QString, sentRemark);
        // The project search fills the combo from which the id for the post is read.
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        control<QComboBox>("组合框_需求卡型")->setCurrentIndex(cardTypeIndex);
        // The reward 2.5 and the quantity 10 go out unchanged, as jg and xql.
        control<QLineEdit>("编辑框_需求酬劳")->setText(QStringLiteral("2.5"));
        control<QLineEdit>("编辑框_需求量")->setText(QStringLiteral("10"));
        control<QLineEdit>("编辑框需求备注")->setText(remark);
        QVERIFY(publish());
        QCOMPARE(control<QLineEdit>("编辑框需求备注")->text(), sentRemark);
        QCOMPARE(messages(), QStringList{QStringLiteral("发布成功，等待卡商对接")});
        const qint64 id = projectIdOf("小红书");
        // No sign; card type and remark in the platform's UTF-8 encoding.
        QCOMPARE(bodies("/api/user/xuqiu_yh"),
            QStringList{sessionPrefix() + QStringLiteral("&id=%1&jg=2.5&xql=10&kx=").arg(id) + sentCode
                + QStringLiteral("&bz=") + urlEncodeUtf8(sentRemark, true)});
    }

    void publishRefusals_data()
    {
        QTest::addColumn<QString>("reward");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        // A reward that is not a number is refused with "酬劳不正确", and a dropped connection gives
        // the network message. With code 0, the shown text is the reply's msg.
        QTest::newRow("bad reward") << QStringLiteral("两块") << QByteArray() << QStringLiteral("酬劳不正确");
        QTest::newRow("no reply") << QStringLiteral("2") << QByteArray("close")
                                  << QStringLiteral("大概是网络波动，请重试！");
        QTest::newRow("refused with code 0")
            << QStringLiteral("2") << json(R"({"code":0,"msg":"已发布"})") << QStringLiteral("已发布");
    }
    void publishRefusals()
    {
        QFETCH(QString, reward);
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        // A found project is in place, so only the reward or the reply decides the outcome.
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        if (reply == "close")
            m_fx.sim().control().setFault("/api/user/xuqiu_yh", {sim::FaultKind::Close, 0, 1});
        else if (!reply.isEmpty())
            cannedReply("/api/user/xuqiu_yh", reply);
        control<QLineEdit>("编辑框_需求酬劳")->setText(reward);
        control<QLineEdit>("编辑框_需求量")->setText(QStringLiteral("10"));
        QVERIFY(publish());
        QCOMPARE(messages(), QStringList{shown});
        // In every row the publish button is given back.
        QVERIFY(control<QPushButton>("发布需求")->isEnabled());
    }

    // No project found yet: no id to cut from the combo, the platform's answer is shown.
    void publishWithoutProject()
    {
        control<QLineEdit>("编辑框_需求酬劳")->setText(QStringLiteral("2"));
        control<QLineEdit>("编辑框_需求量")->setText(QStringLiteral("5"));
        QVERIFY(publish());
        // The post still goes out, with its id field present but empty.
        QCOMPARE(m_fx.values("/api/user/xuqiu_yh", QStringLiteral("id")), QStringList{QString()});
        QCOMPARE(messages(), QStringList{QStringLiteral("请选择要需求的项目")});
    }

    // A double click posts once: the platform counts every post against five a day.
    void publishOncePerClick()
    {
        // The first click disables the button. A second click and a double click while the post
        // runs are dropped, so there is one request and one answer, and then the button is enabled
        // again.
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        control<QLineEdit>("编辑框_需求酬劳")->setText(QStringLiteral("2"));
        control<QLineEdit>("编辑框_需求量")->setText(QStringLiteral("5"));
        auto *button = control<QPushButton>("发布需求");
        QSignalSpy answered(m_shortage, &ShortagePage::demandAnswered);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        QVERIFY(answered.wait(5000));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(answered.count(), 1);
        QCOMPARE(m_fx.requests("/api/user/xuqiu_yh"), 1);
        QVERIFY(button->isEnabled());
    }

    // The platform's daily limit reaches the buyer as its message.
    void publishDailyLimit()
    {
        // The seeded demands are deleted first, so only this test's posts count towards the daily
        // five.
        m_fx.sim().store().exec("DELETE FROM demands");
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        control<QLineEdit>("编辑框_需求酬劳")->setText(QStringLiteral("2"));
        control<QLineEdit>("编辑框_需求量")->setText(QStringLiteral("5"));
        // Five posts are accepted, each adding one message. The sixth is answered with the limit,
        // for six messages in all.
        for (int i = 0; i < 5; ++i)
            QVERIFY(publish());
        QVERIFY(publish());
        QCOMPARE(messages().size(), 6);
        QCOMPARE(messages().last(), QStringLiteral("一天最多发送5次缺卡"));
    }

    // Posted, listed as not docked, docked by a merchant (its code appears), deleted from
    // the menu.
    void demandLifecycle()
    {
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        control<QComboBox>("组合框_需求卡型")->setCurrentIndex(1);
        control<QLineEdit>("编辑框_需求酬劳")->setText(QStringLiteral("3"));
        control<QLineEdit>("编辑框_需求量")->setText(QStringLiteral("8"));
        control<QLineEdit>("编辑框需求备注")->setText(QStringLiteral("新需求"));
        QVERIFY(publish());
        // The demand list form carries only token and sign.
        QVERIFY(loadDemands());
        QCOMPARE(bodies("/api/user/xuqiuc"), QStringList{sessionPrefix() + signPart()});
        // Newest first: the new demand, the seeded docked one, the seeded open one.
        QCOMPARE(demands()->rowCount(), 3);
        QCOMPARE(demands()->text(0, QStringLiteral("对接码")), QStringLiteral("[未对接]"));
        QCOMPARE(demands()->text(0, QStringLiteral("备注")), QStringLiteral("新需求"));
        // The reward shows with two decimals, so 3 reads "3.00". Card type code 1 reads "实卡",
        // while the seeded docked demand's type reads "未知".
        QCOMPARE(demands()->text(0, QStringLiteral("酬劳")), QStringLiteral("3.00"));
        QCOMPARE(demands()->text(0, QStringLiteral("需求量")), QStringLiteral("8"));
        QCOMPARE(demands()->text(0, QStringLiteral("卡型")), QStringLiteral("实卡"));
        QVERIFY(demands()->text(0, QStringLiteral("项目")).contains(QStringLiteral("小红书")));
        QCOMPARE(demands()->text(1, QStringLiteral("对接码")), QStringLiteral("105-KSDJIK"));
        QCOMPARE(demands()->text(1, QStringLiteral("卡型")), QStringLiteral("未知"));
        QCOMPARE(demands()->text(2, QStringLiteral("卡型")), QStringLiteral("实卡"));
        // The demand id, taken from its column, is what the merchant docks the demand by.
        const QString demandId = demands()->text(0, QStringLiteral("需求ID"));
        QVERIFY(!demandId.isEmpty());

        // A merchant docks the demand.
        const LoginOutcome shop
            = LoginFlow::login(m_fx.sim().baseUrl(), QStringLiteral("shop"), QStringLiteral("shop123"));
        // The merchant account logs in through the same LoginFlow and must come out as a merchant;
        // the ApiClient below uses its token.
        QCOMPARE(shop.kind, LoginOutcome::Kind::Merchant);
        const ApiClient merchant(m_fx.sim().baseUrl(), shop.session.token);
        // The dock form, built on the merchant's token, names the demand by bs, the project by id,
        // and sets j to 3. Its reply must carry code "0".
        FormBody dock = merchant.withToken();
        dock.add(QStringLiteral("username"), QStringLiteral("shop"))
            .add(QStringLiteral("password"), QStringLiteral("shop123"))
            .add(QStringLiteral("bs"), demandId)
            .add(QStringLiteral("id"), QString::number(projectIdOf("小红书")))
            .add(QStringLiteral("j"), QStringLiteral("3"));
        JsonDoc docked;
        QVERIFY(docked.parse(merchant.post(QStringLiteral("/api/sh/ksxuqius"), dock)));
        QCOMPARE(docked.textAt(QStringLiteral("code")), QStringLiteral("0"));
        QVERIFY(loadDemands());
        const QString code = demands()->text(0, QStringLiteral("对接码"));
        // After the reload, the new demand's code column shows a real code, the one that the dock
        // reply's msg ends with.
        QVERIFY2(code != QStringLiteral("[未对接]") && docked.textAt(QStringLiteral("msg")).endsWith(code),
            qPrintable(code));
        // The docked demand's channel is the buyer's now.
        QVERIFY(myChannels());
        QVERIFY(column(channels(), QStringLiteral("对接码")).contains(code));

        // Copy and delete the open seeded demand (row 2) from the menu.
        auto *list = control<QTableView>("缺卡列表");
        // Row 2 is the open seeded demand, which has no code yet.
        list->selectRow(2);
        const QString openId = demands()->text(2, QStringLiteral("需求ID"));
        QMenu *menu = control<QMenu>("缺卡右键");
        m_fx.prompts().clear();
        menuItem(menu, QStringLiteral("复制对接码"))->trigger();
        // The copy takes "[未对接]" as it reads and raises no message, only the clipboard record.
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("[未对接]"));
        QCOMPARE(m_fx.prompts().records.size(), 1); // no message
        QSignalSpy deleted(m_shortage, &ShortagePage::deleteAnswered);
        QAction *remove = menuItem(menu, QStringLiteral("删除此需求"));
        // The delete item is disabled while its request runs, so the second trigger sends nothing.
        remove->trigger();
        QVERIFY(!remove->isEnabled());
        remove->trigger();
        QVERIFY(deleted.wait(5000));
        QCOMPARE(messages(), QStringList{QStringLiteral("删除成功")});
        // Not docked: "[未对接]" goes out as the code.
        QCOMPARE(bodies("/api/user/xuqiu_del"),
            QStringList{sessionPrefix() + QStringLiteral("&djm=%5B%E6%9C%AA%E5%AF%B9%E6%8E%A5%5D&bs=")
                + openId + signPart()});
        // The list is not reloaded until asked.
        QCOMPARE(demands()->rowCount(), 3);
        // After the reload, two rows remain and the deleted id is in none of them.
        QVERIFY(loadDemands());
        QCOMPARE(demands()->rowCount(), 2);
        QVERIFY(!column(demands(), QStringLiteral("需求ID")).contains(openId));
    }

    // The menu opens on any right-click, but copy and delete need a selected row.
    void demandMenuWithoutRow()
    {
        // The demand menu, unlike the other two, opens with no row selected. The test waits until
        // it shows, then hides it before triggering the items.
        QVERIFY(loadDemands());
        auto *list = control<QTableView>("缺卡列表");
        list->clearSelection();
        QMenu *menu = control<QMenu>("缺卡右键");
        emit list->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
        m_fx.prompts().clear();
        menuItem(menu, QStringLiteral("复制对接码"))->trigger();
        menuItem(menu, QStringLiteral("删除此需求"))->trigger();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        // Copy and delete both need a selected row: nothing is sent and no prompt is recorded.
        QCOMPARE(m_fx.requests("/api/user/xuqiu_del"), 0);
        QCOMPARE(m_fx.prompts().records.size(), 0);
    }

    // With VQ_SCREENSHOT_DIR set (run under a real display server), grabs the three pages
    // filled from the emulator into that folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("VQ_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VQ_SCREENSHOT_DIR not set");
        // The console is set to 844 by 550 and the announcement hidden before any grab.
        m_console->resize(844, 550);
        m_console->hideAnnouncement();
        auto *tabs = m_console->findChild<QTabWidget *>();
        QVERIFY(tabs);
        tabs->setCurrentIndex(UserConsole::DedicatedPageIndex);
        QVERIFY(searchChannels(QStringLiteral("专属")));
        control<QTableView>("用户专属列表")->selectRow(1);
        // Each short wait lets the selection and pending paints take effect before the window is
        // grabbed.
        QTest::qWait(200);
        QVERIFY(m_console->grab().save(dir + QStringLiteral("/page4-dedicated.png")));

        tabs->setCurrentIndex(UserConsole::ShortagePageIndex);
        QVERIFY(findDemandProject(QStringLiteral("小红书")));
        control<QLineEdit>("编辑框_需求酬劳")->setText(QStringLiteral("2.00"));
        control<QLineEdit>("编辑框_需求量")->setText(QStringLiteral("50"));
        QVERIFY(loadDemands());
        QTest::qWait(200);
        QVERIFY(m_console->grab().save(dir + QStringLiteral("/page9-shortage.png")));

        tabs->setCurrentIndex(UserConsole::SupplyPageIndex);
        QVERIFY(searchSupply(QString()));
        control<QTableView>("总项目列表1")->selectRow(0);
        QTest::qWait(200);
        QVERIFY(m_console->grab().save(dir + QStringLiteral("/page12-supply.png")));

        tabs->setCurrentIndex(UserConsole::ReceivePageIndex);
        QSignalSpy filled(m_console->receivePage(), &ReceivePage::projectComboFilled);
        QTest::mouseClick(control<QPushButton>("项目列表搜索按钮5"), Qt::LeftButton);
        QVERIFY(filled.wait(5000));
        // Index 1 picks the second combo item, and a number is taken so that the taken-numbers
        // table has a row in the last picture.
        control<QComboBox>("收码_项目列表")->setCurrentIndex(1);
        QTest::mouseClick(control<QPushButton>("获取号码"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_console->takenNumbers()->rowCount(), 1, 5000);
        QTest::qWait(200);
        QVERIFY(m_console->grab().save(dir + QStringLiteral("/page0-dedicated-number.png")));
    }

    void demandListFailures_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("rows");
        // The list is loaded once first and shows the two seeded demands. A refusal and a dropped
        // connection empty it, while code 1 with data still lists what data holds.
        QTest::newRow("refused") << json(R"({"code":1,"msg":"x"})") << 0;
        QTest::newRow("no reply") << QByteArray("close") << 0;
        // "code" is not examined: what "data" holds is listed.
        QTest::newRow("refused with a demand") << json(
            R"({"code":1,"msg":"x","data":[{"qk_zt":"0","qk_id":"[1001]微信","qk_jg":"1","qk_kx":"1",)"
            R"("qk_xql":"3","qk_bz":"b","qk_sj":"t","qk_bs":"77"}]})")
                                               << 1;
    }
    void demandListFailures()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, rows);
        QVERIFY(loadDemands());
        QCOMPARE(demands()->rowCount(), 2);
        if (reply == "close")
            m_fx.sim().control().setFault("/api/user/xuqiuc", {sim::FaultKind::Close, 0, 1});
        else
            cannedReply("/api/user/xuqiuc", reply);
        QVERIFY(loadDemands());
        QCOMPARE(demands()->rowCount(), rows);
        // List failures raise no information message.
        QCOMPARE(messages(), QStringList{});
    }
};

// QTEST_MAIN builds the application object and runs the private slots as tests, with init and
// cleanup around each one.
QTEST_MAIN(TestChannelPages)
#include "tst_channelpages.moc"
