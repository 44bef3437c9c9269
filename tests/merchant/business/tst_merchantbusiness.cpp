// The merchant's business pages against the platform emulator: the project hall and its
// not-doing list, dedicated channel management with the joined users, and API links.
#include "ConsoleTestWorld.h"
#include "SeedDemo.h"
#include "SimAccounts.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/business/AccessPersonsWindow.h"
#include "merchant/business/ApiLinksPage.h"
#include "merchant/business/ChannelManagementPage.h"
#include "merchant/business/ProjectHallPage.h"
#include "merchant/business/TickProxyModel.h"
#include "merchant/console/MerchantConsole.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "platform/ApiClient.h"
#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"
#include "platform/os/ProgramLocator.h"
#include "platform/paged/PagedLoader.h"
#include "ui/LoadingWindow.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace vq;
using vq::test::PlatformWorld;

namespace {

// A ProgramLocator that reports no processes, no image paths and no main windows. It is handed to
// MerchantConsole so the console finds no programs on the machine running the tests.
class NoProgramsLocator final : public ProgramLocator
{
public:
    QList<Process> processes() const override { return {}; }
    QString imagePath(qint64) const override { return {}; }
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }
};

// Builds a QStringList from C strings, for comparing the field names a body carries.
QStringList latin(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromLatin1(item));
    return list;
}

// The field names of a form body in their order, with the values dropped, through formDecode.
// Comparing them checks both which fields are present and their order.
QStringList names(const QByteArray &body)
{
    QStringList list;
    for (const auto &pair : formDecode(body))
        list.append(pair.first);
    return list;
}

// Display text of a cell, read from the model rather than the view, so hidden columns such as 6
// can be read as well.
QString cell(QTableView *table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

// Looks a widget up by object name. A missing name is reported with that name and null is
// returned.
template <typename T> T *control(QWidget *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    if (!found)
        qWarning() << "no control" << name;
    return found;
}

// Finds an action by exact text among the menu's QAction children, whether or not the action is
// listed in the menu. This is how items that rowMenu()->actions() does not list are still reached.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    qWarning() << "no menu item" << text;
    return nullptr;
}

} // namespace

// Qt Test case for the merchant business pages. init builds a new PlatformWorld for each test and
// cleanup destroys it, so store rows, faults and recorded prompts start fresh every time. Checks
// read three things from the world: the emulator's store through scalar, the journal of requests
// it received, and the bodies posted to each path.
class TestMerchantBusiness final : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlatformWorld> m_world;

    sim::SimStore &store() { return m_world->platform().store(); }
    // Runs one query inside a store transaction and returns its first value. An invalid QVariant
    // means no row, which the existence checks rely on.
    QVariant scalar(const char *sql, const QVariantList &params = {})
    {
        return store().transaction([&] { return store().scalar(sql, params); });
    }
    // The number of requests the emulator has logged; the same count before and after an action
    // shows that nothing was posted.
    int journalSize() { return m_world->platform().journal().size(); }
    // The last body posted to the path, or an empty array when none was posted.
    QByteArray lastBody(const QByteArray &path)
    {
        const QList<QByteArray> bodies = m_world->bodies(path);
        return bodies.isEmpty() ? QByteArray() : bodies.constLast();
    }
    QString token() const { return SessionState::current().token; }
    // The sign is derived from the session token by ApiClient::signOf, so the expected bodies are
    // built from the same session the pages use.
    QString sign() const { return ApiClient::signOf(SessionState::current().token); }
    vq::test::RecordingPrompts &prompts() { return m_world->prompts(); }

    // The buyer "demo" joins a channel with its docking code, as the buyer console does.
    QString joinAsBuyer(const QString &code, const QString &user = QStringLiteral("demo"),
        const QString &password = QStringLiteral("demo123"))
    {
        // Logs the buyer in on a client of its own, posts duijiema with the token and sign to the
        // join path, and returns the reply's "msg", such as "加入成功".
        const LoginOutcome buyer = LoginFlow::login(ServerAddress::baseUrl(), user, password);
        const ApiClient api(ServerAddress::baseUrl(), buyer.session.token);
        FormBody body = api.withToken();
        body.add(QStringLiteral("duijiema"), code).addEncoded(QStringLiteral("sign"), api.sign());
        JsonDoc doc;
        doc.parse(api.post(QStringLiteral("/api/user/zhuanshu_jr"), body));
        return doc.textAt(QStringLiteral("msg"));
    }

    // Types the filter, clicks search, and waits up to five seconds for the loader. The spy is
    // made before the click so that a quick reply is not missed.
    void searchHall(ProjectHallPage &hall, const QString &text)
    {
        control<QLineEdit>(&hall, QStringLiteral("项目列表搜索"))->setText(text);
        QSignalSpy loaded(hall.loader(), &PagedLoader::loaded);
        control<QPushButton>(&hall, QStringLiteral("商户项目列表搜索按钮"))->click();
        QVERIFY(loaded.wait(5000));
    }

    // The same steps for the channel page's search box and button.
    void searchChannels(ChannelManagementPage &page, const QString &text)
    {
        control<QLineEdit>(&page, QStringLiteral("专属项目列表搜索"))->setText(text);
        QSignalSpy loaded(page.loader(), &PagedLoader::loaded);
        control<QPushButton>(&page, QStringLiteral("专属商户项目列表搜索按钮"))->click();
        QVERIFY(loaded.wait(5000));
    }

    // Triggers a guarded row action and waits until its reply is handled.
    void runAction(QAction *action)
    {
        QVERIFY(action);
        action->trigger();
        // Disabled until the reply is handled (its message shown), so a double click posts once.
        QVERIFY(!action->isEnabled());
        // Waiting for the item to be enabled again means the reply's message and effects are in
        // place before the caller checks them.
        QTRY_VERIFY(action->isEnabled());
    }

