// Record queries in both consoles against the emulator: every filter, paging at both ends,
// the request as the platform receives it, the display rules of the columns, refusals, the
// buyer's "复制手机号" and the guards of the paged list.
#include "AccountWorld.h"
#include "account/records/RecordPanel.h"
#include "session/SessionState.h"
#include "buyer/UserConsole.h"
#include "merchant/console/MerchantConsole.h"
#include "platform/paged/PagedLoader.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QCheckBox>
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
using Side = AccountWorld::Side;

// Registers Side as a metatype so the QTest data columns can hold it and QFETCH can read it back;
// addColumn<Side> needs this declaration.
Q_DECLARE_METATYPE(AccountWorld::Side)

namespace {

// A list of texts written as UTF-8 literals.
QStringList texts(std::initializer_list<const char *> items)
{
    // Decodes each literal as UTF-8 and keeps the given order, so Chinese header and parameter
    // texts compare equal to QString values; an empty initializer gives an empty list.
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

// Every slot drives one AccountWorld, and the helpers below choose the control names and request
// path of whichever console is open. That lets one data-driven body cover both consoles. cleanup
// closes the world after each row, so no console, rows or session state carry over between rows.
class TestRecords final : public QObject
{
    Q_OBJECT

    AccountWorld m_world;

    // Reads the side the world has open, so every helper built on it gives sensible answers only
    // after openSide or m_world.open.
    bool buyer() const { return m_world.side() == Side::Buyer; }
    QByteArray path() const
    {
        // The two consoles post to different paths, and the recorded requests and the reply
        // overrides are both keyed by this path.
        return buyer() ? QByteArrayLiteral("/api/user/record") : QByteArrayLiteral("/api/sh/record");
    }
    // The buyer's panel is found by "记录" and the merchant's by "记录查询"; the other controls below
    // switch object names the same way.
    RecordPanel *panel() const { return m_world.control<RecordPanel>(buyer() ? "记录" : "记录查询"); }
    QLineEdit *phoneBox() const
    {
        return m_world.control<QLineEdit>(buyer() ? "记录查询搜索手机号码" : "商户记录查询手机号");
    }
    QLineEdit *projectBox() const
    {
        return m_world.control<QLineEdit>(buyer() ? "记录查询搜索项目ID" : "商户记录查询搜索项目ID");
    }
    QPushButton *loadButton() const
    {
        return m_world.control<QPushButton>(buyer() ? "项目列表搜索按钮1" : "商户记录查询");
    }
    // The paging buttons and the page label have the same object names in both consoles, so they
    // need no side switch.
    QPushButton *previousButton() const { return m_world.control<QPushButton>("项目列表搜索按钮3"); }
    QPushButton *nextButton() const { return m_world.control<QPushButton>("项目列表搜索按钮2"); }
    QLabel *pageLabel() const { return m_world.control<QLabel>("明细页数"); }
    // Reached through the panel's list view on each call rather than cached, so it always reflects
    // the panel's current loader.
    PagedModel *rows() const { return panel()->listView()->loader()->model(); }
    PagedLoader *loader() const { return panel()->listView()->loader(); }
    // Usernames of the seeded accounts; storedPhones joins orders to accounts by these names.
    QString accountName() const { return buyer() ? QStringLiteral("demo") : QStringLiteral("shop"); }
    // The orders column that ties an order to the open account, pasted straight into the join in
    // storedPhones.
    const char *ownerColumn() const { return buyer() ? "buyer_id" : "merchant_id"; }

    void openSide()
    {
        // Reads the "side" column, so openSide works only in slots whose data table has one, from
        // addSides or an explicit column.
        QFETCH(Side, side);
        QVERIFY(m_world.open(side));
        // The records panel of the buyer lives on a page of its own; show it.
        if (auto *tabs = m_world.console()->findChild<QTabWidget *>(QStringLiteral("选择夹1")))
            tabs->setCurrentIndex(
                buyer() ? int(UserConsole::RecordPageIndex) : int(MerchantConsole::Records));
    }

    static void setPageSize(const QString &size)
    {
        // Page size is session-wide: copy the current state, change one field, write it back. It
        // is read when a load starts, so tests set it before clicking; filters shows it sent as
        // "limit".
        SessionState state = SessionState::current();
        state.pageSize = size;
        SessionState::setCurrent(state);
    }

    // Clicks a control and waits until the load it started has ended.
    void clickAndWait(QPushButton *button)
    {
        // The spy is attached before the click so the busy edge cannot be missed; waiting only for
        // !isBusy could pass before the load had even begun.
        QSignalSpy busy(loader(), &PagedLoader::busyChanged);
        QTest::mouseClick(button, Qt::LeftButton);
        // QTRY_VERIFY keeps processing events until its timeout, which lets the reply arrive and
        // the loader go idle.
        QTRY_VERIFY(!busy.isEmpty() && !loader()->isBusy());
    }

    QStringList shownPhones() const
    {
        QStringList phones;
        // Reads the phone column in model order, which tests compare against the newest-first
        // order of storedPhones.
        for (int row = 0; row < rows()->rowCount(); ++row)
            phones << rows()->text(row, QStringLiteral("手机号码"));
        return phones;
    }

    // The phones the account's orders in these states hold, newest first.
    QStringList storedPhones(const QString &condition, const QVariantList &params = {})
    {
        // The condition is pasted as SQL inside parentheses, so it may use the alias o and "?"
        // placeholders. For example, the "project" row gives "... WHERE a.username = ? AND
        // (o.project_id = ?) ORDER BY o.id DESC" bound to [accountName, id]. A condition of "1"
        // selects every order of the account.
        const QByteArray sql = QByteArrayLiteral("SELECT o.phone FROM orders o JOIN accounts a ON a.id = o.")
            + ownerColumn() + " WHERE a.username = ? AND (" + condition.toUtf8() + ") ORDER BY o.id DESC";
        // The username binds to the first "?", so the caller's params must follow in the order of
        // their placeholders in the condition.
        QVariantList all{accountName()};
        all += params;
        QStringList phones;
        // The query runs inside a store transaction, and phones are appended in the order the
        // query returns them.
        m_world.sim().store().transaction([&] {
            for (const auto &row : m_world.sim().store().query(sql.constData(), all))
                phones << row.value(QStringLiteral("phone")).toString();
        });
        return phones;
    }

    qint64 projectId(const QString &name)
    {
        // Looks the id up by exact name; if no project matches, the null scalar converts to 0.
        return m_world.sim().store().transaction([&] {
            return m_world.sim()
                .store()
                .scalar("SELECT id FROM projects WHERE name = ?", {name})
                .toLongLong();
        });
    }

    // One row per console, named so a failing row shows which side it ran on.
    static void addSides()
    {
        QTest::addColumn<Side>("side");
        QTest::newRow("buyer") << Side::Buyer;
        QTest::newRow("merchant") << Side::Merchant;
    }

private slots:
    // Runs after every test function and after each of its data rows, so the next openSide starts
    // from a closed world.
    void cleanup() { m_world.close(); }

    void controlsAsNamed_data() { addSides(); }
    void controlsAsNamed()
    {
        openSide();
        QCOMPARE(phoneBox()->text(), QStringLiteral("手机号码"));
        QCOMPARE(projectBox()->text(), QStringLiteral("项目id"));
        QCOMPARE(m_world.control<QCheckBox>("选择_筛选成功")->text(), QStringLiteral("成功"));
        QCOMPARE(m_world.control<QCheckBox>("选择_筛选释放")->text(), QStringLiteral("释放"));
        QCOMPARE(m_world.control<QCheckBox>("选择_筛选拉黑")->text(), QStringLiteral("拉黑"));
        QCOMPARE(loadButton()->text(), QStringLiteral("获取记录"));
        QCOMPARE(previousButton()->text(), QStringLiteral("上一页"));
        QCOMPARE(nextButton()->text(), QStringLiteral("下一页"));
        // Before any load the page label is empty, not "0/0".
        QCOMPARE(pageLabel()->text(), QString());
        QStringList headers;
        for (int i = 0; i < rows()->columnCount(); ++i)
            headers << rows()->headerData(i, Qt::Horizontal).toString();
        QStringList expected = texts({"序号", "项目ID", "流水", "手机号码", "状态", "短信内容", "时间"});
        // Only the buyer's table has the extra 通道 column, and it comes last.
        if (buyer())
            expected << QStringLiteral("通道");
        QCOMPARE(headers, expected);
        QCOMPARE(panel()->listView()->table()->objectName(),
            buyer() ? QStringLiteral("记录列表") : QStringLiteral("商户记录列表"));
        // Only the buyer's panel has a row menu; the merchant's returns null.
        QCOMPARE(panel()->rowMenu() != nullptr, buyer());
        auto *tabs = m_world.control<QTabWidget>("选择夹1");
        const int index = buyer() ? int(UserConsole::RecordPageIndex) : int(MerchantConsole::Records);
        QCOMPARE(tabs->tabText(index), buyer() ? QStringLiteral("记录") : QStringLiteral("记录查询"));
        // The panel may be the tab page itself or sit somewhere inside it.
        QVERIFY(tabs->widget(index) == panel() || tabs->widget(index)->isAncestorOf(panel()));
    }

    void filters_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("phone"); // typed into the phone box; empty: placeholder left
        QTest::addColumn<QString>("project"); // a project name whose id is typed; empty: placeholder
        QTest::addColumn<int>("flags"); // 1 成功, 2 释放, 4 拉黑
        QTest::addColumn<QString>("condition"); // what the rows must be
        for (const Side side : {Side::Buyer, Side::Merchant}) {
            const char *s = side == Side::Buyer ? "buyer" : "merchant";
            // Condition "1" matches every order of the account. Flags combine bitwise: 5 is 1|4,
            // so it checks 成功 and 拉黑 and expects "o.state IN (2, 5)".
            QTest::addRow("%s no filter", s) << side << QString() << QString() << 0 << QStringLiteral("1");
            QTest::addRow("%s success", s)
                << side << QString() << QString() << 1 << QStringLiteral("o.state = 2");
            QTest::addRow("%s released", s)
                << side << QString() << QString() << 2 << QStringLiteral("o.state = 4");
            QTest::addRow("%s blacklisted", s)
                << side << QString() << QString() << 4 << QStringLiteral("o.state = 5");
            QTest::addRow("%s success and blacklisted", s)
                << side << QString() << QString() << 5 << QStringLiteral("o.state IN (2, 5)");
            QTest::addRow("%s phone", s) << side << QStringLiteral("13800130001") << QString() << 0
                                         << QStringLiteral("o.phone = '13800130001'");
            QTest::addRow("%s project", s)
                << side << QString() << QStringLiteral("微信") << 0 << QStringLiteral("o.project_id = ?");
            QTest::addRow("%s project and success", s) << side << QString() << QStringLiteral("QQ") << 1
                                                       << QStringLiteral("o.project_id = ? AND o.state = 2");
        }
    }
    void filters()
    {
        QFETCH(QString, phone);
        QFETCH(QString, project);
        QFETCH(int, flags);
        QFETCH(QString, condition);
        openSide();
        QString projectText;
        QVariantList params;
        // The id is typed into the box, not the name, and the same id binds to the condition's
        // "?".
        if (!project.isEmpty()) {
            projectText = QString::number(projectId(project));
            params << projectId(project);
            projectBox()->setText(projectText);
        }
        // Left alone, the box keeps its default text "手机号码", yet the request asserted below sends
        // an empty iphone value.
        if (!phone.isEmpty())
            phoneBox()->setText(phone);
        m_world.control<QCheckBox>("选择_筛选成功")->setChecked(flags & 1);
        m_world.control<QCheckBox>("选择_筛选释放")->setChecked(flags & 2);
        m_world.control<QCheckBox>("选择_筛选拉黑")->setChecked(flags & 4);
        clickAndWait(loadButton());

        const QStringList expected = storedPhones(condition, params);
        // Guards against a vacuous pass: a condition matching no seeded order would compare two
        // empty lists.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(shownPhones(), expected);

        // The request: names in the platform's order, flags "1" or nothing, placeholders empty.
        QCOMPARE(m_world.names(path()),
            texts(
                {"token", "chenggong", "shifang", "lahei", "name", "id", "iphone", "sign", "page", "limit"}));
        QCOMPARE(m_world.value(path(), QStringLiteral("chenggong")),
            (flags & 1) ? QStringLiteral("1") : QString());
        QCOMPARE(
            m_world.value(path(), QStringLiteral("shifang")), (flags & 2) ? QStringLiteral("1") : QString());
        QCOMPARE(
            m_world.value(path(), QStringLiteral("lahei")), (flags & 4) ? QStringLiteral("1") : QString());
        QCOMPARE(m_world.value(path(), QStringLiteral("name")), accountName());
        QCOMPARE(m_world.value(path(), QStringLiteral("id")), projectText);
        QCOMPARE(m_world.value(path(), QStringLiteral("iphone")), phone);
        QCOMPARE(m_world.value(path(), QStringLiteral("page")), QStringLiteral("1"));
        QCOMPARE(m_world.value(path(), QStringLiteral("limit")), SessionState::current().pageSize);
        // Checks the raw body as well as the parsed names: the iphone pair sits directly before
        // sign even when empty, giving "&iphone=&sign=".
        QVERIFY(m_world.requests(path()).first().content.contains(
            QByteArray("&iphone=" + phone.toLatin1() + "&sign=")));
    }

    // A typed "&" or "=" stays inside its value.
    void filterTextEncoded_data() { addSides(); }
    void filterTextEncoded()
    {
        openSide();
        // Sent unencoded, "1&limit=1" would add a second limit pair; the count below proves only
        // one arrives.
        projectBox()->setText(QStringLiteral("1&limit=1"));
        phoneBox()->setText(QStringLiteral("138 中"));
        clickAndWait(loadButton());
        QCOMPARE(m_world.value(path(), QStringLiteral("id")), QStringLiteral("1&limit=1"));
        QCOMPARE(m_world.value(path(), QStringLiteral("iphone")), QStringLiteral("138 中"));
        QCOMPARE(m_world.names(path()).count(QStringLiteral("limit")), 1);
        // In the body, "&" becomes %26 and "=" becomes %3D, so the id value stays one pair.
        QVERIFY(m_world.requests(path()).first().content.contains("&id=1%26limit%3D1&"));
    }

    void pagingAtBothEnds_data() { addSides(); }
    void pagingAtBothEnds()
    {
        openSide();
        // With 2 rows a page and the 6 seeded orders asserted below, there are 6/2 = 3 pages,
        // hence "1/3".
        setPageSize(QStringLiteral("2"));
        const QStringList all = storedPhones(QStringLiteral("1"));
        QCOMPARE(all.size(), 6);

        clickAndWait(loadButton());
        QCOMPARE(pageLabel()->text(), QStringLiteral("1/3"));
        QCOMPARE(shownPhones(), all.mid(0, 2));
        QCOMPARE(m_world.value(path(), QStringLiteral("limit")), QStringLiteral("2"));

        // On page 1 "上一页" is refused without a request.
        QTest::mouseClick(previousButton(), Qt::LeftButton);
        QCOMPARE(m_world.prompts().last(QStringLiteral("balloon")), QStringLiteral("到头了亲"));
        // The refusal made no request: still only the first load.
        QCOMPARE(m_world.requests(path()).size(), 1);

        clickAndWait(nextButton());
        QCOMPARE(pageLabel()->text(), QStringLiteral("2/3"));
        QCOMPARE(shownPhones(), all.mid(2, 2));
        // The third argument picks a request by zero-based index, so 1 is the second request made.
        QCOMPARE(m_world.value(path(), QStringLiteral("page"), 1), QStringLiteral("2"));
        // Rows are numbered from 1 on every page.
        QCOMPARE(rows()->text(0, QStringLiteral("序号")), QStringLiteral("1"));
        QCOMPARE(rows()->text(1, QStringLiteral("序号")), QStringLiteral("2"));

        clickAndWait(nextButton());
        QCOMPARE(pageLabel()->text(), QStringLiteral("3/3"));
        QCOMPARE(shownPhones(), all.mid(4, 2));

        // On the last page "下一页" is refused without a request.
        QTest::mouseClick(nextButton(), Qt::LeftButton);
        QCOMPARE(m_world.prompts().last(QStringLiteral("balloon")), QStringLiteral("到底了亲"));
        // The refused click added nothing: three loads so far, for pages 1, 2 and 3.
        QCOMPARE(m_world.requests(path()).size(), 3);

        clickAndWait(previousButton());
        QCOMPARE(pageLabel()->text(), QStringLiteral("2/3"));
        QCOMPARE(m_world.value(path(), QStringLiteral("page"), 3), QStringLiteral("2"));
    }

    void columnsShownAsRead_data() { addSides(); }
    void columnsShownAsRead()
    {
        openSide();
        // Inserts one order in state 3 that belongs to both demo and shop, so it shows in both
        // consoles. It has the highest id, so it is row 0 under newest-first order.
        m_world.exec(
            QStringLiteral("INSERT INTO orders (buyer_id, merchant_id, phone, project_id, price, "
                           "merchant_income, state, sms, created) SELECT b.id, m.id, '13999990003', 1001, "
                           "80, 60, 3, 'odd', '2026-03-04 05:06:07' FROM accounts b, accounts m "
                           "WHERE b.username = 'demo' AND m.username = 'shop'")
                .toUtf8()
                .constData());
        clickAndWait(loadButton());
        QVERIFY(rows()->rowCount() > 0);
        // The newest: state 3 has no name, no flow.
        QCOMPARE(rows()->text(0, QStringLiteral("手机号码")), QStringLiteral("13999990003"));
        QCOMPARE(rows()->text(0, QStringLiteral("状态")), QStringLiteral("3"));
        // A flow with no value shows a literal null text whose case differs between the consoles.
        QCOMPARE(rows()->text(0, QStringLiteral("流水")),
            buyer() ? QStringLiteral("NULL") : QStringLiteral("null"));
        QCOMPARE(rows()->text(0, QStringLiteral("短信内容")), QStringLiteral("odd"));
        QCOMPARE(rows()->text(0, QStringLiteral("项目ID")), QStringLiteral("1001"));
        // The buyer's time column drops the year; the merchant's shows the stored text whole.
        QCOMPARE(rows()->text(0, QStringLiteral("时间")),
            buyer() ? QStringLiteral("03-04 05:06:07") : QStringLiteral("2026-03-04 05:06:07"));
        if (buyer())
            QCOMPARE(rows()->text(0, QStringLiteral("通道")), QStringLiteral("大厅"));

        QStringList states;
        QStringList flows;
        // Starts at row 1 to skip the row inserted above.
        for (int row = 1; row < rows()->rowCount(); ++row) {
            states << rows()->text(row, QStringLiteral("状态"));
            flows << rows()->text(row, QStringLiteral("流水"));
        }
        QVERIFY(states.contains(QStringLiteral("已取码")));
        QVERIFY(states.contains(QStringLiteral("已释放")));
        QVERIFY(states.contains(QStringLiteral("已拉黑")));
        for (int row = 1; row < rows()->rowCount(); ++row) {
            if (rows()->text(row, QStringLiteral("状态")) == QStringLiteral("已释放"))
                QCOMPARE(rows()->text(row, QStringLiteral("流水")),
                    buyer() ? QStringLiteral("NULL") : QStringLiteral("null"));
            else if (rows()->text(row, QStringLiteral("状态")) == QStringLiteral("已取码"))
                QVERIFY(rows()->text(row, QStringLiteral("流水")).contains(QLatin1Char('.')));
        }

        // Saves an image of the records tab under a name for each side.
        m_world.screenshot(buyer() ? int(UserConsole::RecordPageIndex) : int(MerchantConsole::Records),
            buyer() ? QStringLiteral("buyer-records") : QStringLiteral("merchant-records"));
    }

    // States 0, 1, 2, 4 and 5 map to names; 3, non-numeric text and empty text come back
    // unchanged.
    void stateNames_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("待取码");
        QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("待匹配");
        QTest::newRow("2") << QStringLiteral("2") << QStringLiteral("已取码");
        QTest::newRow("3") << QStringLiteral("3") << QStringLiteral("3");
        QTest::newRow("4") << QStringLiteral("4") << QStringLiteral("已释放");
        QTest::newRow("5") << QStringLiteral("5") << QStringLiteral("已拉黑");
        QTest::newRow("text") << QStringLiteral("x") << QStringLiteral("x");
        QTest::newRow("empty") << QString() << QString();
    }
    void stateNames()
    {
        QFETCH(QString, state);
        QFETCH(QString, shown);
        // A free function, tested directly without opening any console.
        QCOMPARE(recordStateText(state), shown);
    }

