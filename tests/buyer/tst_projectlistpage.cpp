// Page "项目列表" of the buyer console and the project combo of page "收码", driven offscreen
// by control names against the emulator: search, paging, favourites through the row menu,
// refresh, and taking a number for a project found by the combo search.
#include "BuyerFixture.h"
#include "SeedDemo.h"
#include "session/SessionState.h"
#include "buyer/ReceivePage.h"
#include "buyer/UserConsole.h"
#include "buyer/pages/ProjectListPage.h"
#include "platform/paged/PagedLoader.h"
#include "ui/paged/PagedListView.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

using namespace vq;
using namespace vq::test;

// Each slot runs on a fixture started in init and stopped in cleanup, so the console and page
// pointers below hold only within one test function and are looked up again for the next.
class TestProjectListPage final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    // Set from the fixture's openConsole in init, and every control lookup starts here, which is
    // how controls of "收码" such as the project combo are reached from this project-list test.
    UserConsole *m_console = nullptr;
    // Found as the console's ProjectListPage child; its loader supplies both the model the list
    // shows and the loaded and refused signals the waiting helpers spy on.
    ProjectListPage *m_page = nullptr;

    // Looks a control up by its object name, so each name used in this class must match the one
    // the page gives its widget.
    template <typename T> T *control(const char *name)
    {
        return findControl<T>(m_console, name);
    }
    QTableView *list() { return control<QTableView>("总项目列表"); }
    // Rows are read from the loader's PagedModel rather than from the view, and cells are
    // addressed by header name through text(row, header).
    PagedModel *model() { return m_page->loader()->model(); }
    // Page indicator as current/total, e.g. "1/3" for 45 matches at 20 a page; it reads empty
    // before the first search and after a search that sends nothing.
    QString label() { return control<QLabel>("项目明细页数")->text(); }
    // Only the modal "information" prompts; balloons and clipboard records are read by kind where
    // a test needs them.
    QStringList messages() { return m_fx.prompts().texts(QStringLiteral("information")); }

    // Finds a row-menu item by its exact text; a missing item ends the whole run through qFatal,
    // not just the current test, so renaming an item stops every later slot as well.
    QAction *menuAction(const QString &text)
    {
        for (QAction *action : control<QMenu>("项目列表右键")->actions()) {
            if (action->text() == text)
                return action;
        }
        qFatal("no menu item");
        return nullptr;
    }

    // Clicks a control and waits until the list's load is over (loaded or refused).
    bool clickAndWait(QPushButton *button)
    {
        // Both spies exist before the click, so a load that ends inside mouseClick itself is still
        // caught.
        QSignalSpy loaded(m_page->loader(), &PagedLoader::loaded);
        QSignalSpy refused(m_page->loader(), &PagedLoader::refused);
        QTest::mouseClick(button, Qt::LeftButton);
        // False only when neither signal came within 5000 ms; a refused load counts as done, so
        // callers check the outcome themselves.
        return QTest::qWaitFor([&] { return !loaded.isEmpty() || !refused.isEmpty(); }, 5000);
    }

    // The text replaces whatever the box holds, placeholder included; the result only says that a
    // load ended, not that anything matched.
    bool search(const QString &text)
    {
        control<QLineEdit>("项目列表搜索")->setText(text);
        return clickAndWait(control<QPushButton>("项目列表搜索按钮"));
    }

    // Selects the first row on the current page whose "项目ID" equals id; false when no row has it,
    // which is how the removal of a favourite is proven.
    bool selectProject(const QString &id)
    {
        for (int row = 0; row < model()->rowCount(); ++row) {
            if (model()->text(row, QStringLiteral("项目ID")) == id) {
                list()->selectRow(row);
                return true;
            }
        }
        return false;
    }

    // Triggers a row-menu item and waits for the favourites reload it ends with.
    bool triggerAndReload(const QString &item)
    {
        // Only loaded is watched: an item whose request is refused, or which ends without a
        // reload, makes this return false after 5000 ms.
        QSignalSpy loaded(m_page->loader(), &PagedLoader::loaded);
        menuAction(item)->trigger();
        return loaded.wait(5000);
    }

    // Every expected body starts with the current session's token and is compared as one whole
    // string, so the order of fields is part of what is checked.
    QString sessionPrefix() { return QStringLiteral("token=") + SessionState::current().token; }
    // The sign is worked out from the same token through ApiClient::signOf, so expected bodies
    // follow whatever token the session holds.
    QString signPart() { return QStringLiteral("&sign=") + ApiClient::signOf(SessionState::current().token); }

    // The emulator's journal entries for one path, in the order they were recorded, each body
    // decoded as UTF-8.
    QStringList bodies(const QByteArray &path)
    {
        QStringList list;
        for (const sim::SimRequest &request : m_fx.sim().journal().entriesFor(path))
            list.append(QString::fromUtf8(request.content));
        return list;
    }

    // Writes an approved project straight into the emulator's store inside a transaction; price 50
    // is what the combo later shows as "0.50", and the caller picks the id.
    void addProject(qint64 id, const QString &name)
    {
        m_fx.sim().store().transaction([&] {
            return m_fx.sim().store().exec(
                "INSERT INTO projects (id, name, price, merchant_price, developer_share, kind, keyword, "
                "template, platform, status, created) VALUES (?, ?, 50, 40, 5, '短信', '', '', '', "
                "'approved', '2026-01-01 00:00:00')",
                {id, name});
        });
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        m_console = m_fx.openConsole();
        QVERIFY(m_console);
        m_page = m_console->findChild<ProjectListPage *>();
        QVERIFY(m_page);
        // Prompts raised while the console opened are dropped, so each slot's message checks see
        // only its own.
        m_fx.prompts().clear();
    }
    void cleanup()
    {
        // The fixture stops first; then pooled work gets up to 10 s to finish and queued events
        // are flushed, so a late reply cannot reach the next test's fixture.
        m_fx.stop();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
    }

    // The search box starts with "搜索的名称或ID" as its real text, not as a placeholder property, which
    // is why several tests below treat that text as empty input.
    void controlsAsNamed()
    {
        QCOMPARE(control<QLineEdit>("项目列表搜索")->text(), QStringLiteral("搜索的名称或ID"));
        QCOMPARE(control<QPushButton>("项目列表搜索按钮")->text(), QStringLiteral("搜索项目"));
        QCOMPARE(control<QPushButton>("项目列表我的收藏")->text(), QStringLiteral("我的收藏"));
        QCOMPARE(control<QPushButton>("项目列表上一页")->text(), QStringLiteral("上一页"));
        QCOMPARE(control<QPushButton>("项目列表下一页")->text(), QStringLiteral("下一页"));
        QCOMPARE(label(), QString());
        QVERIFY(!control<QProgressBar>("项目列表进度条")->isVisible());
        QCOMPARE(list()->accessibleName(), QStringLiteral("总项目列表"));
        QStringList items;
        for (QAction *action : control<QMenu>("项目列表右键")->actions())
            items.append(action->text());
        QCOMPARE(
            items, (QStringList{QStringLiteral("刷新"), QStringLiteral("收藏"), QStringLiteral("取消收藏")}));
    }

    void searchFillsList()
    {
        // Attached before the search, so every signal the load emits on the model is checked for
        // consistency and reported as a QtTest failure.
        QAbstractItemModelTester tester(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(search(QStringLiteral("QQ")));
        QStringList headers;
        QList<int> widths;
        for (int column = 0; column < model()->columnCount(); ++column) {
            headers.append(model()->headerData(column, Qt::Horizontal).toString());
            widths.append(list()->columnWidth(column));
        }
        QCOMPARE(headers,
            (QStringList{QStringLiteral("序号"), QStringLiteral("项目ID"), QStringLiteral("项目名称"),
                QStringLiteral("价格"), QStringLiteral("类型")}));
        // Only the first four widths are fixed; the last column's width is left unchecked.
        QCOMPARE(widths.mid(0, 4), (QList<int>{50, 80, 400, 100}));
        QVERIFY(model()->rowCount() >= 1);
        QCOMPARE(model()->text(0, QStringLiteral("序号")), QStringLiteral("1"));
        QCOMPARE(model()->text(0, QStringLiteral("项目ID")), QStringLiteral("1002"));
        QCOMPARE(model()->text(0, QStringLiteral("项目名称")), QStringLiteral("QQ"));
        QCOMPARE(model()->text(0, QStringLiteral("价格")), QStringLiteral("0.80"));
        QCOMPARE(model()->text(0, QStringLiteral("类型")), QStringLiteral("短信"));
        // One page for "QQ" reads "1/1"; the balloon "刷新完毕" marks a finished catalogue load,
        // unlike the favourites load's own text.
        QCOMPARE(label(), QStringLiteral("1/1"));
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("刷新完毕"));
        // Names in order, the search text percent-encoded byte by byte, page and limit last.
        QCOMPARE(bodies("/api/user/itemlist"),
            QStringList{sessionPrefix() + QStringLiteral("&s=%51%51") + signPart()
                + QStringLiteral("&page=1&limit=20")});
    }

    // Columns: the typed text, a canned reply (empty for the emulator's own, "close" for a dropped
    // connection), the expected indicator, row count, information messages and the number of
    // item-list requests.
    void searchOutcomes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("sent");
        // 45 seeded matches at 20 a page round up to 3 pages: indicator "1/3" and 20 rows on the
        // first.
        QTest::newRow("45 matches at 20")
            << QStringLiteral("批量") << QByteArray() << QStringLiteral("1/3") << 20 << QStringList{} << 1;
        // No match still sends one request and shows "1/0", current page 1 of zero pages, with no
        // message.
        QTest::newRow("no match") << QStringLiteral("没有这个项目") << QByteArray() << QStringLiteral("1/0")
                                  << 0 << QStringList{} << 1;
        // The placeholder counts as empty input: nothing is sent, the indicator stays empty and
        // the user is asked for a name or ID.
        QTest::newRow("placeholder") << QStringLiteral("搜索的名称或ID") << QByteArray() << QString() << 0
                                     << QStringList{QStringLiteral("请输入项目名称或者ID")} << 0;
        QTest::newRow("refused") << QStringLiteral("QQ") << QByteArray(R"({"code":1,"msg":"搜索太频繁"})")
                                 << QString() << 0 << QStringList{QStringLiteral("搜索太频繁")} << 1;
        QTest::newRow("no reply") << QStringLiteral("QQ") << QByteArray("close") << QString() << 0
                                  << QStringList{QStringLiteral("大概是网络波动，请重试！")} << 1;
    }
    void searchOutcomes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, reply);
        QFETCH(QString, label);
        QFETCH(int, rows);
        QFETCH(QStringList, shown);
        QFETCH(int, sent);
        // The 45 bulk projects are seeded for every row, so only the text and the canned reply
        // differ between rows.
        seedBulkProjects(m_fx.sim().store(), 45);
        // "close" is a marker in the reply column, turned into a Close fault on the item-list path
        // instead of a canned body.
        if (reply == "close")
            m_fx.sim().control().setFault("/api/user/itemlist", {sim::FaultKind::Close, 0, 1});
        else if (!reply.isEmpty())
            m_fx.sim().control().setNextReply("/api/user/itemlist", sim::SimReply::json(reply));
        control<QLineEdit>("项目列表搜索")->setText(text);
        QSignalSpy loaded(m_page->loader(), &PagedLoader::loaded);
        QSignalSpy refused(m_page->loader(), &PagedLoader::refused);
        QTest::mouseClick(control<QPushButton>("项目列表搜索按钮"), Qt::LeftButton);
        // When nothing is sent neither signal will come, so the wait is skipped and the checks
        // rely on the page refusing before the click returns.
        if (sent > 0)
            QTRY_VERIFY(!loaded.isEmpty() || !refused.isEmpty());
        QCOMPARE(this->label(), label);
        QCOMPARE(model()->rowCount(), rows);
        QCOMPARE(messages(), shown);
        QCOMPARE(m_fx.requests("/api/user/itemlist"), sent);
        // The search button is usable again after every outcome, including a refusal and a dropped
        // connection.
        QVERIFY(control<QPushButton>("项目列表搜索按钮")->isEnabled());
    }

    // steps are button texts, labels the indicator expected after each step, and hints the
    // balloons containing "亲" over the whole run; a step past either end keeps the indicator and
    // adds one hint.
    void paging_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("hints");
        // Splits on single spaces, so "到底了亲" becomes a one-element list.
        const auto words = [](const char *text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
        QTest::newRow("forward to the end")
            << words("下一页 下一页 下一页") << words("2/3 3/3 3/3") << words("到底了亲");
        QTest::newRow("forward and back")
            << words("下一页 上一页 上一页") << words("2/3 1/3 1/3") << words("到头了亲");
    }
    void paging()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, hints);
        // The first-row check below expects the seeded ids to run on from first, one per row,
        // across the pages.
        const qint64 first = seedBulkProjects(m_fx.sim().store(), 45);
        QVERIFY(search(QStringLiteral("批量")));
        // Drops the search's own balloons so only the paging hints are counted at the end.
        m_fx.prompts().clear();
        for (int i = 0; i < steps.size(); ++i) {
            const bool next = steps[i] == QStringLiteral("下一页");
            auto *button = control<QPushButton>(next ? "项目列表下一页" : "项目列表上一页");
            QCOMPARE(button->text(), steps[i]);
            const int before = m_fx.requests("/api/user/itemlist");
            // Only a step that changes the indicator starts a load; at an end no signal comes, so
            // clickAndWait would time out and a plain click is used instead.
            if (labels[i] != label())
                QVERIFY(clickAndWait(button));
            else
                QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(label(), labels[i]);
            // Page number from the part before "/", e.g. "3/3" gives 3, whose first id is first +
            // 40 and which holds 45 - 40 = 5 rows.
            const int page = labels[i].section(QLatin1Char('/'), 0, 0).toInt();
            QCOMPARE(model()->text(0, QStringLiteral("项目ID")), QString::number(first + (page - 1) * 20));
            QCOMPARE(model()->rowCount(), page == 3 ? 5 : 20);
            // A new indicator means one new request ending "&page=N&limit=20"; an unchanged one
            // means the request count did not move.
            if (labels[i] != (i == 0 ? QStringLiteral("1/3") : labels[i - 1]))
                QVERIFY(bodies("/api/user/itemlist")
                            .last()
                            .endsWith(QStringLiteral("&page=%1&limit=20").arg(page)));
            else
                QCOMPARE(m_fx.requests("/api/user/itemlist"), before);
        }
        // Filtering on "亲" drops every other balloon, leaving the end-of-list hints in the order
        // shown.
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")).filter(QStringLiteral("亲")), hints);
    }

    // Adding and removing a favourite each reload the list from "/api/user/favorite", so after the
    // add the list holds favourites rather than the search results.
    void favouritesThroughMenu()
    {
        QVERIFY(search(QStringLiteral("美团")));
        const QString id = model()->text(0, QStringLiteral("项目ID"));
        QVERIFY(selectProject(id));
        QVERIFY(triggerAndReload(QStringLiteral("收藏")));
        QCOMPARE(messages(), QStringList{QStringLiteral("收藏成功")});
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("我的收藏加载完成"));
        // The reload replaced the rows, so the project is looked up again among the favourites.
        QVERIFY(selectProject(id));
        const int favourites = model()->rowCount();
        QCOMPARE(label(), QStringLiteral("1/1")); // the favourites load keeps the catalogue's label

        QVERIFY(triggerAndReload(QStringLiteral("取消收藏")));
        QCOMPARE(messages().last(), QStringLiteral("取消收藏成功"));
        // Removing reloads the favourites with one row fewer, and the id is no longer among them.
        QCOMPARE(model()->rowCount(), favourites - 1);
        QVERIFY(!selectProject(id));

        // Add and remove go to the same path, told apart by SelectList or UnSelectList, each
        // carrying the id twice.
        QCOMPARE(bodies("/api/user/favorite_sc"),
            (QStringList{sessionPrefix() + QStringLiteral("&SelectList=%1&id=%1").arg(id) + signPart(),
                sessionPrefix() + QStringLiteral("&UnSelectList=%1&id=%1").arg(id) + signPart()}));
        // Both favourites reloads send only token and sign.
        QCOMPARE(bodies("/api/user/favorite"), (QStringList(2, sessionPrefix() + signPart())));

        // Paging continues the last catalogue search.
        QTest::mouseClick(control<QPushButton>("项目列表下一页"), Qt::LeftButton);
        // Paging follows the last catalogue search, "美团" with a single page, so next page only
        // shows the end hint.
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("到底了亲"));
    }

    // The demo buyer has three favourites; a refused favourites load shows "没有数据" rather than the
    // platform's own msg and leaves the list empty.
    void favouritesButtonAndRefusal()
    {
        QVERIFY(clickAndWait(control<QPushButton>("项目列表我的收藏")));
        QCOMPARE(model()->rowCount(), 3); // the demo buyer's favourites
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("我的收藏加载完成"));
        m_fx.sim().control().setNextReply(
            "/api/user/favorite", sim::SimReply::json(R"({"code":1,"msg":"x"})"));
        QVERIFY(clickAndWait(control<QPushButton>("项目列表我的收藏")));
        QCOMPARE(messages(), QStringList{QStringLiteral("没有数据")});
        QCOMPARE(model()->rowCount(), 0);
    }

    // A second add of the same project is refused by the platform: its text is shown, the item is
    // enabled again and no favourites reload follows.
    void favouriteRefusedKeepsList()
    {
        QVERIFY(search(QStringLiteral("美团")));
        const QString id = model()->text(0, QStringLiteral("项目ID"));
        QVERIFY(selectProject(id));
        QVERIFY(triggerAndReload(QStringLiteral("收藏")));
        QVERIFY(selectProject(id));
        m_fx.prompts().clear();
        menuAction(QStringLiteral("收藏"))->trigger(); // already a favourite: the platform refuses
        QTRY_COMPARE(messages(), QStringList{QStringLiteral("已经收藏过了")});
        // The item comes back only once the reply has been handled, so this is retried until then.
        QTRY_VERIFY(menuAction(QStringLiteral("收藏"))->isEnabled());
        // One favourites request, from the first add, proves the refused add did not reload.
        QCOMPARE(m_fx.requests("/api/user/favorite"), 1);
    }

    // A double trigger posts once: the item stays disabled until its reply is handled.
    void favouritePostsOnce()
    {
        QVERIFY(search(QStringLiteral("美团")));
        const QString id = model()->text(0, QStringLiteral("项目ID"));
        QVERIFY(selectProject(id));
        // The delay keeps the first add's reply pending, so the second trigger lands while the
        // item is disabled.
        m_fx.sim().control().setFault("/api/user/favorite_sc", {sim::FaultKind::Delay, 200, 1});
        QAction *add = menuAction(QStringLiteral("收藏"));
        QSignalSpy loaded(m_page->loader(), &PagedLoader::loaded);
        add->trigger();
        QVERIFY(!add->isEnabled());
        // Triggering a disabled QAction does nothing, which is what holds this to one post.
        add->trigger();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(m_fx.requests("/api/user/favorite_sc"), 1);
        QCOMPARE(messages(), QStringList{QStringLiteral("收藏成功")});
    }

    // With no row selected, neither the menu nor its items do anything.
    void rowMenuWithoutRow()
    {
        QVERIFY(search(QStringLiteral("QQ")));
        list()->clearSelection();
        // Expected once for the request below, made with no row selected.
        QSignalSpy refusedMenu(m_page->listView(), &PagedListView::menuRefused);
        // The signal is emitted directly at (5, 5) instead of sending a mouse event, so no real
        // cursor is involved.
        emit list()->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(refusedMenu.count(), 1);
        QVERIFY(!control<QMenu>("项目列表右键")->isVisible());
        menuAction(QStringLiteral("收藏"))->trigger();
        menuAction(QStringLiteral("取消收藏"))->trigger();
        // Pooled work and queued events are drained before counting, so a request wrongly started
        // would already be in the journal.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(m_fx.requests("/api/user/favorite_sc"), 0);
        QCOMPARE(messages(), QStringList{});
    }

    // Refresh puts the placeholder back into the box, empties the list and then searches with that
    // text, which counts as empty input: the user is asked and no second request goes out.
    void refreshEmptiesAndAsks()
    {
        QVERIFY(search(QStringLiteral("QQ")));
        QVERIFY(selectProject(QStringLiteral("1002")));
        auto *progress = control<QProgressBar>("项目列表进度条");
        QSignalSpy shown(progress, &QProgressBar::valueChanged);
        menuAction(QStringLiteral("刷新"))->trigger();
        // The progress bar receives exactly one value, 10, and stays hidden.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(progress->value(), 10);
        QVERIFY(!progress->isVisible());
        QCOMPARE(control<QLineEdit>("项目列表搜索")->text(), QStringLiteral("搜索的名称或ID"));
        QCOMPARE(messages(), QStringList{QStringLiteral("请输入项目名称或者ID")});
        QCOMPARE(model()->rowCount(), 0);
        // The one request is the search that filled the list.
        QCOMPARE(m_fx.requests("/api/user/itemlist"), 1);
    }

    // Focus events are sent straight to the box: focus in clears the placeholder and shows a
    // balloon hint, focus out with the box still empty puts the placeholder back.
    void searchBoxFocus()
    {
        auto *box = control<QLineEdit>("项目列表搜索");
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(box, &in);
        QCOMPARE(box->text(), QString());
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")),
            QStringLiteral("在搜索框输入项目名称，如果没有搜索到，请点击申请项目。"));
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box, &out);
        QCOMPARE(box->text(), QStringLiteral("搜索的名称或ID"));
    }

    // Enter in the combo's search box while a search is in flight: the newest search wins and
    // the combo never mixes the two results.
    void comboSearchNewestWins()
    {
        auto *box = control<QLineEdit>("项目列表搜索1");
        auto *button = control<QPushButton>("项目列表搜索按钮4");
        auto *combo = control<QComboBox>("收码_项目列表");
        // The delay fault on "/api/user/xm_caidan2" keeps the "微信" search in flight while the
        // second Enter is pressed.
        m_fx.sim().control().setFault("/api/user/xm_caidan2", {sim::FaultKind::Delay, 400, 1});
        box->setText(QStringLiteral("微信"));
        QTest::keyClick(box, Qt::Key_Return);
        // The button is disabled during a search, yet Enter in the box still starts a new one.
        QVERIFY(!button->isEnabled());
        box->setText(QStringLiteral("QQ"));
        QTest::keyClick(box, Qt::Key_Return);
        // Waits until the newest search has filled the combo, then drains pooled work and events
        // so the older, delayed reply has been handled before counting.
        QTRY_VERIFY(button->isEnabled() && combo->count() > 0);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();
        QCOMPARE(combo->count(), 2); // QQ and QQ发码, nothing of the older search
        for (int i = 0; i < combo->count(); ++i)
            QVERIFY(combo->itemText(i).contains(QStringLiteral("]QQ")));
        // Item text is "[id]name-价格：price", and the id also goes into the item's data as a number.
        QCOMPARE(combo->itemText(0), QStringLiteral("[1002]QQ-价格：0.80"));
        QCOMPARE(combo->itemData(0).toLongLong(), 1002);
        // The combo search sends "QQ" encoded and ordered the same way as the catalogue search.
        QCOMPARE(bodies("/api/user/xm_caidan2").last(),
            sessionPrefix() + QStringLiteral("&s=%51%51") + signPart() + QStringLiteral("&page=1&limit=20"));
    }

    // The id for number taking comes from the item's data, never from brackets in its text.
    void numberTakenForChosenProject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("search");
        // Each name contains the search text, so the emulator finds it, while its brackets would
        // make any id read from the item text ambiguous.
        QTest::newRow("plain") << QStringLiteral("测试项目") << QStringLiteral("测试项目");
        QTest::newRow("brackets in the name")
            << QStringLiteral("[VIP]测试]项目") << QStringLiteral("测试]项目");
        QTest::newRow("leading bracket") << QStringLiteral("]测试[1001]") << QStringLiteral("测试[1001]");
    }
    void numberTakenForChosenProject()
    {
        QFETCH(QString, name);
        QFETCH(QString, search);
        // 7000 is the id the number request must carry whatever the name looks like.
        addProject(7000, name);
        auto *combo = control<QComboBox>("收码_项目列表");
        // Calls the page's search directly, skipping the box and its placeholder handling.
        m_console->receivePage()->searchProjects(search);
        QTRY_VERIFY(control<QPushButton>("项目列表搜索按钮4")->isEnabled() && combo->count() > 0);
        // The store's price 50 shows as "0.50", and the bracketed id comes before the name as
        // stored, e.g. "[7000][VIP]测试]项目-价格：0.50".
        QCOMPARE(combo->currentText(), QStringLiteral("[7000]") + name + QStringLiteral("-价格：0.50"));
        control<QLineEdit>("编辑框_取号_获取数量")->setText(QStringLiteral("1"));
        QTest::mouseClick(control<QPushButton>("获取号码"), Qt::LeftButton);
        QTRY_COMPARE(m_fx.requests("/api/user/quhao"), 1);
        QCOMPARE(
            m_fx.values("/api/user/quhao", QStringLiteral("xiangmu")), QStringList{QStringLiteral("7000")});
    }

    // An item whose text starts with other brackets (a dedicated channel "name[id]") still
    // takes the id of its data.
    void itemDataBeatsText()
    {
        auto *combo = control<QComboBox>("收码_项目列表");
        // After clear the combo is empty, so the item added next becomes the current one.
        combo->clear();
        combo->addItem(QStringLiteral("[VIP]微信专属[1001]"), 1001);
        control<QLineEdit>("编辑框_取号_获取数量")->setText(QStringLiteral("1"));
        QTest::mouseClick(control<QPushButton>("获取号码"), Qt::LeftButton);
        QTRY_COMPARE(m_fx.requests("/api/user/quhao"), 1);
        QCOMPARE(
            m_fx.values("/api/user/quhao", QStringLiteral("xiangmu")), QStringList{QStringLiteral("1001")});
    }
};

// QTEST_MAIN builds the application object and runs every private slot, calling init before and
// cleanup after each one.
QTEST_MAIN(TestProjectListPage)
#include "tst_projectlistpage.moc"
