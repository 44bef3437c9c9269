// The shared paged-list facility: model, reply reading, the loader against the emulator
// (paging rule, newest load wins, page size 0) and the view (busy state, row menu), and the
// guarded side-effect action.
#include "../buyer/BuyerFixture.h"
#include "SeedDemo.h"
#include "buyer/UserConsole.h"
#include "platform/JsonDoc.h"
#include "platform/PagedList.h"
#include "platform/UrlEncoding.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

using namespace vq;
using namespace vq::test;

namespace {

// Column specs: title, width, path tail appended to each record's element prefix, and an optional
// text transform. The serial column has no path and is numbered by the model; width 0 hides a
// column, as modelColumnsAndSerial checks for column 3.
PagedColumns columns()
{
    return {
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("项目ID"), 80, QStringLiteral("]['id']"), {}},
        {QStringLiteral("项目名称"), 400, QStringLiteral("]['entry_name']"), {}},
        {QStringLiteral("内部"), 0, QStringLiteral("].keyword"), {}},
        {QStringLiteral("类型"), 80, QStringLiteral("].leixing"),
            [](const QString &t) { return t == QStringLiteral("短信") ? QStringLiteral("收码") : t; }},
    };
}

// Every worker done and its outcome delivered to the GUI thread.
void drainWorkers()
{
    // Waits up to 10 s for the global pool, then processes events so the queued outcomes reach
    // their receivers before the caller checks anything.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QCoreApplication::processEvents();
}

} // namespace