private slots:
    void init()
    {
        m_world = std::make_unique<PlatformWorld>();
        QVERIFY(m_world->start());
    }
    void cleanup() { m_world.reset(); }

    // --- project hall ---

    void hallSearchRequest()
    {
        ProjectHallPage hall(m_world->context());
        const QString filter = QStringLiteral("a 微信");
        searchHall(hall, filter);
        const QByteArray body = lastBody("/api/user/itemlist");
        // A new search asks for page 1 with limit 150, with the fields in this fixed order.
        QCOMPARE(names(body), (latin({"token", "s", "sign", "page", "limit"})));
        // Every byte percent-encoded except the space, which becomes a plus sign.
        QCOMPARE(QString::fromUtf8(body),
            QStringLiteral("token=") + token() + QStringLiteral("&s=%61+%E5%BE%AE%E4%BF%A1&sign=") + sign()
                + QStringLiteral("&page=1&limit=150"));
    }

    // Only approved projects with an empty platform are listed. The row count must equal all
    // approved projects minus those with a platform, and at least one such project exists so the
    // difference shows. The first column numbers the rows from 1, and column 6 is hidden.
    void hallLeavesOutPartnerProjects()
    {
        ProjectHallPage hall(m_world->context());
        searchHall(hall, QString());
        const int partner
            = scalar("SELECT COUNT(*) FROM projects WHERE status = 'approved' AND platform <> ''").toInt();
        const int all = scalar("SELECT COUNT(*) FROM projects WHERE status = 'approved'").toInt();
        QVERIFY(partner > 0);
        QTableView *table = hall.listView()->table();
        QCOMPARE(table->model()->rowCount(), all - partner);
        for (int row = 0; row < table->model()->rowCount(); ++row)
            QCOMPARE(cell(table, row, 0), QString::number(row + 1));
        QVERIFY(table->isColumnHidden(6));
    }

    // Pages are counted with the 150 the hall asks for, not the session's page size, so
    // "下一页" never leads to empty pages.
    void hallPagesCountedWithAskedSize()
    {
        // Two hundred more approved projects are seeded so that the list needs a second page.
        sim::seedBulkProjects(store(), 200);
        ProjectHallPage hall(m_world->context());
        searchHall(hall, QString());
        const int count = scalar("SELECT COUNT(*) FROM projects WHERE status = 'approved'").toInt();
        // The page count rounds up: any count from 151 to 300 gives 2, which matches the "1/2" the
        // label must show.
        const int pages = (count + 149) / 150;
        QCOMPARE(pages, 2);
        // The session's page size must differ from 150, or the check could not tell the two sizes
        // apart.
        QVERIFY(SessionState::current().pageSize.toInt() != 150);
        auto *label = control<QLabel>(&hall, QStringLiteral("项目明细页数"));
        QCOMPARE(label->text(), QStringLiteral("1/2"));

        QSignalSpy loaded(hall.loader(), &PagedLoader::loaded);
        control<QPushButton>(&hall, QStringLiteral("项目列表下一页"))->click();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(label->text(), QStringLiteral("2/2"));
        QVERIFY(hall.listView()->table()->model()->rowCount() > 0);
        // On the last page, "下一页" shows the balloon "到底了亲" and sends no request.
        const int sent = journalSize();
        control<QPushButton>(&hall, QStringLiteral("项目列表下一页"))->click();
        QCOMPARE(prompts().last(QStringLiteral("balloon")), QStringLiteral("到底了亲"));
        QCOMPARE(journalSize(), sent);
    }

    // The search box starts with its placeholder, which counts as no input. The button then asks
    // for a name or ID, posts nothing, and keeps the progress bar hidden.
    void hallPlaceholderSendsNothing()
    {
        ProjectHallPage hall(m_world->context());
        const int sent = journalSize();
        control<QPushButton>(&hall, QStringLiteral("商户项目列表搜索按钮"))->click();
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("请输入项目名称或者ID"));
        QCOMPARE(journalSize(), sent);
        QVERIFY(!control<QProgressBar>(&hall, QStringLiteral("项目列表进度条"))->isVisible());
    }

    // A search started while another is in flight wins; the older reply never reaches the rows.
    void hallNewestSearchWins()
    {
        // Two searches are started back to back without waiting. The first loaded signal already
        // carries the single row of the second term.
        ProjectHallPage hall(m_world->context());
        auto *search = control<QLineEdit>(&hall, QStringLiteral("项目列表搜索"));
        QSignalSpy loaded(hall.loader(), &PagedLoader::loaded);
        search->setText(QStringLiteral("微信"));
        hall.search(1);
        search->setText(QStringLiteral("快手"));
        hall.search(1);
        QVERIFY(loaded.wait(5000));
        QTableView *table = hall.listView()->table();
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(cell(table, 0, 2), QStringLiteral("快手"));
        QCOMPARE(loaded.count(), 1);
    }

    // The first click into the box clears the placeholder; a click on typed text leaves that text
    // alone.
    void hallSearchBoxClearsPlaceholderOnClick()
    {
        ProjectHallPage hall(m_world->context());
        auto *search = control<QLineEdit>(&hall, QStringLiteral("项目列表搜索"));
        QCOMPARE(search->text(), ProjectHallPage::kSearchPlaceholder);
        QTest::mouseClick(search, Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        search->setText(QStringLiteral("微信"));
        QTest::mouseClick(search, Qt::LeftButton);
        QCOMPARE(search->text(), QStringLiteral("微信"));
    }

    // Setting and unsetting post to the same "/api/sh/project" path and are told apart by "z=111"
    // or "del=111" before the id. After setting, the hall shows the not-doing list, which holds
    // the project just set and a seeded one. After unsetting, only the seeded one remains.
    void notDoingRoundTrip()
    {
        ProjectHallPage hall(m_world->context());
        searchHall(hall, QStringLiteral("快手"));
        QTableView *table = hall.listView()->table();
        QCOMPARE(table->model()->rowCount(), 1);
        // Column 1 holds the project id, which both posts carry.
        const QString id = cell(table, 0, 1);
        table->selectRow(0);
        // The id of the logged-in merchant "shop", used to look up its not_doing row.
        const qint64 shop = scalar("SELECT id FROM accounts WHERE username = 'shop'").toLongLong();

        // The spy is made before the action because the not-doing list may load while the action's
        // reply is still awaited.
        QSignalSpy loaded(hall.loader(), &PagedLoader::loaded);
        runAction(menuAction(hall.rowMenu(), QStringLiteral("设置不做")));
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("不做成功"));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/project")),
            QStringLiteral("token=") + token() + QStringLiteral("&z=111&id=") + id + QStringLiteral("&sign=")
                + sign());
        QVERIFY(
            scalar("SELECT 1 FROM not_doing WHERE merchant_id = ? AND project_id = ?", {shop, id}).isValid());
        // The not-doing list is on screen afterwards, not the search result. (It may have come
        // while the action's answer was awaited.)
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 5000);
        // The not-doing list is requested with the token and sign only.
        QCOMPARE(names(lastBody("/api/sh/buzuo_list.php")), (latin({"token", "sign"})));
        QStringList shown;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            shown << cell(table, row, 2);
        QVERIFY(shown.contains(QStringLiteral("快手")));
        QVERIFY(shown.contains(QStringLiteral("铁路12306")));

        const int row = int(shown.indexOf(QStringLiteral("快手")));
        table->selectRow(row);
        runAction(menuAction(hall.rowMenu(), QStringLiteral("取消设置不做")));
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("取消不做成功"));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/project")),
            QStringLiteral("token=") + token() + QStringLiteral("&del=111&id=") + id
                + QStringLiteral("&sign=") + sign());
        QVERIFY(!scalar("SELECT 1 FROM not_doing WHERE merchant_id = ? AND project_id = ?", {shop, id})
                     .isValid());
        QTRY_COMPARE(table->model()->rowCount(), 1); // the railway project stays
    }

    // A row menu with no row selected posts nothing and asks nothing.
    void hallRowActionsNeedARow_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("set not doing") << QStringLiteral("设置不做");
        QTest::newRow("unset not doing") << QStringLiteral("取消设置不做");
        QTest::newRow("create channel") << QStringLiteral("创建专属--[专属会在客户群里广播]");
    }
    void hallRowActionsNeedARow()
    {
        QFETCH(QString, item);
        ProjectHallPage hall(m_world->context());
        searchHall(hall, QStringLiteral("微信"));
        // The selection is cleared after the search, so the action has a list but no row.
        hall.listView()->table()->clearSelection();
        const int sent = journalSize();
        QAction *action = menuAction(hall.rowMenu(), item);
        action->trigger();
        // A guarded post would have disabled the item at once.
        QVERIFY(action->isEnabled());
        // No input was asked for either, not even the price used to create a channel.
        QCOMPARE(prompts().count(QStringLiteral("input")), 0);
        QCOMPARE(journalSize(), sent);
    }

    void consoleOptions()
    {
        MerchantConsoleOptions options;
        options.locator = std::make_shared<NoProgramsLocator>();
        auto *console = new MerchantConsole(m_world->context(), options);
        const qint64 shop = scalar("SELECT id FROM accounts WHERE username = 'shop'").toLongLong();
        // The menu items are looked up by object name under the menu bar.
        QAction *only = console->menuBar()->findChild<QAction *>(QStringLiteral("我只做专属"));
        QAction *notOnly = console->menuBar()->findChild<QAction *>(QStringLiteral("取消只做专属"));
        QAction *sms = console->menuBar()->findChild<QAction *>(QStringLiteral("开启/关闭发短信"));
        QVERIFY(only && notOnly && sms);
        // The SMS toggle is hidden from the menu, yet triggering it still posts below.
        QVERIFY(!sms->isVisible());

        // "我只做专属" posts the token and sign only, and sets only_dedicated to 1.
        runAction(only);
        QCOMPARE(scalar("SELECT only_dedicated FROM accounts WHERE id = ?", {shop}).toInt(), 1);
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/sh_zs_zhizuo")),
            QStringLiteral("token=") + token() + QStringLiteral("&sign=") + sign());
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("已开启只做专属"));

        // "取消只做专属" posts to the same path with "del=341341" between the token and sign, and sets
        // the flag back to 0.
        runAction(notOnly);
        QCOMPARE(scalar("SELECT only_dedicated FROM accounts WHERE id = ?", {shop}).toInt(), 0);
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/sh_zs_zhizuo")),
            QStringLiteral("token=") + token() + QStringLiteral("&del=341341&sign=") + sign());

        // The SMS toggle flips sms_sending to 1 minus its old value. It is not guarded, so QTRY
        // waits for its body, which carries the token and sign only.
        const int before = scalar("SELECT sms_sending FROM accounts WHERE id = ?", {shop}).toInt();
        sms->trigger();
        QTRY_COMPARE(m_world->bodies("/api/sh/shanghu_faduanxin_qx").size(), 1);
        QTRY_VERIFY(prompts().last(QStringLiteral("information")).contains(QStringLiteral("发短信")));
        QCOMPARE(scalar("SELECT sms_sending FROM accounts WHERE id = ?", {shop}).toInt(), 1 - before);
        QCOMPARE(names(lastBody("/api/sh/shanghu_faduanxin_qx")), (latin({"token", "sign"})));

        // "我的专属" on the hall opens tab 2 with all own channels.
        auto *pages = console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        // The dedicated page is taken from the console by the enum value that is also its tab
        // index.
        auto *channels = qobject_cast<ChannelManagementPage *>(console->page(MerchantConsole::Dedicated));
        QVERIFY(channels);
        QSignalSpy loaded(channels->loader(), &PagedLoader::loaded);
        // The hall's "项目列表我的不做1" button switches to that tab and lists the merchant's own
        // channels. s is "全部" percent-encoded, and limit is the session's page size rather than
        // the hall's 150. The row count must match the channels where the merchant is either
        // merchant or agent.
        control<QPushButton>(console, QStringLiteral("项目列表我的不做1"))->click();
        QCOMPARE(pages->currentIndex(), int(MerchantConsole::Dedicated));
        QVERIFY(loaded.wait(5000));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/vqzslb")),
            QStringLiteral("token=") + token() + QStringLiteral("&s=%E5%85%A8%E9%83%A8&sign=") + sign()
                + QStringLiteral("&page=1&limit=") + SessionState::current().pageSize);
        QCOMPARE(channels->listView()->table()->model()->rowCount(),
            scalar("SELECT COUNT(*) FROM channels WHERE merchant_id = ? OR agent_id = ?", {shop, shop})
                .toInt());
        // Own-channel rows carry no invitation state.
        QCOMPARE(cell(channels->listView()->table(), 0, 6), QString());
        delete console;
    }

    // --- dedicated channels ---

    void channelLifecycle()
    {
        // The channel is created from the searched project through the hall's row menu.
        ProjectHallPage hall(m_world->context());
        searchHall(hall, QStringLiteral("快手"));
        const QString projectId = cell(hall.listView()->table(), 0, 1);
        hall.listView()->table()->selectRow(0);
        // The price box is given "1.005", which is posted as "jiage=1.01" by half-up rounding on
        // the typed text.
        prompts().inputNext(QStringLiteral("1.005"));
        runAction(menuAction(hall.rowMenu(), QStringLiteral("创建专属--[专属会在客户群里广播]")));
        // The second-to-last record is the price question, titled "创建专属项目"; the last is the
        // success message.
        QCOMPARE(prompts().records.at(prompts().records.size() - 2).title, QStringLiteral("创建专属项目"));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/vqzscj")),
            QStringLiteral("token=") + token() + QStringLiteral("&id=") + projectId
                + QStringLiteral("&jiage=1.01&sign=") + sign());
        QVERIFY(prompts().last(QStringLiteral("information")).startsWith(QStringLiteral("创建成功")));
        // The new docking code follows the full-width colon in the success message.
        const QString code = prompts().last(QStringLiteral("information")).section(QStringLiteral("："), 1);
        QVERIFY(!code.isEmpty());
        // The new channel's stored price is that of the seeded channel "101-WXZSAB" times 101 over
        // 100, so a seeded 100 gives 101.
        QCOMPARE(scalar("SELECT price FROM channels WHERE code = ?", {code}).toLongLong(),
            scalar("SELECT price FROM channels WHERE code = '101-WXZSAB'").toLongLong() * 101 / 100);

        // A search by code finds the one channel. It shows the project name followed by "专属", the
        // price "1.01", "公开", the code, a count text with "总数:" and "可用:", and "邀请关" in the hidden
        // column 6.
        ChannelManagementPage page(m_world->context());
        searchChannels(page, code);
        QTableView *table = page.listView()->table();
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(cell(table, 0, 1), QStringLiteral("快手专属"));
        QCOMPARE(cell(table, 0, 2), QStringLiteral("1.01"));
        QCOMPARE(cell(table, 0, 3), QStringLiteral("公开"));
        QCOMPARE(cell(table, 0, 4), code);
        QVERIFY(cell(table, 0, 5).startsWith(QStringLiteral("总数:")));
        QVERIFY(cell(table, 0, 5).contains(QStringLiteral("可用:")));
        QCOMPARE(cell(table, 0, 6), QStringLiteral("邀请关"));
        QVERIFY(table->isColumnHidden(6));
        // The channel list is requested with token, s, sign, page and limit, in this order.
        QCOMPARE(names(lastBody("/api/sh/vqzslb")), (latin({"token", "s", "sign", "page", "limit"})));

        // Price, rounded half-up on the typed text.
        table->selectRow(0);
        // "2.345" is posted as "jg=2.35", with the code form-encoded in duijiema.
        prompts().inputNext(QStringLiteral("2.345"));
        runAction(menuAction(page.rowMenu(), QStringLiteral("修改当前专属价格")));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/API_zsjgxg")),
            QStringLiteral("token=") + token() + QStringLiteral("&duijiema=") + formEncode(code)
                + QStringLiteral("&jg=2.35&sign=") + sign());
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("价格修改成功"));

        // Closed, then opened again.
        runAction(menuAction(page.rowMenu(), QStringLiteral("设置公开/关闭专属")));
        // The new channel is public, so the first toggle posts "gongkai=0" and the store then
        // reads 0.
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/zhuanshu_gksz")),
            QStringLiteral("token=") + token() + QStringLiteral("&duijiema=") + formEncode(code)
                + QStringLiteral("&gongkai=0&sign=") + sign());
        QCOMPARE(scalar("SELECT public FROM channels WHERE code = ?", {code}).toInt(), 0);
        // A new search shows the state the platform now holds, the new price and "不公开"; the row is
        // then selected again and toggled back, which posts 1.
        searchChannels(page, code);
        QCOMPARE(cell(table, 0, 2), QStringLiteral("2.35"));
        QCOMPARE(cell(table, 0, 3), QStringLiteral("不公开"));
        table->selectRow(0);
        runAction(menuAction(page.rowMenu(), QStringLiteral("设置公开/关闭专属")));
        QCOMPARE(m_world->field(lastBody("/api/sh/zhuanshu_gksz"), QStringLiteral("gongkai")),
            QStringLiteral("1"));
        QCOMPARE(scalar("SELECT public FROM channels WHERE code = ?", {code}).toInt(), 1);

        // A buyer joins; the joined users are listed.
        QCOMPARE(joinAsBuyer(code), QStringLiteral("加入成功"));
        // "查看接入人" opens a window for the code, titled with the code followed by "接入人" and sized
        // 325 by 465. It lists the joined users, numbered from 1.
        menuAction(page.rowMenu(), QStringLiteral("查看接入人"))->trigger();
        AccessPersonsWindow *persons = page.accessPersonsWindow(code);
        QVERIFY(persons);
        QCOMPARE(persons->windowTitle(), code + QStringLiteral("接入人"));
        QCOMPARE(persons->size(), QSize(325, 465));
        QTableView *users = control<QTableView>(persons, QStringLiteral("专属对接人列表"));
        QTRY_COMPARE(users->model()->rowCount(), 1);
        QCOMPARE(cell(users, 0, 0), QStringLiteral("1"));
        QCOMPARE(cell(users, 0, 1), QStringLiteral("demo"));
        // The users list posts the token, duijiema and sign.
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/zhuanshu_duijieren")),
            QStringLiteral("token=") + token() + QStringLiteral("&duijiema=") + formEncode(code)
                + QStringLiteral("&sign=") + sign());
        // Asking again brings up the same window, reloaded.
        menuAction(page.rowMenu(), QStringLiteral("查看接入人"))->trigger();
        // A second request returns the same window, which reloads its list.
        QCOMPARE(page.accessPersonsWindow(code), persons);
        QTRY_VERIFY(!persons->loader()->isBusy());
        QCOMPARE(users->model()->rowCount(), 1);

        // "移除" takes the user out and refreshes.
        users->selectRow(0);
        // "移除" posts the selected username as yichuren together with the code, then refreshes the
        // list down to empty.
        runAction(menuAction(persons->rowMenu(), QStringLiteral("移除")));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/duijieren_or")),
            QStringLiteral("token=") + token() + QStringLiteral("&yichuren=demo&duijiema=") + formEncode(code)
                + QStringLiteral("&sign=") + sign());
        QTRY_COMPARE(users->model()->rowCount(), 0);
        persons->close();

        // Deleted.
        table->selectRow(0);
        // Deleting posts the code with the token and sign and removes the channel's row from the
        // store.
        runAction(menuAction(page.rowMenu(), QStringLiteral("删除专属")));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/zhuanshu_ssc")),
            QStringLiteral("token=") + token() + QStringLiteral("&duijiema=") + formEncode(code)
                + QStringLiteral("&sign=") + sign());
        QVERIFY(!scalar("SELECT 1 FROM channels WHERE code = ?", {code}).isValid());
    }

    // Cancel in the price box ends the action: nothing is posted, the price stays.
    void priceCancelPostsNothing()
    {
        ChannelManagementPage page(m_world->context());
        searchChannels(page, QStringLiteral("微信"));
        page.listView()->table()->selectRow(0);
        const qint64 price = scalar("SELECT price FROM channels WHERE code = '101-WXZSAB'").toLongLong();
        const int sent = journalSize();
        // The second argument makes the queued answer a cancel.
        prompts().inputNext(QStringLiteral("5"), false);
        QAction *action = menuAction(page.rowMenu(), QStringLiteral("修改当前专属价格"));
        action->trigger();
        // Exactly one question, "请输入新的价格", was asked, and the item stayed enabled, so no post
        // began.
        QCOMPARE(prompts().count(QStringLiteral("input")), 1);
        QCOMPARE(prompts().last(QStringLiteral("input")), QStringLiteral("请输入新的价格"));
        QVERIFY(action->isEnabled());
        QCOMPARE(journalSize(), sent);
        QCOMPARE(scalar("SELECT price FROM channels WHERE code = '101-WXZSAB'").toLongLong(), price);
    }

    void priceNotANumberRefused()
    {
        ChannelManagementPage page(m_world->context());
        searchChannels(page, QStringLiteral("微信"));
        page.listView()->table()->selectRow(0);
        const int sent = journalSize();
        // A comma is not taken as a decimal point: "1,5" is refused with the example message, and
        // nothing is posted.
        prompts().inputNext(QStringLiteral("1,5"));
        menuAction(page.rowMenu(), QStringLiteral("修改当前专属价格"))->trigger();
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("价格必须是数字，例如 0.85"));
        QCOMPARE(journalSize(), sent);
    }

    // Five items listed in the row menu and two that are its children without being listed. None
    // of them may act without a selected row.
    void channelRowActionsNeedARow_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("delete") << QStringLiteral("删除专属");
        QTest::newRow("public") << QStringLiteral("设置公开/关闭专属");
        QTest::newRow("price") << QStringLiteral("修改当前专属价格");
        QTest::newRow("persons") << QStringLiteral("查看接入人");
        QTest::newRow("copy") << QStringLiteral("复制对接码");
        QTest::newRow("invitation") << QStringLiteral("开启/关闭邀请");
        QTest::newRow("key") << QStringLiteral("生成私人加入秘钥(此功能没用没有更新php版)");
    }
    void channelRowActionsNeedARow()
    {
        QFETCH(QString, item);
        ChannelManagementPage page(m_world->context());
        searchChannels(page, QStringLiteral("微信"));
        page.listView()->table()->clearSelection();
        const int sent = journalSize();
        QAction *action = menuAction(page.rowMenu(), item);
        action->trigger();
        QVERIFY(action->isEnabled());
        QCOMPARE(prompts().count(QStringLiteral("input")), 0);
        // No clipboard write for "复制对接码", and no access-persons window is created.
        QCOMPARE(prompts().count(QStringLiteral("clipboard")), 0);
        QVERIFY(page.findChildren<AccessPersonsWindow *>().isEmpty());
        QCOMPARE(journalSize(), sent);
    }

    void channelSearchPlaceholderAndEncoding()
    {
        ChannelManagementPage page(m_world->context());
        QStringList offered;
        for (QAction *action : page.rowMenu()->actions())
            offered << action->text();
        // Only these six items are listed in the row menu; the invitation and key items exist as
        // its children but are not listed.
        QCOMPARE(offered,
            QStringList({QStringLiteral("复制对接码"), QStringLiteral("刷新专属"), QStringLiteral("删除专属"),
                QStringLiteral("设置公开/关闭专属"), QStringLiteral("查看接入人"),
                QStringLiteral("修改当前专属价格")}));
        const int sent = journalSize();
        // With nothing typed, the button shows a balloon asking for a name or ID and sends
        // nothing.
        control<QPushButton>(&page, QStringLiteral("专属商户项目列表搜索按钮"))->click();
        QCOMPARE(prompts().last(QStringLiteral("balloon")), QStringLiteral("请输入搜索的名称或者ID"));
        QCOMPARE(journalSize(), sent);

        // The text mixes a blank, non-Latin letters, a dash and a point.
        control<QLineEdit>(&page, QStringLiteral("专属项目列表搜索"))->setText(QStringLiteral("QQ 专属-1.x"));
        QSignalSpy refused(page.loader(), &PagedLoader::refused);
        QSignalSpy loaded(page.loader(), &PagedLoader::loaded);
        control<QPushButton>(&page, QStringLiteral("专属商户项目列表搜索按钮"))->click();
        // Either outcome of the loader will do, since only the request is checked.
        QTRY_VERIFY(refused.count() + loaded.count() == 1);
        // The s field decodes back to the typed text. On the wire the blank is "%20" here, unlike
        // the hall's "+", and the dash and point are left as they are.
        QCOMPARE(
            m_world->field(lastBody("/api/sh/vqzslb"), QStringLiteral("s")), QStringLiteral("QQ 专属-1.x"));
        QVERIFY(lastBody("/api/sh/vqzslb").contains("&s=QQ%20%E4%B8%93%E5%B1%9E-1.x&"));
    }

    void invitationColumn()
    {
        ChannelManagementPage page(m_world->context());
        searchChannels(page, QStringLiteral("抖音"));
        // The seeded channel "103-DYZSEF" has invitations on, shown as "邀请开" in the hidden column
        // 6.
        QCOMPARE(cell(page.listView()->table(), 0, 6), QStringLiteral("邀请开"));
        // Closing sends zt 0 with an empty remark after the sign, asking nothing.
        page.listView()->table()->selectRow(0);
        runAction(menuAction(page.rowMenu(), QStringLiteral("开启/关闭邀请")));
        QCOMPARE(prompts().count(QStringLiteral("input")), 0);
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/YQ_kg")),
            QStringLiteral("token=") + token() + QStringLiteral("&duijiema=103-DYZSEF&zt=0&sign=") + sign()
                + QStringLiteral("&bz="));
    }

    // --- API links ---

    void apiLinksGenerateAndList()
    {
        MerchantConsoleOptions options;
        options.locator = std::make_shared<NoProgramsLocator>();
        auto *console = new MerchantConsole(m_world->context(), options);
        // The candidate list is built from the pipeline's upload table, which here holds four
        // devices and their numbers.
        UploadTableModel &upload = console->pipeline().uploadTable();
        upload.applyDevices(4,
            {{QStringLiteral("1"), QStringLiteral("13800130001")},
                {QStringLiteral("2"), QStringLiteral("13800130002")},
                {QStringLiteral("3"), QStringLiteral("13800130007")},
                {QStringLiteral("4"), QStringLiteral("13800130003")}});
        auto *page = qobject_cast<ApiLinksPage *>(console->page(MerchantConsole::ApiLinks));
        QVERIFY(page);
        QSignalSpy candidates(page->candidateLoader(), &PagedLoader::loaded);
        // "超级按钮_收短信9" switches to the API links tab and loads the candidates; the link list is
        // requested with an empty iphone.
        control<QPushButton>(console, QStringLiteral("超级按钮_收短信9"))->click();
        QCOMPARE(console->findChild<QTabWidget *>(QStringLiteral("选择夹1"))->currentIndex(),
            int(MerchantConsole::ApiLinks));
        QVERIFY(candidates.wait(5000));
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/API_apilist")),
            QStringLiteral("token=") + token() + QStringLiteral("&iphone=&sign=") + sign());
        QTableView *list = control<QTableView>(page, QStringLiteral("超级列表框_API"));
        // One row per device. The third number already has a seeded link and shows "已生成", while
        // the first shows "未生成".
        QCOMPARE(list->model()->rowCount(), 4);
        QCOMPARE(cell(list, 2, 0), QStringLiteral("3"));
        QCOMPARE(cell(list, 2, 1), QStringLiteral("13800130007"));
        QCOMPARE(cell(list, 2, 2), QStringLiteral("已生成"));
        QCOMPARE(cell(list, 0, 2), QStringLiteral("未生成"));

        // Rows 2 and 4 ticked; then the upload table is reordered and shortened before "生成".
        page->candidateTicks()->setTicked(1, true);
        // Rows 1 and 3 are ticked, that is, the second and fourth numbers.
        page->candidateTicks()->setTicked(3, true);
        // The upload table is then cut down to one different number. The post below still carries
        // the ticked candidates' numbers, so generation uses the candidate rows as they were
        // listed, not the upload table as it is now.
        upload.prepare(1);
        upload.applyDevices(1, {{QStringLiteral("1"), QStringLiteral("13800130005")}});
        control<QPlainTextEdit>(page, QStringLiteral("API生成_关键字"))
            ->setPlainText(QStringLiteral("验证 码"));
        // Per-use mode relabels the amount box as "价格".
        control<QRadioButton>(page, QStringLiteral("API单选框_扣费"))->click();
        QCOMPARE(control<QLabel>(page, QStringLiteral("标签3"))->text(), QStringLiteral("价格"));
        // The amount goes into both tianshu and jiage, and "编辑框3" is posted as bd.
        control<QLineEdit>(page, QStringLiteral("编辑框2"))->setText(QStringLiteral("0.5"));
        control<QLineEdit>(page, QStringLiteral("编辑框3"))->setText(QStringLiteral("demo"));
        auto *generate = control<QPushButton>(page, QStringLiteral("按钮4"));
        generate->click();
        QVERIFY(!generate->isEnabled()); // a second click posts nothing
        QTRY_VERIFY(generate->isEnabled());
        const QByteArray body = lastBody("/api/sh/API_number");
        // Ten fields in this fixed order, with iphone last.
        QCOMPARE(names(body),
            (latin({"bd", "tianshu", "ias", "tyep", "jiage", "gjz", "shifoukoufei", "token", "sign",
                "iphone"})));
        // ias is the 2 ticked numbers and shifoukoufei=1 marks per-use mode. gjz uses "+" for its
        // blank, and iphone lists the numbers, each followed by a comma encoded as "%2C".
        QCOMPARE(QString::fromUtf8(body),
            QStringLiteral("bd=demo&tianshu=0.5&ias=2&tyep=1&jiage=0.5&gjz=%E9%AA%8C%E8%AF%81+%E7%A0%81&"
                           "shifoukoufei=1&token=")
                + token() + QStringLiteral("&sign=") + sign()
                + QStringLiteral("&iphone=13800130002%2C13800130003%2C"));
        // The message counts the links made, and the amount and keyword boxes are emptied.
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("生成成功2条"));
        QCOMPARE(control<QLineEdit>(page, QStringLiteral("编辑框2"))->text(), QString());
        QCOMPARE(control<QPlainTextEdit>(page, QStringLiteral("API生成_关键字"))->toPlainText(), QString());

        // Per month for the first candidate.
        page->candidateTicks()->tickWhere([](int row) { return row == 0; });
        // Monthly mode with 30: only the first candidate is posted, with shifoukoufei 0 and
        // tianshu 30.
        control<QRadioButton>(page, QStringLiteral("API单选框_包月"))->click();
        control<QLineEdit>(page, QStringLiteral("编辑框2"))->setText(QStringLiteral("30"));
        generate->click();
        QTRY_COMPARE(m_world->bodies("/api/sh/API_number").size(), 2);
        QTRY_VERIFY(generate->isEnabled());
        QCOMPARE(m_world->field(lastBody("/api/sh/API_number"), QStringLiteral("iphone")),
            QStringLiteral("13800130001,"));
        QCOMPARE(m_world->field(lastBody("/api/sh/API_number"), QStringLiteral("shifoukoufei")),
            QStringLiteral("0"));
        QCOMPARE(
            m_world->field(lastBody("/api/sh/API_number"), QStringLiteral("tianshu")), QStringLiteral("30"));

        // "我的链接": the links listed, a keyword updated, copied.
        QSignalSpy links(page->linkLoader(), &PagedLoader::loaded);
        // "我的API列表搜索号码" lists the merchant's links, including the ones just made.
        control<QPushButton>(page, QStringLiteral("我的API列表搜索号码"))->click();
        QVERIFY(links.wait(5000));
        QTableView *mine = control<QTableView>(page, QStringLiteral("超级列表框_我的API"));
        QCOMPARE(mine->model()->rowCount(), 5);
        int perUseRow = -1;
        for (int row = 0; row < mine->model()->rowCount(); ++row)
            if (cell(mine, row, 1) == QStringLiteral("13800130002"))
                perUseRow = row;
        QVERIFY(perUseRow >= 0);
        // The per-use link shows "扣费模式", its price with two decimals as "0.50", the keyword as
        // typed, and a link under the base address's "/sms?b=" path.
        QCOMPARE(cell(mine, perUseRow, 3), QStringLiteral("扣费模式"));
        QCOMPARE(cell(mine, perUseRow, 5), QStringLiteral("0.50"));
        QCOMPARE(cell(mine, perUseRow, 6), QStringLiteral("验证 码"));
        const QString url = cell(mine, perUseRow, 7);
        QVERIFY(url.startsWith(ServerAddress::baseUrl() + QStringLiteral("/sms?b=")));

        QTest::mouseClick(mine->viewport(), Qt::LeftButton, {},
            mine->visualRect(mine->model()->index(perUseRow, 1)).center());
        page->selectLink(perUseRow); // the offscreen view may not deliver the click
        const QString linkId = cell(mine, perUseRow, 0);
        // Selecting a row makes its column 0 id the selected link and puts its keyword into the
        // update box.
        QCOMPARE(page->selectedLinkId(), linkId);
        QCOMPARE(
            control<QLineEdit>(page, QStringLiteral("我的api更新关键字"))->text(), QStringLiteral("验证 码"));
        control<QLineEdit>(page, QStringLiteral("我的api更新关键字"))->setText(QStringLiteral("淘宝-验证"));
        auto *update = control<QPushButton>(page, QStringLiteral("我的API列表更新关键字"));
        update->click();
        QTRY_COMPARE(m_world->bodies("/api/sh/api_up").size(), 1);
        QTRY_VERIFY(update->isEnabled());
        // The update posts the id and guanjianzi, percent-encoded, and the store then holds the
        // new keyword.
        QCOMPARE(QString::fromUtf8(lastBody("/api/sh/api_up")),
            QStringLiteral("token=") + token() + QStringLiteral("&id=") + linkId
                + QStringLiteral("&guanjianzi=%E6%B7%98%E5%AE%9D-%E9%AA%8C%E8%AF%81&sign=") + sign());
        QCOMPARE(scalar("SELECT keyword FROM api_links WHERE id = ?", {linkId.toLongLong()}).toString(),
            QStringLiteral("淘宝-验证"));

        // Copying writes one CR LF line per listed link, five in all, each made of number, price
        // and link joined by "-", and then says "复制完成". The second copy item leaves out the price.
        menuAction(page->linkMenu(), QStringLiteral("复制手机号-扣费价格-链接"))->trigger();
        const QString copied = prompts().last(QStringLiteral("clipboard"));
        QVERIFY(copied.contains(QStringLiteral("13800130002-0.50-") + url + QStringLiteral("\r\n")));
        QCOMPARE(copied.count(QStringLiteral("\r\n")), 5);
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("复制完成"));
        menuAction(page->linkMenu(), QStringLiteral("复制手机号-链接"))->trigger();
        QVERIFY(prompts()
                    .last(QStringLiteral("clipboard"))
                    .contains(QStringLiteral("13800130002-") + url + QStringLiteral("\r\n")));

        // "包月选中" ticks exactly the rows in monthly mode.
        menuAction(page->linkMenu(), QStringLiteral("包月选中"))->trigger();
        for (int row = 0; row < mine->model()->rowCount(); ++row)
            QCOMPARE(page->linkTicks()->isTicked(row), cell(mine, row, 3) == QStringLiteral("包月模式"));

        // An SMS for the number arrives; the link serves it over HTTP.
        {
            // An SMS for the per-use number is uploaded through the session's client. The link is
            // then fetched over plain HTTP and must return the SMS text exactly as it was sent.
            const ApiClient api = sessionApi();
            FormBody sms = api.withToken();
            sms.addEncoded(QStringLiteral("sign"), api.sign())
                .add(QStringLiteral("iphone"), QStringLiteral("13800130002"))
                .add(QStringLiteral("content"), QStringLiteral("【淘宝】验证码 246810，5分钟内有效"));
            api.post(QStringLiteral("/api/sh/API_SMS_upload"), sms);
        }
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        QCOMPARE(QString::fromUtf8(reply->readAll()), QStringLiteral("【淘宝】验证码 246810，5分钟内有效"));
        reply->deleteLater();
        delete console;
    }

    // What each list does with a reply that is not the usual success. The hall shows "msg";
    // the not-doing and channel lists "没有数据" (the channel list counts only the number 0);
    // "搜索API" and the joined users list whatever "data" holds, whatever the code, and
    // nothing, silently, without a reply.
    void listFailureBranches_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("canned"); // a reply body, or empty for `fault`
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("rows"); // -1: some rows
        QTest::addColumn<QStringList>("shown");
        // A refusal is code 1 with a "msg". none is -1, which marks a canned reply rather than a
        // fault.
        const QByteArray refusal = R"({"code":1,"msg":"没有权限"})";
        const int none = -1;
        const int close = int(sim::FaultKind::Close);
        const int codeString = int(sim::FaultKind::CodeAsString);
        const QStringList noData{QStringLiteral("没有数据")};
        const QStringList network{QStringLiteral("大概是网络波动，请重试！")};
        const QStringList nothing;
        QTest::newRow("hall refused")
            << "hall" << refusal << none << 0 << QStringList{QStringLiteral("没有权限")};
        // When the code comes as text, the hall still has rows and shows nothing, while the
        // channel lists, "own" included, empty themselves and show "没有数据".
        QTest::newRow("hall code as text") << "hall" << QByteArray() << codeString << -1 << nothing;
        QTest::newRow("hall no reply") << "hall" << QByteArray() << close << 0 << network;
        QTest::newRow("not doing refused") << "notdoing" << refusal << none << 0 << noData;
        QTest::newRow("not doing no reply") << "notdoing" << QByteArray() << close << 0 << noData;
        QTest::newRow("channels refused") << "channels" << refusal << none << 0 << noData;
        QTest::newRow("channels code as text") << "channels" << QByteArray() << codeString << 0 << noData;
        QTest::newRow("channels no reply") << "channels" << QByteArray() << close << 0 << noData;
        QTest::newRow("own channels code as text") << "own" << QByteArray() << codeString << 0 << noData;
        // A refused reply that still carries data lists its one row and shows nothing.
        QTest::newRow("links refused with rows")
            << "links"
            << QByteArray(
                   R"({"code":1,"msg":"没有权限","data":[{"id":"9","shouji":"13800130009","url":"t9"}]})")
            << none << 1 << nothing;
        QTest::newRow("links code as text") << "links" << QByteArray() << codeString << -1 << nothing;
        QTest::newRow("links no reply") << "links" << QByteArray() << close << 0 << nothing;
        QTest::newRow("users refused with rows")
            << "users" << QByteArray(R"({"code":1,"msg":"没有权限","data":[{"zs_yonghuming":"demo"}]})")
            << none << 1 << nothing;
        QTest::newRow("users no reply") << "users" << QByteArray() << close << 0 << nothing;
    }
    // Builds the page named by "list", its loader, a call that loads it, and the path that call
    // posts to.
    void listFailureBranches()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, canned);
        QFETCH(int, fault);
        QFETCH(int, rows);
        QFETCH(QStringList, shown);
        // The test owns the page, and it is freed when the test ends.
        std::unique_ptr<QWidget> page;
        PagedLoader *loader = nullptr;
        std::function<void()> load;
        QByteArray path;
        if (list == QLatin1String("hall") || list == QLatin1String("notdoing")) {
            auto *hall = new ProjectHallPage(m_world->context());
            page.reset(hall);
            loader = hall->loader();
            control<QLineEdit>(hall, QStringLiteral("项目列表搜索"))->setText(QStringLiteral("微信"));
            if (list == QLatin1String("hall")) {
                load = [hall] { hall->search(1); };
                path = "/api/user/itemlist";
            } else {
                load = [hall] { hall->loadNotDoing(); };
                path = "/api/sh/buzuo_list.php";
            }
        } else if (list == QLatin1String("channels") || list == QLatin1String("own")) {
            auto *channels = new ChannelManagementPage(m_world->context());
            page.reset(channels);
            loader = channels->loader();
            control<QLineEdit>(channels, QStringLiteral("专属项目列表搜索"))->setText(QStringLiteral("微信"));
            if (list == QLatin1String("channels"))
                load = [channels] { channels->search(1); };
            else
                load = [channels] { channels->loadOwnChannels(); };
            path = "/api/sh/vqzslb";
        } else if (list == QLatin1String("links")) {
            auto *links = new ApiLinksPage(m_world->context(), nullptr);
            page.reset(links);
            loader = links->linkLoader();
            load = [links] { links->searchLinks(); };
            path = "/api/sh/API_apilist";
        } else {
            // A buyer joins first, so the users list has a row before the failure.
            QCOMPARE(joinAsBuyer(QStringLiteral("103-DYZSEF")), QStringLiteral("加入成功"));
            auto *users = new AccessPersonsWindow(m_world->context(), QStringLiteral("103-DYZSEF"));
            // Closing must not delete the window, because the unique_ptr owns it.
            users->setAttribute(Qt::WA_DeleteOnClose, false);
            page.reset(users);
            loader = users->loader();
            load = [users] { users->refresh(); };
            path = "/api/sh/zhuanshu_duijieren";
        }
        // A full list first, so that a failure is seen to empty it.
        load();
        QTRY_VERIFY(!loader->isBusy());
        QVERIFY(loader->model()->rowCount() > 0);
        prompts().clear();
        // A canned body answers the next request on the path; otherwise the chosen fault is set on
        // that path.
        if (!canned.isEmpty())
            m_world->platform().control().setNextReply(path, sim::SimReply::json(canned));
        else
            m_world->platform().control().setFault(path, sim::SimFault{sim::FaultKind(fault), 0, 1});
        load();
        QTRY_VERIFY(!loader->isBusy());
        // A negative rows value means that some rows stayed.
        if (rows < 0)
            QVERIFY(loader->model()->rowCount() > 0);
        else
            QCOMPARE(loader->model()->rowCount(), rows);
        // The information prompts must be exactly the listed ones, with none expected when the
        // list is empty.
        QCOMPARE(prompts().texts(QStringLiteral("information")), shown);
    }

    // "是否生成" compares each number with the links' "shouji", whole: a number that only
    // occurs inside another value, or an empty one, has no link.
    void apiCandidatesCompareWholeNumbers()
    {
        // Four devices: the link's own number, a prefix of it, a number found only in the link's
        // keyword and URL, and an empty one.
        UploadTableModel upload;
        upload.applyDevices(4,
            {{QStringLiteral("1"), QStringLiteral("13800130007")},
                {QStringLiteral("2"), QStringLiteral("1380013000")},
                {QStringLiteral("3"), QStringLiteral("13800130001")}, {QStringLiteral("4"), QString()}});
        // The page is given the upload table directly instead of a console pipeline.
        ApiLinksPage page(m_world->context(), &upload);
        m_world->platform().control().setNextReply("/api/sh/API_apilist",
            sim::SimReply::json(R"({"code":0,"msg":"","data":[{"id":"1","shouji":"13800130007",)"
                                R"("guanjianzi":"13800130001","url":"x13800130001"}]})"));
        page.open();
        QTRY_VERIFY(!page.candidateLoader()->isBusy());
        QTableView *list = control<QTableView>(&page, QStringLiteral("超级列表框_API"));
        QCOMPARE(list->model()->rowCount(), 4);
        QStringList made;
        for (int row = 0; row < 4; ++row)
            made << cell(list, row, 2);
        // Only the first number is "已生成", and no message is shown.
        QCOMPARE(made,
            (QStringList{QStringLiteral("已生成"), QStringLiteral("未生成"), QStringLiteral("未生成"),
                QStringLiteral("未生成")}));
        QCOMPARE(prompts().count(QStringLiteral("information")), 0);
    }

    // A link list that failed or was refused is said; no number is marked "未生成" by it.
    void apiCandidatesFailureShown_data()
    {
        QTest::addColumn<QByteArray>("canned");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("shown");
        QTest::newRow("refused") << QByteArray(R"({"code":1,"msg":"登录已失效"})") << -1
                                 << QStringLiteral("登录已失效");
        QTest::newRow("no reply") << QByteArray() << int(sim::FaultKind::Close)
                                  << QStringLiteral("大概是网络波动，请重试！");
        QTest::newRow("not json") << QByteArray() << int(sim::FaultKind::NotJson)
                                  << QStringLiteral("大概是网络波动，请重试！");
    }
    void apiCandidatesFailureShown()
    {
        QFETCH(QByteArray, canned);
        QFETCH(int, fault);
        QFETCH(QString, shown);
        UploadTableModel upload;
        upload.applyDevices(2,
            {{QStringLiteral("1"), QStringLiteral("13800130001")},
                {QStringLiteral("2"), QStringLiteral("13800130002")}});
        ApiLinksPage page(m_world->context(), &upload);
        if (!canned.isEmpty())
            m_world->platform().control().setNextReply("/api/sh/API_apilist", sim::SimReply::json(canned));
        else
            m_world->platform().control().setFault(
                "/api/sh/API_apilist", sim::SimFault{sim::FaultKind(fault), 0, 1});
        page.open();
        QTRY_VERIFY(!page.candidateLoader()->isBusy());
        // On failure no candidate rows are listed at all, and either the refusal's "msg" or the
        // network hint is shown once.
        QCOMPARE(page.candidateLoader()->model()->rowCount(), 0);
        QCOMPARE(prompts().texts(QStringLiteral("information")), QStringList{shown});
    }

    // "API" and "搜索API" show the loading window while the link list is on its way.
    void apiLinksShowLoadingWindow_data()
    {
        QTest::addColumn<bool>("search");
        QTest::newRow("API") << false;
        QTest::newRow("搜索API") << true;
    }
    void apiLinksShowLoadingWindow()
    {
        QFETCH(bool, search);
        UploadTableModel upload;
        upload.applyDevices(1, {{QStringLiteral("1"), QStringLiteral("13800130001")}});
        ApiLinksPage page(m_world->context(), &upload);
        page.show();
        QVERIFY(!page.loadingWindow()->isVisible());
        // A Delay fault holds back the next link-list reply, so the loading window can be seen
        // while the reply is pending.
        m_world->platform().control().setFault(
            "/api/sh/API_apilist", sim::SimFault{sim::FaultKind::Delay, 300, 1});
        PagedLoader *loader = search ? page.linkLoader() : page.candidateLoader();
        QSignalSpy loaded(loader, &PagedLoader::loaded);
        if (search)
            page.searchLinks();
        else
            page.open();
        // The window is up as soon as the call returns, and down again once the list is loaded.
        QVERIFY(page.loadingWindow()->isVisible());
        QVERIFY(loaded.wait(5000));
        QVERIFY(!page.loadingWindow()->isVisible());
    }

    // The joined users' menu opens on an empty list ("刷新" is how to see who joined since),
    // and asking for an open channel's window again shows the users as they are now.
    void accessPersonsRefreshedWhenEmptyAndAskedAgain()
    {
        // A second buyer account lets the test see a later join.
        sim::NewAccount second;
        second.username = QStringLiteral("buyer2");
        second.password = QStringLiteral("buyer2pw");
        QVERIFY(m_world->platform().control().createAccount(second) > 0);

        ChannelManagementPage page(m_world->context());
        page.show();
        searchChannels(page, QStringLiteral("103-DYZSEF"));
        QTableView *table = page.listView()->table();
        QCOMPARE(table->model()->rowCount(), 1);
        table->selectRow(0);
        menuAction(page.rowMenu(), QStringLiteral("查看接入人"))->trigger();
        AccessPersonsWindow *persons = page.accessPersonsWindow(QStringLiteral("103-DYZSEF"));
        QVERIFY(persons);
        QTRY_VERIFY(!persons->loader()->isBusy());
        QTableView *users = control<QTableView>(persons, QStringLiteral("专属对接人列表"));
        // No one has joined this channel in this world yet, so the list is empty.
        QCOMPARE(users->model()->rowCount(), 0);

        // The menu of the empty list opens; "刷新" shows who joined meanwhile.
        QCOMPARE(joinAsBuyer(QStringLiteral("103-DYZSEF")), QStringLiteral("加入成功"));
        // Watching menuRefused shows whether the list view turned the menu down.
        QSignalSpy refused(persons->listView(), &PagedListView::menuRefused);
        // The signal is emitted directly instead of sending a right click.
        emit users->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(persons->rowMenu()->isVisible());
        persons->rowMenu()->hide();
        QCOMPARE(refused.size(), 0);
        // "移除" without a row posts nothing.
        const int before = int(m_world->bodies("/api/sh/duijieren_or").size());
        // "移除" without a row posts nothing.
        menuAction(persons->rowMenu(), QStringLiteral("移除"))->trigger();
        QCOMPARE(int(m_world->bodies("/api/sh/duijieren_or").size()), before);
        menuAction(persons->rowMenu(), QStringLiteral("刷新"))->trigger();
        QTRY_COMPARE(users->model()->rowCount(), 1);

        // Another user joins; asking again for the open window reloads it.
        QCOMPARE(
            joinAsBuyer(QStringLiteral("103-DYZSEF"), QStringLiteral("buyer2"), QStringLiteral("buyer2pw")),
            QStringLiteral("加入成功"));
        // Asking again returns the same window and reloads it, so both joined users show.
        menuAction(page.rowMenu(), QStringLiteral("查看接入人"))->trigger();
        QCOMPARE(page.accessPersonsWindow(QStringLiteral("103-DYZSEF")), persons);
        QTRY_COMPARE(users->model()->rowCount(), 2);
        persons->close();
    }

    // The project hall's menu opens on an empty list: "刷新项目" fills it.
    void hallMenuOnEmptyList()
    {
        ProjectHallPage hall(m_world->context());
        hall.show();
        control<QLineEdit>(&hall, QStringLiteral("项目列表搜索"))->setText(QStringLiteral("微信"));
        // Nothing has been searched yet, so the list is empty when the menu is asked for.
        QCOMPARE(hall.loader()->model()->rowCount(), 0);
        QTableView *table = hall.listView()->table();
        emit table->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(hall.rowMenu()->isVisible());
        hall.rowMenu()->hide();
        QSignalSpy loaded(hall.loader(), &PagedLoader::loaded);
        // "刷新项目" loads with the typed term and fills the list.
        menuAction(hall.rowMenu(), QStringLiteral("刷新项目"))->trigger();
        QVERIFY(loaded.wait(5000));
        QVERIFY(hall.loader()->model()->rowCount() > 0);
    }

    // Single actions: a refusal shows the platform's "msg", no reply the network hint.
    void actionFailureBranches_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("canned");
        QTest::addColumn<QString>("shown");
        const QByteArray refusal = R"({"code":1,"msg":"操作失败"})";
        const QString network = QStringLiteral("大概是网络波动，请重试！");
        QTest::newRow("set not doing refused") << "设置不做" << refusal << QStringLiteral("操作失败");
        QTest::newRow("set not doing no reply") << "设置不做" << QByteArray() << network;
        QTest::newRow("only dedicated refused") << "我只做专属" << refusal << QStringLiteral("操作失败");
        QTest::newRow("only dedicated no reply") << "我只做专属" << QByteArray() << network;
        QTest::newRow("delete channel refused") << "删除专属" << refusal << QStringLiteral("操作失败");
        QTest::newRow("delete channel no reply") << "删除专属" << QByteArray() << network;
    }
    void actionFailureBranches()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, canned);
        QFETCH(QString, shown);
        MerchantConsoleOptions options;
        options.locator = std::make_shared<NoProgramsLocator>();
        // The console owns its pages, which are taken from it by enum value.
        std::unique_ptr<MerchantConsole> console(new MerchantConsole(m_world->context(), options));
        auto *hall = qobject_cast<ProjectHallPage *>(console->page(MerchantConsole::Projects));
        auto *channels = qobject_cast<ChannelManagementPage *>(console->page(MerchantConsole::Dedicated));
        QVERIFY(hall && channels);
        QAction *trigger = nullptr;
        QByteArray path;
        if (action == QStringLiteral("设置不做")) {
            searchHall(*hall, QStringLiteral("快手"));
            hall->listView()->table()->selectRow(0);
            trigger = menuAction(hall->rowMenu(), action);
            path = "/api/sh/project";
        } else if (action == QStringLiteral("删除专属")) {
            searchChannels(*channels, QStringLiteral("103-DYZSEF"));
            channels->listView()->table()->selectRow(0);
            trigger = menuAction(channels->rowMenu(), action);
            path = "/api/sh/zhuanshu_ssc";
        } else {
            // The only-dedicated item is found by its object name under the menu bar.
            trigger = console->menuBar()->findChild<QAction *>(action);
            path = "/api/sh/sh_zs_zhizuo";
        }
        QVERIFY(trigger);
        // Waits until the item is usable. The reply or fault is set only after the searches above,
        // so those searches are not hit by it.
        QTRY_VERIFY(trigger->isEnabled());
        prompts().clear();
        if (!canned.isEmpty())
            m_world->platform().control().setNextReply(path, sim::SimReply::json(canned));
        else
            m_world->platform().control().setFault(path, sim::SimFault{sim::FaultKind::Close, 0, 1});
        // The bodies already posted to the path, counted before the trigger.
        const int sent = int(m_world->bodies(path).size());
        trigger->trigger();
        QTRY_COMPARE(prompts().texts(QStringLiteral("information")), QStringList{shown});
        // The failure message is shown after exactly one more post.
        QCOMPARE(int(m_world->bodies(path).size()), sent + 1);
    }

    // "更新关键字" before any link was chosen is refused here: no empty id is posted.
    void updateKeywordNeedsALink()
    {
        // With no upload table and no link chosen, the update button asks for a link and posts
        // nothing.
        ApiLinksPage page(m_world->context(), nullptr);
        const int sent = journalSize();
        control<QPushButton>(&page, QStringLiteral("我的API列表更新关键字"))->click();
        QCOMPARE(
            prompts().last(QStringLiteral("information")), QStringLiteral("请先在列表中点选要更新的链接"));
        QCOMPARE(journalSize(), sent);
    }

    void linksOpenOnlyWebAddresses()
    {
        ApiLinksPage page(m_world->context(), nullptr);
        QSignalSpy links(page.linkLoader(), &PagedLoader::loaded);
        control<QPushButton>(&page, QStringLiteral("我的API列表搜索号码"))->click();
        QVERIFY(links.wait(5000));
        QVERIFY(page.linkLoader()->model()->rowCount() > 0);
        // Opening the first listed link records a "url" prompt that starts with the emulator's
        // local web address.
        page.openLink(0);
        QVERIFY(prompts().last(QStringLiteral("url")).startsWith(QStringLiteral("http://127.0.0.1:")));
    }

    void generateWithoutModeOrTicks()
    {
        ApiLinksPage page(m_world->context(), nullptr);
        // Nothing ticked: the platform refuses and its message is shown.
        control<QPushButton>(&page, QStringLiteral("按钮4"))->click();
        // With nothing ticked the page still posts, with an empty iphone, and the platform's
        // refusal message is the one prompt shown.
        QTRY_COMPARE(prompts().count(QStringLiteral("information")), 1);
        QCOMPARE(m_world->field(lastBody("/api/sh/API_number"), QStringLiteral("iphone")), QString());
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("请选择要生成的号码"));
    }

    // Screenshots of the pages with content, for a look under a real display server.
    void screenshots()
    {
        // Runs only when VQ_SHOT_DIR names a folder; otherwise the test is skipped.
        const QString dir = qEnvironmentVariable("VQ_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VQ_SHOT_DIR not set");
        MerchantConsoleOptions options;
        options.locator = std::make_shared<NoProgramsLocator>();
        auto *console = new MerchantConsole(m_world->context(), options);
        console->pipeline().uploadTable().applyDevices(3,
            {{QStringLiteral("1"), QStringLiteral("13800130001")},
                {QStringLiteral("2"), QStringLiteral("13800130007")},
                {QStringLiteral("3"), QStringLiteral("13800130003")}});
        console->show();
        // Waits until the window is exposed, so that grab has something drawn to capture.
        QVERIFY(QTest::qWaitForWindowExposed(console));
        auto *pages = console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));

        auto *hall = qobject_cast<ProjectHallPage *>(console->page(MerchantConsole::Projects));
        pages->setCurrentWidget(hall);
        searchHall(*hall, QString());
        hall->listView()->table()->selectRow(2);
        QVERIFY(console->grab().save(QDir(dir).filePath(QStringLiteral("tab1-projects.png"))));

        auto *channels = qobject_cast<ChannelManagementPage *>(console->page(MerchantConsole::Dedicated));
        QSignalSpy own(channels->loader(), &PagedLoader::loaded);
        control<QPushButton>(console, QStringLiteral("项目列表我的不做1"))->click();
        QVERIFY(own.wait(5000));
        // A buyer joins "101-WXZSAB", so the users window below has a row.
        joinAsBuyer(QStringLiteral("101-WXZSAB"));
        QVERIFY(console->grab().save(QDir(dir).filePath(QStringLiteral("tab2-channels.png"))));

        channels->listView()->table()->selectRow(0);
        menuAction(channels->rowMenu(), QStringLiteral("查看接入人"))->trigger();
        AccessPersonsWindow *persons = channels->accessPersonsWindow(QStringLiteral("101-WXZSAB"));
        QVERIFY(persons);
        QTRY_VERIFY(persons->listView()->table()->model()->rowCount() > 0);
        QVERIFY(QTest::qWaitForWindowExposed(persons));
        QVERIFY(persons->grab().save(QDir(dir).filePath(QStringLiteral("access-persons.png"))));
        persons->close();

        auto *links = qobject_cast<ApiLinksPage *>(console->page(MerchantConsole::ApiLinks));
        QSignalSpy candidates(links->candidateLoader(), &PagedLoader::loaded);
        control<QPushButton>(console, QStringLiteral("超级按钮_收短信9"))->click();
        QVERIFY(candidates.wait(5000));
        links->candidateTicks()->setTicked(0, true);
        QVERIFY(console->grab().save(QDir(dir).filePath(QStringLiteral("tab7-api-generate.png"))));
        QSignalSpy mine(links->linkLoader(), &PagedLoader::loaded);
        control<QPushButton>(links, QStringLiteral("我的API列表搜索号码"))->click();
        QVERIFY(mine.wait(5000));
        // Switches the inner tab widget "选择夹2" to its second page, which holds the links listed
        // above.
        console->findChild<QTabWidget *>(QStringLiteral("选择夹2"))->setCurrentIndex(1);
        QVERIFY(console->grab().save(QDir(dir).filePath(QStringLiteral("tab7-api-links.png"))));
        delete console;
    }
};

// QTEST_MAIN builds the QApplication the widgets need.
QTEST_MAIN(TestMerchantBusiness)
#include "tst_merchantbusiness.moc"