    void refusalShown_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<bool>("noReply");
        QTest::newRow("buyer refused") << Side::Buyer << false;
        QTest::newRow("buyer no reply") << Side::Buyer << true;
        QTest::newRow("merchant refused") << Side::Merchant << false;
        QTest::newRow("merchant no reply") << Side::Merchant << true;
    }
    void refusalShown()
    {
        QFETCH(bool, noReply);
        openSide();
        setPageSize(QStringLiteral("2"));
        // The first load succeeds, so the refusal can be seen not to undo page 1's label.
        clickAndWait(loadButton());
        QCOMPARE(pageLabel()->text(), QStringLiteral("1/3"));
        if (noReply)
            m_world.sim().control().setFault(path(), sim::SimFault{sim::FaultKind::Close, 0, 1});
        else
            m_world.sim().control().setNextReply(path(), sim::SimReply::json(R"({"code":1,"msg":"失败"})"));
        clickAndWait(nextButton());
        // Exactly one information prompt appears, and its wording depends on the console.
        QCOMPARE(m_world.prompts().texts(QStringLiteral("information")),
            QStringList{buyer() ? QStringLiteral("获取数据失败") : QStringLiteral("没有获取到数据")});
        // The rows are cleared, but the label keeps the last page shown, "1/3", rather than the
        // requested page 2.
        QCOMPARE(rows()->rowCount(), 0);
        QCOMPARE(pageLabel()->text(), QStringLiteral("1/3"));
    }

    // A count sent as a quoted text gives the same pages as a number; a missing one none.
    void countForms_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QString>("label");
        QTest::newRow("number") << QByteArray("5") << QStringLiteral("1/3");
        QTest::newRow("quoted") << QByteArray("\"5\"") << QStringLiteral("1/3");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("1/0");
    }
    // A count of 5 at page size 2 gives 3 pages and "1/3"; without a count there are 0 pages and
    // "1/0".
    void countForms()
    {
        QFETCH(QByteArray, count);
        QFETCH(QString, label);
        QVERIFY(m_world.open(Side::Buyer));
        setPageSize(QStringLiteral("2"));
        // The body is built by hand so the count can be a bare number, a quoted text, or left out
        // entirely.
        QByteArray body = R"({"code":0,"msg":"ok",)";
        if (!count.isEmpty())
            body += R"("count":)" + count + ",";
        body
            += R"("data":[{"xiangmuid":"1","shouru":"0.50","shouji":"1","zt":"2","duanxin":"a","shijian":"2026-01-01 00:00:00","td":"大厅"}]})";
        // The override is for the buyer path only, matching the console opened above.
        m_world.sim().control().setNextReply("/api/user/record", sim::SimReply::json(body));
        clickAndWait(loadButton());
        QCOMPARE(pageLabel()->text(), label);
        // The single data row shows whatever the count says.
        QCOMPARE(rows()->rowCount(), 1);
        if (count.isEmpty()) {
            // With 0 pages, "下一页" is refused even on page 1.
            QTest::mouseClick(nextButton(), Qt::LeftButton);
            QCOMPARE(m_world.prompts().last(QStringLiteral("balloon")), QStringLiteral("到底了亲"));
        }
    }

    // A page size of 0 gives an empty page, never a crash or a request for page 0.
    void zeroPageSize()
    {
        QVERIFY(m_world.open(Side::Merchant));
        setPageSize(QStringLiteral("0"));
        // A plain click that waits only for idle, so the test does not depend on busyChanged being
        // emitted for a zero page size.
        QTest::mouseClick(loadButton(), Qt::LeftButton);
        QTRY_VERIFY(!loader()->isBusy());
        QCOMPARE(rows()->rowCount(), 0);
        QTest::mouseClick(nextButton(), Qt::LeftButton);
        QCOMPARE(m_world.prompts().last(QStringLiteral("balloon")), QStringLiteral("到底了亲"));
        // Checks every request made, if there were any, so none asked for page 0.
        for (int i = 0; i < m_world.requests(path()).size(); ++i)
            QVERIFY(m_world.value(path(), QStringLiteral("page"), i) != QStringLiteral("0"));
    }

    // The newest load wins: an older one still in flight never touches the rows or the label.
    void supersededLoadDropped_data() { addSides(); }
    void supersededLoadDropped()
    {
        openSide();
        // Holds the next reply on this path so the first load is still in flight when the second
        // one starts.
        m_world.sim().control().setFault(path(), sim::SimFault{sim::FaultKind::Delay, 400, 1});
        phoneBox()->setText(QStringLiteral("13800130001"));
        QTest::mouseClick(loadButton(), Qt::LeftButton);
        // While a load runs the button is disabled.
        QVERIFY(!loadButton()->isEnabled()); // busy: a second click starts nothing
        // Waits until the emulator has received the first request before changing the filter.
        QTRY_COMPARE(m_world.requests(path()).size(), 1);
        phoneBox()->setText(QStringLiteral("13800130002"));
        QSignalSpy loaded(loader(), &PagedLoader::loaded);
        // Called directly because the button is still disabled by the load in flight.
        panel()->loadPage(1);
        // The spy was created after the first click, so it counts only loads that end from here
        // on.
        QVERIFY(loaded.wait(5000));
        QCOMPARE(shownPhones(), QStringList{QStringLiteral("13800130002")});
        // Let the older request end and its outcome reach the GUI thread.
        QThreadPool::globalInstance()->waitForDone(5000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Only the newer load emitted loaded; the older reply changed nothing visible.
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(shownPhones(), QStringList{QStringLiteral("13800130002")});
        // A single matching phone gives one page.
        QCOMPARE(pageLabel()->text(), QStringLiteral("1/1"));
    }

    // "复制手机号" copies the selected row's phone; without a selected row the menu does not open.
    void copyPhone()
    {
        // Buyer only, since the merchant panel has no row menu.
        QVERIFY(m_world.open(Side::Buyer));
        clickAndWait(loadButton());
        QTableView *table = panel()->listView()->table();
        QSignalSpy refused(panel()->listView(), &PagedListView::menuRefused);
        table->clearSelection();
        // Emits the signal directly instead of a real right-click; the point only needs to lie
        // inside the table.
        emit table->customContextMenuRequested(QPoint(5, 5));
        // With nothing selected, the list view emits menuRefused once and keeps the menu closed.
        QCOMPARE(refused.size(), 1);
        QVERIFY(!panel()->rowMenu()->isVisible());
        // The entry itself does nothing without a row.
        panel()->rowMenu()->actions().first()->trigger();
        QCOMPARE(m_world.prompts().count(QStringLiteral("clipboard")), 0);

        // Row 1 needs at least two loaded rows, which the seeded orders provide.
        table->selectRow(1);
        emit table->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(panel()->rowMenu()->isVisible());
        // The menu is hidden before the entry is triggered so it does not stay open into the next
        // test.
        panel()->rowMenu()->hide();
        QCOMPARE(panel()->rowMenu()->actions().first()->text(), QStringLiteral("复制手机号"));
        panel()->rowMenu()->actions().first()->trigger();
        QCOMPARE(m_world.prompts().texts(QStringLiteral("clipboard")),
            QStringList{rows()->text(1, QStringLiteral("手机号码"))});
        // A successful copy shows no information prompt.
        QCOMPARE(m_world.prompts().count(QStringLiteral("information")), 0);
    }
};

// QTEST_MAIN builds the application and runs each private slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestRecords)
#include "tst_records.moc"