class TestPagedListView final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    // The model, loader and view are children of m_window, so resetting the window deletes them;
    // build makes new ones for each test.
    PagedModel *m_model = nullptr;
    PagedLoader *m_loader = nullptr;
    std::unique_ptr<QWidget> m_window;
    PagedListView *m_view = nullptr;
    // Read by the page request each time a page is asked for, so changing it between two loads
    // changes only the later request.
    QString m_search;

    void build()
    {
        m_window = std::make_unique<QWidget>();
        m_model = new PagedModel(columns(), m_window.get());
        m_loader = sessionPagedLoader(m_model, m_window.get());
        // Each request sends the token, the URL-encoded search, the signature, the page number and
        // the session's page size as limit.
        m_loader->setPageRequest([this](int page) {
            const ApiClient api = sessionApi();
            FormBody body = api.withToken();
            body.addEncoded(QStringLiteral("s"), urlEncodeUtf8(m_search, false))
                .addEncoded(QStringLiteral("sign"), api.sign())
                .add(QStringLiteral("page"), QString::number(page))
                .add(QStringLiteral("limit"), SessionState::current().pageSize);
            return PagedRequest{QStringLiteral("/api/user/itemlist"), body};
        });
        m_view = new PagedListView(m_loader,
            {QStringLiteral("列表"), QStringLiteral("上页"), QStringLiteral("页数"), QStringLiteral("下页")},
            &m_fx.prompts(), m_window.get());
    }

    bool loadAndWait(int page)
    {
        // The spy exists before loadPage, so a loaded signal emitted at once is counted too; only
        // loaded counts, a refusal reads as false.
        QSignalSpy done(m_loader, &PagedLoader::loaded);
        m_loader->loadPage(page);
        return !done.isEmpty() || done.wait(5000);
    }

    bool click(QPushButton *button, bool expectLoad)
    {
        QSignalSpy done(m_loader, &PagedLoader::loaded);
        QTest::mouseClick(button, Qt::LeftButton);
        // With no load expected, only checks that nothing was loaded during the click itself,
        // without waiting.
        return expectLoad ? done.wait(5000) : done.isEmpty();
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        // 45 projects matching the search below give three pages at 20 a page, the figures the
        // paging rows assume.
        m_fx.sim().store().transaction([&] { return seedBulkProjects(m_fx.sim().store(), 45); });
        m_search = QStringLiteral("批量");
        build();
    }
    void cleanup()
    {
        // The view and loader go before their workers are drained, and the emulator stops only
        // after every outcome has been delivered.
        m_window.reset();
        drainWorkers();
        m_fx.stop();
    }

    void modelColumnsAndSerial()
    {
        // Reports any breach of the item-model rules during the changes below as a test failure.
        QAbstractItemModelTester tester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Rows hold only the four non-serial columns; the second row is short on purpose.
        m_model->setRows(
            {{QStringLiteral("7"), QStringLiteral("甲"), QStringLiteral("k"), QStringLiteral("短信")},
                {QStringLiteral("9"), QStringLiteral("乙")}});
        QCOMPARE(m_model->rowCount(), 2);
        QCOMPARE(m_model->columnCount(), 5);
        QCOMPARE(m_model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("项目ID"));
        // The serial column counts from 1, so row index 1 reads "2".
        QCOMPARE(m_model->data(m_model->index(1, 0)).toString(), QStringLiteral("2"));
        // text() applies the column's transform.
        QCOMPARE(m_model->text(0, QStringLiteral("类型")), QStringLiteral("收码"));
        QCOMPARE(m_model->text(1, QStringLiteral("类型")), QString()); // a short row reads empty
        // Out-of-range rows and unknown column titles both read empty rather than failing.
        QCOMPARE(m_model->text(5, QStringLiteral("项目ID")), QString());
        QCOMPARE(m_model->text(0, QStringLiteral("无此列")), QString());
        QVERIFY(m_view->table()->isColumnHidden(3));
        QCOMPARE(m_view->table()->columnWidth(2), 400);
        m_model->clear();
        QCOMPARE(m_model->rowCount(), 0);
    }

    void readReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        const int usual = int(ReplyCodeRule::Usual);
        const int numberZero = int(ReplyCodeRule::NumberZeroOnly);
        const int anyCode = int(ReplyCodeRule::AnyCode);
        // Usual accepts code 0 as a number or as text, reads count from a number or text, and
        // counts 0 when it is missing; a refusal yields no rows but keeps msg; no document at all
        // fails with no message.
        const QString ok = QStringLiteral(R"({"code":0,"msg":"ok","count":57,"data":[{"id":1},{"id":2}]})");
        const QString codeText = QStringLiteral(R"({"code":"0","count":"3","data":[{"id":1}]})");
        const QString refused = QStringLiteral(R"({"code":1,"msg":"不行","data":[{"id":1}]})");
        QTest::newRow("ok") << ok << usual << true << qint64(57) << 2 << QStringLiteral("ok");
        QTest::newRow("code as text") << codeText << usual << true << qint64(3) << 1 << QString();
        QTest::newRow("no count") << QStringLiteral(R"({"code":0,"data":[]})") << usual << true << qint64(0)
                                  << 0 << QString();
        QTest::newRow("refused") << refused << usual << false << qint64(0) << 0 << QStringLiteral("不行");
        QTest::newRow("not json") << QStringLiteral("<html>") << usual << false << qint64(0) << 0
                                  << QString();
        QTest::newRow("no reply") << QString() << usual << false << qint64(0) << 0 << QString();
        // Only the number 0.
        QTest::newRow("number zero: ok")
            << ok << numberZero << true << qint64(57) << 2 << QStringLiteral("ok");
        // Text "0" is refused under NumberZeroOnly, yet count is still read as 3, so count is
        // taken whether or not the code passes.
        QTest::newRow("number zero: code as text")
            << codeText << numberZero << false << qint64(3) << 0 << QString();
        // Whatever the code: "data" is listed; only no document fails.
        QTest::newRow("any code: refused")
            << refused << anyCode << true << qint64(0) << 1 << QStringLiteral("不行");
        QTest::newRow("any code: no code") << QStringLiteral(R"({"data":[{"id":1},{"id":2}]})") << anyCode
                                           << true << qint64(0) << 2 << QString();
        QTest::newRow("any code: not json")
            << QStringLiteral("<html>") << anyCode << false << qint64(0) << 0 << QString();
        QTest::newRow("any code: no reply") << QString() << anyCode << false << qint64(0) << 0 << QString();
    }
    void readReply()
    {
        QFETCH(QString, reply);
        QFETCH(int, rule);
        QFETCH(bool, succeeded);
        QFETCH(qint64, count);
        QFETCH(int, rows);
        QFETCH(QString, message);
        // Rows have one field per non-serial column, four here.
        const PagedResult result = readPagedReply(reply, columns(), ReplyCodeRule(rule));
        QCOMPARE(result.succeeded, succeeded);
        QCOMPARE(result.count, count);
        QCOMPARE(result.rows.size(), rows);
        QCOMPARE(result.message, message);
        if (rows > 0)
            QCOMPARE(result.rows.first().size(), 4); // every non-serial column
    }

    // A row reader makes a row from several fields of a record.
    void rowReader()
    {
        const QString reply = QStringLiteral(R"({"code":0,"data":[{"a":"1","b":"2"},{"a":"3"}]})");
        const PagedResult result = readPagedReply(
            reply, columns(), ReplyCodeRule::Usual, [](const JsonDoc &doc, const QString &element) {
                return QStringList{doc.textAt(element + QStringLiteral("].a")) + QLatin1Char('+')
                    + doc.textAt(element + QStringLiteral("].b"))};
            });
        QVERIFY(result.succeeded);
        QCOMPARE(result.rows, (QList<QStringList>{{QStringLiteral("1+2")}, {QStringLiteral("3+")}}));
    }

    // 45 matches at 20 a page: 3 pages; the steps follow the label.
    void pagingRule_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<QString>("firstId");
        // Labels read "current/total". The first id on page 3 is 40 above page 1's, two pages of
        // 20 further on; moving past either end shows a hint and stays.
        QTest::newRow("first load") << QStringList{} << QStringLiteral("1/3") << QStringList{}
                                    << QStringLiteral("1062");
        QTest::newRow("forward") << QStringList{QStringLiteral("next"), QStringLiteral("next")}
                                 << QStringLiteral("3/3") << QStringList{} << QStringLiteral("1102");
        QTest::newRow("past the end")
            << QStringList{QStringLiteral("next"), QStringLiteral("next"), QStringLiteral("next")}
            << QStringLiteral("3/3") << QStringList{QStringLiteral("到底了亲")} << QStringLiteral("1102");
        QTest::newRow("back") << QStringList{QStringLiteral("next"), QStringLiteral("previous")}
                              << QStringLiteral("1/3") << QStringList{} << QStringLiteral("1062");
        QTest::newRow("before the first")
            << QStringList{QStringLiteral("previous")} << QStringLiteral("1/3")
            << QStringList{QStringLiteral("到头了亲")} << QStringLiteral("1062");
    }
    void pagingRule()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, label);
        QFETCH(QStringList, hints);
        QFETCH(QString, firstId);
        QVERIFY(loadAndWait(1));
        QCOMPARE(m_view->pageLabel()->text(), QStringLiteral("1/3"));
        int expectedRequests = 1;
        for (const QString &step : steps) {
            const bool next = step == QStringLiteral("next");
            // Asks the paging rule, given the current label, whether this step loads; only loading
            // clicks are waited on and counted as requests.
            const bool loads = next ? nextPage(m_loader->pageLabel()).step == PageStep::Load
                                    : previousPage(m_loader->pageLabel()).step == PageStep::Load;
            QVERIFY(click(next ? m_view->nextButton() : m_view->previousButton(), loads));
            expectedRequests += loads ? 1 : 0;
        }
        QCOMPARE(m_view->pageLabel()->text(), label);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")), hints);
        QCOMPARE(m_model->text(0, QStringLiteral("项目ID")), firstId);
        // The serial restarts at 1 on every page.
        QCOMPARE(m_model->text(0, QStringLiteral("序号")), QStringLiteral("1"));
        QCOMPARE(m_fx.requests("/api/user/itemlist"), expectedRequests);
    }

    // A slow older load finishing after a newer one never touches the rows or the label.
    void newestLoadWins()
    {
        QVERIFY(loadAndWait(1));
        // The delay holds up the first of the two loads below, so the newer one finishes first.
        m_fx.sim().control().setFault("/api/user/itemlist", {sim::FaultKind::Delay, 400, 1});
        QSignalSpy loaded(m_loader, &PagedLoader::loaded);
        QSignalSpy refused(m_loader, &PagedLoader::refused);
        QSignalSpy labels(m_loader, &PagedLoader::pageLabelChanged);
        m_loader->loadPage(3); // slow
        // Changed between the two loads, so the rows of the newer load all match the new search
        // and fit on one page.
        m_search = QStringLiteral("微信");
        m_loader->loadPage(1); // fast
        QVERIFY(loaded.wait(5000));
        // The stopped load may or may not have reached the platform; either way its outcome
        // has been delivered by now and must have been dropped.
        drainWorkers();
        QVERIFY(m_fx.requests("/api/user/itemlist") >= 2);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(refused.count(), 0);
        // A single label change shows that the older load's outcome was dropped, not applied and
        // then replaced.
        QCOMPARE(labels.count(), 1);
        QCOMPARE(m_loader->pageLabel(), QStringLiteral("1/1"));
        QVERIFY(m_model->rowCount() >= 1);
        for (int row = 0; row < m_model->rowCount(); ++row)
            QVERIFY(m_model->text(row, QStringLiteral("项目名称")).contains(QStringLiteral("微信")));
    }

    void pageSizeZeroGivesEmptyPage_data()
    {
        QTest::addColumn<QString>("pageSize");
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("negative") << QStringLiteral("-5");
        QTest::newRow("text") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
    }
    // A page size that is zero, negative or not a number gives an empty page labelled "1/0"
    // without sending a request; the count stays at the first load's one.
    void pageSizeZeroGivesEmptyPage()
    {
        QFETCH(QString, pageSize);
        QVERIFY(loadAndWait(1));
        m_loader->setPageSize(pageSize);
        QVERIFY(loadAndWait(1));
        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(m_loader->pageLabel(), QStringLiteral("1/0"));
        QCOMPARE(m_fx.requests("/api/user/itemlist"), 1);
        // With zero pages, next stops at once with the end hint and loads nothing.
        QVERIFY(click(m_view->nextButton(), false));
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("到底了亲"));
    }

    void busyControlsWhileLoading()
    {
        QPushButton search;
        m_view->addBusyControl(&search);
        // The delay keeps the load running long enough to see the busy state.
        m_fx.sim().control().setFault("/api/user/itemlist", {sim::FaultKind::Delay, 300, 1});
        QSignalSpy busy(m_loader, &PagedLoader::busyChanged);
        QSignalSpy loaded(m_loader, &PagedLoader::loaded);
        m_loader->loadPage(1);
        // Busy is set, and the controls disabled, within loadPage itself, before any reply.
        QVERIFY(m_loader->isBusy());
        QVERIFY(!search.isEnabled());
        QVERIFY(!m_view->nextButton()->isEnabled());
        QVERIFY(loaded.wait(5000));
        QVERIFY(search.isEnabled());
        QVERIFY(m_view->nextButton()->isEnabled());
        // One change to busy and one back.
        QCOMPARE(busy.count(), 2);
    }

    void refusedLeavesLabel()
    {
        QVERIFY(loadAndWait(1));
        // Only the next request gets this refusal.
        m_fx.sim().control().setNextReply(
            "/api/user/itemlist", sim::SimReply::json(R"({"code":1,"msg":"拒绝"})"));
        QSignalSpy refused(m_loader, &PagedLoader::refused);
        m_loader->nextPage();
        QVERIFY(refused.wait(5000));
        QCOMPARE(refused.first().first().value<PagedResult>().message, QStringLiteral("拒绝"));
        // A refusal clears the rows but keeps the label, so the page shown before is still
        // reported.
        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(m_loader->pageLabel(), QStringLiteral("1/3"));
        QVERIFY(!m_loader->isBusy());
    }

    void rowMenuNeedsRow()
    {
        QMenu menu;
        menu.addAction(QStringLiteral("刷新"));
        m_view->setRowMenu(&menu);
        // The window must be shown for the row's visual rectangle and the menu to be real.
        m_window->show();
        QVERIFY(loadAndWait(1));
        QSignalSpy refusedMenu(m_view, &PagedListView::menuRefused);
        QTableView *table = m_view->table();
        const QPoint pos = table->visualRect(m_model->index(0, 1)).center();
        // With no row selected the row menu is refused, a signal rather than an empty menu.
        emit table->customContextMenuRequested(pos);
        QCOMPARE(refusedMenu.count(), 1);
        QVERIFY(!menu.isVisible());
        table->selectRow(0);
        QCOMPARE(m_view->selectedText(QStringLiteral("项目ID")), QStringLiteral("1062"));
        emit table->customContextMenuRequested(pos);
        // The menu is waited for rather than checked at once.
        QTRY_VERIFY(menu.isVisible());
        menu.hide();
        QCOMPARE(refusedMenu.count(), 1);
    }

    // A list menu opens with no row selected as well (its items may act on the whole list).
    void listMenuOpensWithoutRow()
    {
        QMenu menu;
        menu.addAction(QStringLiteral("刷新"));
        m_view->setListMenu(&menu);
        m_window->show();
        QSignalSpy refusedMenu(m_view, &PagedListView::menuRefused);
        QCOMPARE(m_model->rowCount(), 0);
        // The list has no rows at all here, and the menu still opens.
        emit m_view->table()->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(menu.isVisible());
        menu.hide();
        QCOMPARE(refusedMenu.count(), 0);
    }

    // A trigger stays disabled until its reply is handled: a double click posts once.
    void guardedActionPostsOnce()
    {
        QPushButton button;
        // The delay keeps the first post in flight while the second is tried.
        m_fx.sim().control().setFault("/api/user/favorite_sc", {sim::FaultKind::Delay, 200, 1});
        int handled = 0;
        const auto post = [&] {
            const ApiClient api = sessionApi();
            FormBody body = api.withToken();
            body.add(QStringLiteral("SelectList"), QStringLiteral("1001"))
                .add(QStringLiteral("id"), QStringLiteral("1001"))
                .addEncoded(QStringLiteral("sign"), api.sign());
            // runGuarded disables the trigger, runs the post off the GUI thread with a stop token,
            // and calls the handler with the reply; it returns false when the trigger is already
            // disabled.
            return runGuarded(
                &button, &button,
                [api, body](std::stop_token stop) {
                    return api.post(QStringLiteral("/api/user/favorite_sc"), body, std::move(stop));
                },
                [&](const QString &) {
                    // The trigger is enabled again before the handler runs.
                    QVERIFY(button.isEnabled());
                    ++handled;
                });
        };
        QVERIFY(post());
        QVERIFY(!button.isEnabled());
        // Refused while the first post is pending, so the emulator sees one request.
        QVERIFY(!post());
        QTRY_COMPARE(handled, 1);
        drainWorkers();
        QCOMPARE(m_fx.requests("/api/user/favorite_sc"), 1);
        QVERIFY(button.isEnabled());
    }
};

QTEST_MAIN(TestPagedListView)
#include "tst_pagedlistview.moc"
