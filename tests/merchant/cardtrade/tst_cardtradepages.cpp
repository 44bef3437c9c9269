// The card-shortage hall, the card secrets page and the intermediary window against the
// platform emulator, with the merchant "shop" logged in; buyers and other merchants act
// through their own platform requests.
#include "ConsoleTestWorld.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/cardtrade/CardSecretPage.h"
#include "merchant/cardtrade/CardTradeRequests.h"
#include "merchant/cardtrade/DemandHallPage.h"
#include "merchant/cardtrade/IntermediaryWindow.h"
#include "merchant/console/MerchantConsole.h"
#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"
#include "platform/paged/PagedLoader.h"
#include "ui/LoadingWindow.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace vq;
using namespace vq::test;

namespace {

// The parameter names in order, joined by ",".
QString names(const QByteArray &body)
{
    // Keeps only the names from formDecode's pairs, in body order, so a body "token=a&s=b" gives
    // "token,s". Values are checked separately with contains() or PlatformWorld::field.
    QStringList list;
    for (const auto &pair : formDecode(body))
        list.append(pair.first);
    return list.join(u',');
}

// Logs a user in against the emulator and wraps the returned session token in a client, so a buyer
// or another merchant can act while the pages keep the merchant session. The login outcome itself
// is not checked here.
ApiClient loginAs(const QString &user, const QString &password)
{
    const LoginOutcome login = LoginFlow::login(ServerAddress::baseUrl(), user, password);
    return ApiClient(ServerAddress::baseUrl(), login.session.token);
}

// Starts from the client's token fields, then appends the given fields in the order passed, and
// adds "sign" after them only when asked. For example, two fields give token…, a, b, sign.
JsonDoc postAs(const ApiClient &api, const QString &path, QList<QPair<QString, QString>> fields, bool sign)
{
    FormBody body = api.withToken();
    for (const auto &[name, value] : fields)
        body.add(name, value);
    // The signature is added through addEncoded, unlike the plain fields, which go through add.
    if (sign)
        body.addEncoded(QStringLiteral("sign"), api.sign());
    return api.postDoc(path, body);
}

// Linear scan by column header and cell text. It returns the first matching row, or -1 when none
// matches, which callers test with >= 0.
int rowWith(const PagedModel *model, const QString &header, const QString &text)
{
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->text(row, header) == text)
            return row;
    return -1;
}

// Polls until the loader is no longer busy, giving up after 10000 ms. A timeout returns false, so
// a QVERIFY fails instead of the test reading a half-filled model.
bool waitLoaded(PagedLoader *loader)
{
    return QTest::qWaitFor([loader] { return !loader->isBusy(); }, 10000);
}

} // namespace

// Each test function gets a fresh PlatformWorld from init() and loses it in cleanup(), so demands,
// secrets, recorded requests and prompts never carry over between functions. The helpers below
// read request bodies and prompts from that world, and act as other accounts through their own
// logins.
class TestCardTradePages final : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlatformWorld> m_world;

    // All request bodies the emulator recorded for one path, in arrival order. Tests clear the
    // journal first, so sizes count only their own actions.
    QList<QByteArray> bodies(const char *path) { return m_world->bodies(QByteArray(path)); }
    // Information boxes, balloons, clipboard writes and input boxes are recorded here instead of
    // shown. inputNext queues answers for coming input boxes, and a false second argument stands
    // for Cancel.
    RecordingPrompts &prompts() { return m_world->prompts(); }

    // The buyer "demo" posts a demand; its id ("bs") is returned.
    QString postDemand(const QString &projectId, const QString &reward, const QString &remark)
    {
        // Acts as the buyer, not the logged-in merchant, so the hall lists a demand from another
        // account.
        const ApiClient buyer = loginAs(QStringLiteral("demo"), QStringLiteral("demo123"));
        // Only id, jg (the reward) and bz (the remark) follow the arguments; kx and xql are fixed.
        // The post is unsigned, while the buyer's own listing below is signed.
        const JsonDoc posted = postAs(buyer, QStringLiteral("/api/user/xuqiu_yh"),
            {{QStringLiteral("id"), projectId}, {QStringLiteral("kx"), QStringLiteral("5")},
                {QStringLiteral("jg"), reward}, {QStringLiteral("xql"), QStringLiteral("30")},
                {QStringLiteral("bz"), remark}},
            false);
        // An empty id tells the caller the post failed; callers QVERIFY on it.
        if (!ReplyEnvelope::succeeded(posted))
            return {};
        // The new demand is expected at data[0] of the buyer's own list, and its qk_bs is the id
        // the hall shows in its bs column.
        const JsonDoc mine = postAs(buyer, QStringLiteral("/api/user/xuqiuc"), {}, true);
        return mine.textAt(QStringLiteral("data[0]['qk_bs']"));
    }

    // The buyer's own view of a demand: its docking state.
    QString buyerSeesState(const QString &demandId)
    {
        const ApiClient buyer = loginAs(QStringLiteral("demo"), QStringLiteral("demo123"));
        const JsonDoc mine = postAs(buyer, QStringLiteral("/api/user/xuqiuc"), {}, true);
        for (int i = 0; i < mine.countAt(QStringLiteral("data")); ++i) {
            const QString element = QStringLiteral("data[") + QString::number(i) + u']';
            if (mine.textAt(element + QStringLiteral("['qk_bs']")) == demandId)
                return mine.textAt(element + QStringLiteral("['qk_zt']"));
        }
        return QStringLiteral("<none>");
    }

private slots:
    // start() failing aborts the function before any page is built against a dead emulator.
    void init()
    {
        m_world = std::make_unique<PlatformWorld>();
        QVERIFY(m_world->start());
    }
    // Destroying the world here keeps each function's journal, prompts and platform data separate
    // from the next.
    void cleanup() { m_world.reset(); }

    void hallListsDocksAndLeaves()
    {
        // A reward of 0.50 lets the dock below prove that a reward under 1 is read as a decimal
        // and not refused.
        const QString demandId
            = postDemand(QStringLiteral("1001"), QStringLiteral("0.50"), QStringLiteral("急需"));
        QVERIFY(!demandId.isEmpty());
        // Clears the buyer's requests from the journal, so the body counts below see only the
        // page's own requests.
        m_world->platform().journal().clear();

        DemandHallPage page(m_world->context());
        auto *search = page.findChild<QLineEdit *>(QStringLiteral("缺卡列表搜索"));
        // The box starts with this text, yet the listing below sends s as a fixed encoded value
        // rather than the box's text.
        QCOMPARE(search->text(), QStringLiteral("搜索的ID"));
        page.findChild<QPushButton *>(QStringLiteral("缺卡列表搜索按钮"))->click();
        QVERIFY(waitLoaded(page.loader()));
        const QList<QByteArray> listed = bodies("/api/sh/xuqiuc");
        QCOMPARE(listed.size(), 1);
        // The listing puts sign before page and limit, unlike postAs, which puts sign last.
        QCOMPARE(names(listed[0]), QStringLiteral("token,s,sign,page,limit"));
        QVERIFY(listed[0].contains("&s=%E5%85%A8%E9%83%A8&sign="));
        // limit follows the session's pageSize, and the first request asks for page 1.
        QVERIFY(
            listed[0].endsWith(QByteArray("&page=1&limit=" + SessionState::current().pageSize.toLatin1())));

        const PagedModel *model = page.loader()->model();
        // The row is found by the bs column instead of by position, since the seeded demands share
        // the list.
        const int row = rowWith(model, QStringLiteral("bs"), demandId);
        QVERIFY(row >= 0);
        QCOMPARE(model->text(row, QStringLiteral("对接码")), QStringLiteral("[未对接]"));
        QCOMPARE(model->text(row, QStringLiteral("酬劳")), QStringLiteral("0.50"));
        // The card type is checked through data() on the cell rather than through text().
        QCOMPARE(model->data(model->index(row, model->columnOf(QStringLiteral("卡型")))).toString(),
            QStringLiteral("联通"));
        QVERIFY(!page.findChild<QLabel *>(QStringLiteral("缺卡明细页数"))->text().isEmpty());
        // The seeded docked demand shows its code.
        QVERIFY(rowWith(model, QStringLiteral("对接码"), QStringLiteral("105-KSDJIK")) >= 0);

        // A reward below 1 is docked (read as a decimal).
        page.listView()->table()->selectRow(row);
        // The spy exists before dockSelected, so the answer cannot slip past it; wait() then
        // blocks until the page reports the platform's reply.
        QSignalSpy answered(&page, &DemandHallPage::actionAnswered);
        page.dockSelected();
        QVERIFY(answered.wait());
        QVERIFY2(prompts().last(QStringLiteral("information")).startsWith(QStringLiteral("对接成功")),
            qPrintable(prompts().last(QStringLiteral("information"))));
        const QList<QByteArray> docked = bodies("/api/sh/ksxuqius");
        QCOMPARE(docked.size(), 1);
        // Docking sends the merchant's own username and password. j is the reward as listed
        // (0.50), and no sign is added, unlike the listing.
        QCOMPARE(names(docked[0]), QStringLiteral("token,username,password,bs,id,j"));
        QVERIFY(docked[0].contains(
            QByteArray("&username=shop&password=shop123&bs=" + demandId.toLatin1() + "&id=1001&j=0.50")));
        QVERIFY(!docked[0].contains("sign="));
        // The buyer's own list reports state "1", so the dock reached the platform and was not
        // only shown on the page.
        QCOMPARE(buyerSeesState(demandId), QStringLiteral("1"));

        // Reloaded, the row shows its docking code; leave it again.
        page.search();
        QVERIFY(waitLoaded(page.loader()));
        const int dockedRow = rowWith(model, QStringLiteral("bs"), demandId);
        const QString code = model->text(dockedRow, QStringLiteral("对接码"));
        QVERIFY(code != QStringLiteral("[未对接]"));
        page.listView()->table()->selectRow(dockedRow);
        // Leaving works on the selected row, here the one now carrying a code instead of "[未对接]".
        page.leaveSelected();
        // The same spy is reused; wait() waits for an emission after those already counted.
        QVERIFY(answered.wait());
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("退出成功"));
        const QList<QByteArray> left = bodies("/api/sh/API_qkxuqiu_tc");
        // The leave request names the demand by djm, the docking code read from the list, and by
        // bs, and it is signed.
        QCOMPARE(names(left[0]), QStringLiteral("token,djm,bs,sign"));
        QCOMPARE(PlatformWorld::field(left[0], QStringLiteral("djm")), code);
        // After leaving, the buyer sees the state back at "0".
        QCOMPARE(buyerSeesState(demandId), QStringLiteral("0"));
    }

    // Three rewards the page must treat as unpayable: zero, text that is not a number, and empty.
    void hallRefusesIncompleteRowsLocally_data()
    {
        QTest::addColumn<QString>("reward");
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("text") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
    }
    void hallRefusesIncompleteRowsLocally()
    {
        QFETCH(QString, reward);
        // A real listing is loaded first, so the model has its columns before its rows are
        // replaced.
        DemandHallPage page(m_world->context());
        page.search();
        QVERIFY(waitLoaded(page.loader()));
        // A platform row with a reward the client cannot pay out: set in the model as shown.
        auto *model = page.loader()->model();
        // One row in the model's column order. The third value is the reward under test, and the
        // others are fixed.
        QList<QStringList> rows{
            {QStringLiteral("[未对接]"), QStringLiteral("[1001]微信"), reward, QStringLiteral("1"),
                QStringLiteral("1"), QString(), QString(), QStringLiteral("1"), QStringLiteral("0")}};
        model->setRows(rows);
        page.listView()->table()->selectRow(0);
        // Cleared after the listing, so only a dock request could be recorded.
        m_world->platform().journal().clear();
        page.dockSelected();
        // The page refuses before sending: it prompts "数据不全" and records no dock body.
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("数据不全"));
        QCOMPARE(bodies("/api/sh/ksxuqius").size(), 0);
    }

    // The row actions must do nothing without a selection, and the not-doing action must post once
    // even when triggered twice before its reply.
    void hallGuards()
    {
        DemandHallPage page(m_world->context());
        page.search();
        QVERIFY(waitLoaded(page.loader()));
        m_world->platform().journal().clear();
        // No row: the row items send nothing.
        page.listView()->table()->clearSelection();
        page.dockSelected();
        page.leaveSelected();
        page.notDoingSelected();
        QCOMPARE(m_world->platform().journal().size(), 0);
        QCOMPARE(prompts().count(QStringLiteral("information")), 0);

        // A double click on "设置不做" posts once.
        const int row = rowWith(page.loader()->model(), QStringLiteral("酬劳"), QStringLiteral("3.00"));
        QVERIFY(row >= 0);
        page.listView()->table()->selectRow(row);
        QSignalSpy answered(&page, &DemandHallPage::actionAnswered);
        QAction *notDoing = page.rowMenu()->findChild<QAction *>(QStringLiteral("设置不做(对接专用)"));
        // The action is triggered twice before the reply can arrive; the test expects exactly one
        // recorded body.
        notDoing->trigger();
        notDoing->trigger();
        QVERIFY(answered.wait());
        const QList<QByteArray> sent = bodies("/api/sh/project");
        QCOMPARE(sent.size(), 1);
        // z is sent as the fixed 111 and id from the row, in the order token, z, id, sign.
        QVERIFY(sent[0].contains("&z=111&id="));
        QCOMPARE(names(sent[0]), QStringLiteral("token,z,id,sign"));
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("不做成功"));
    }

    void hallNewestSearchWins()
    {
        DemandHallPage page(m_world->context());
        auto *search = page.findChild<QLineEdit *>(QStringLiteral("缺卡列表搜索"));
        // The first search is superseded by the second before its reply is read.
        search->setText(QStringLiteral("全部"));
        page.search();
        search->setText(QStringLiteral("Telegram"));
        page.search();
        QVERIFY(waitLoaded(page.loader()));
        const PagedModel *model = page.loader()->model();
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(model->text(0, QStringLiteral("项目")).contains(QStringLiteral("Telegram")));
    }

    void secretsIssuedListedRedeemedCopied()
    {
        CardSecretPage page(m_world->context());
        // The form starts at prefix Tarvo, 18 characters and amount 5. The issue request below
        // sends these as qz, digit and jiage.
        QCOMPARE(
            page.findChild<QLineEdit *>(QStringLiteral("编辑框卡密前缀"))->text(), QStringLiteral("Tarvo"));
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("编辑框卡密位数"))->text(), QStringLiteral("18"));
        QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("组合框卡密金额"))->currentText(),
            QStringLiteral("5"));
        // What the merchant had before.
        page.listVouchers(false);
        QVERIFY(waitLoaded(page.loader()));
        QStringList before;
        for (int row = 0; row < page.loader()->model()->rowCount(); ++row)
            before.append(page.loader()->model()->text(row, QStringLiteral("卡密")));
        page.findChild<QLineEdit *>(QStringLiteral("编辑框卡密数量"))->setText(QStringLiteral("3"));
        m_world->platform().journal().clear();
        QSignalSpy answered(&page, &CardSecretPage::actionAnswered);
        auto *issue = page.findChild<QPushButton *>(QStringLiteral("生成卡密"));
        issue->click();
        issue->click(); // disabled until the reply: posts once
        QVERIFY(answered.wait());
        // The success text counts the secrets made, 3 here, matching the number box.
        QVERIFY2(prompts().last(QStringLiteral("information")).startsWith(QStringLiteral("生成成功3张")),
            qPrintable(prompts().last(QStringLiteral("information"))));
        const QList<QByteArray> issued = bodies("/api/sh/shanghu_km_sc");
        QCOMPARE(issued.size(), 1);
        QCOMPARE(names(issued[0]), QStringLiteral("token,digit,number,jiage,qz,sign"));
        // digit comes from the length box, number from the count box, jiage from the amount combo
        // and qz from the prefix box.
        QVERIFY(issued[0].contains("&digit=18&number=3&jiage=5&qz=Tarvo&sign="));

        // "生成卡密1" lists the unused secrets (zt=0); "生成卡密2" later lists the used ones (zt=1).
        page.findChild<QPushButton *>(QStringLiteral("生成卡密1"))->click();
        QVERIFY(waitLoaded(page.loader()));
        const QList<QByteArray> listed = bodies("/api/sh/shanghu_km_lb");
        QVERIFY(listed.last().contains("&zt=0&sign="));
        const PagedModel *model = page.loader()->model();
        // Worked count: with b codes listed before, the unused list now holds b + 3. After one is
        // redeemed, it drops to b + 2.
        const int unused = int(before.size()) + 3;
        QCOMPARE(model->rowCount(), unused);
        QStringList fresh;
        for (int row = 0; row < model->rowCount(); ++row) {
            QCOMPARE(model->text(row, QStringLiteral("状态")), QStringLiteral("未使用"));
            QCOMPARE(model->text(row, QStringLiteral("拥有用户名")), QStringLiteral("shop"));
            // The 序号 column stays empty for every listed row.
            QCOMPARE(model->text(row, QStringLiteral("序号")), QString());
            const QString code = model->text(row, QStringLiteral("卡密"));
            if (!before.contains(code))
                fresh.append(code);
        }
        QCOMPARE(fresh.size(), 3);
        for (const QString &code : fresh) {
            QVERIFY(code.startsWith(QStringLiteral("Tarvo")));
            // 18 characters including the 5-letter prefix leave 13 generated ones.
            QCOMPARE(code.size(), 18);
        }
        const QString redeemed = fresh.first();

        // Copy: only the unused rows, code--value--state.
        page.listView()->table()->selectRow(0);
        page.copyUnused();
        const QString copied = prompts().last(QStringLiteral("clipboard"));
        QCOMPARE(copied.count(QStringLiteral("\r\n")), unused);
        // Each line is code--amount--state. The amount reads 5.00 although jiage was sent as 5.
        QVERIFY(copied.contains(redeemed + QStringLiteral("--5.00--未使用\r\n")));
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("复制完成"));

        // A buyer redeems one; it is then listed as used.
        const ApiClient buyer = loginAs(QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(ReplyEnvelope::succeeded(
            postAs(buyer, QStringLiteral("/api/user/km_pay"), {{QStringLiteral("kami"), redeemed}}, true)));
        page.findChild<QPushButton *>(QStringLiteral("生成卡密2"))->click();
        QVERIFY(waitLoaded(page.loader()));
        // The used listing sends zt=1.
        QVERIFY(bodies("/api/sh/shanghu_km_lb").last().contains("&zt=1&sign="));
        const int used = rowWith(model, QStringLiteral("卡密"), redeemed);
        QVERIFY(used >= 0);
        QCOMPARE(model->text(used, QStringLiteral("状态")), QStringLiteral("已使用"));
        QCOMPARE(model->text(used, QStringLiteral("使用人")), QStringLiteral("demo"));
        // Redeeming fills the user and time columns of the used row.
        QVERIFY(!model->text(used, QStringLiteral("使用时间")).isEmpty());
        // The used list copies nothing, and says so.
        const int clipboards = prompts().count(QStringLiteral("clipboard"));
        page.copyUnused();
        QCOMPARE(prompts().count(QStringLiteral("clipboard")), clipboards);
        QCOMPARE(prompts().last(QStringLiteral("information")), CardSecretPage::kNothingToCopyText);

        page.findChild<QPushButton *>(QStringLiteral("生成卡密1"))->click();
        QVERIFY(waitLoaded(page.loader()));
        // The redeemed secret leaves the unused list, so it now holds one row fewer.
        QCOMPARE(model->rowCount(), unused - 1);
        QCOMPARE(rowWith(model, QStringLiteral("卡密"), redeemed), -1);
    }

    void copyOnMixedListTakesUnusedOnly()
    {
        // Rows are set straight into the model in platform form, with the fifth value being the
        // state code. Only B2, at "0", is unused, so the copy gives one line with its stored
        // amount and the state shown by name.
        CardSecretPage page(m_world->context());
        // The model keeps the platform's state ("1" used); the list shows it by name.
        page.loader()->model()->setRows({{QString(), QStringLiteral("shop"), QStringLiteral("A1"),
                                             QStringLiteral("5.00"), QStringLiteral("1"), {}, {}},
            {QString(), QStringLiteral("shop"), QStringLiteral("B2"), QStringLiteral("10.00"),
                QStringLiteral("0"), {}, {}}});
        page.copyUnused();
        QCOMPARE(prompts().last(QStringLiteral("clipboard")), QStringLiteral("B2--10.00--未使用\r\n"));
    }

    // Amounts the page accepts (a whole or a decimal number above zero) and refuses (words, empty,
    // zero) before any request.
    void salesLink_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("sent");
        QTest::newRow("good") << QStringLiteral("10") << true;
        QTest::newRow("decimal") << QStringLiteral("9.5") << true;
        QTest::newRow("words") << QStringLiteral("十元") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("zero") << QStringLiteral("0") << false;
    }
    void salesLink()
    {
        QFETCH(QString, amount);
        QFETCH(bool, sent);
        // Its Base64 has a "+" and one "=".
        const QString link = QStringLiteral("https://shop.example/k?q=>>>x");
        CardSecretPage page(m_world->context());
        page.findChild<QLineEdit *>(QStringLiteral("编辑框链接提交审核"))->setText(link);
        page.findChild<QLineEdit *>(QStringLiteral("编辑框提交卡密金额"))->setText(amount);
        m_world->platform().journal().clear();
        QSignalSpy answered(&page, &CardSecretPage::actionAnswered);
        // "按钮3" submits the link. A refused amount still emits actionAnswered once, synchronously,
        // since no wait() precedes the count check.
        page.findChild<QPushButton *>(QStringLiteral("按钮3"))->click();
        if (!sent) {
            QCOMPARE(answered.size(), 1);
            QCOMPARE(prompts().last(QStringLiteral("information")), CardSecretPage::kBadAmountText);
            QCOMPARE(m_world->platform().journal().size(), 0);
            return;
        }
        // Only accepted amounts reach the platform; the signal then comes with its reply.
        QVERIFY(answered.wait());
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("提交成功，审核通过后展示"));
        const QList<QByteArray> posted = bodies("/api/sh/shanghu_lj_tj");
        QCOMPARE(names(posted[0]), QStringLiteral("token,url,jg,sign"));
        // The url field holds the link in Base64, with its "+" and "=" percent-encoded as %2B and
        // %3D, so the platform can decode it unchanged.
        QVERIFY(posted[0].contains("&url=aHR0cHM6Ly9zaG9wLmV4YW1wbGUvaz9xPT4%2BPng%3D&jg="));
        // The platform stored the link as typed.
        const ApiClient buyer = loginAs(QStringLiteral("demo"), QStringLiteral("demo123"));
        // Reads the link list as the buyer. The newest link is expected last and equal to the
        // typed text, which proves the encoding round-trips.
        const JsonDoc links = postAs(buyer, QStringLiteral("/api/user/pay_url"), {}, true);
        const int n = links.countAt(QStringLiteral("data"));
        QCOMPARE(
            links.textAt(QStringLiteral("data[") + QString::number(n - 1) + QStringLiteral("].url")), link);
        // The boxes keep their texts.
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("编辑框链接提交审核"))->text(), link);
    }

    void intermediaryCreatesAndJoins()
    {
        // WA_DeleteOnClose is switched off so that the unique_ptr stays the only owner; otherwise
        // a close could delete the window before the pointer does.
        auto *window = new IntermediaryWindow(m_world->context());
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        std::unique_ptr<IntermediaryWindow> owner(window);
        QCOMPARE(window->loader()->model()->rowCount(), 0); // empty until searched
        m_world->platform().journal().clear();
        window->findChild<QPushButton *>(QStringLiteral("专属商户项目列表搜索按钮"))->click();
        QVERIFY(waitLoaded(window->loader()));
        const QList<QByteArray> listed = bodies("/api/sh/YQ_kzlb");
        // The intermediary listing uses the same body form as the hall: token, s, sign, page,
        // limit.
        QCOMPARE(names(listed[0]), QStringLiteral("token,s,sign,page,limit"));
        QVERIFY(listed[0].contains("&s=%E5%85%A8%E9%83%A8&sign="));
        const PagedModel *model = window->loader()->model();
        // The seeded channel 104-TBZSGH belongs to shop2 and is what the invitation below targets.
        const int row = rowWith(model, QStringLiteral("专属码"), QStringLiteral("104-TBZSGH"));
        QVERIFY(row >= 0);
        QCOMPARE(model->text(row, QStringLiteral("商户人")), QStringLiteral("shop2"));
        QCOMPARE(model->text(row, QStringLiteral("备注")), QStringLiteral("实卡"));

        // Cancel in the price box: nothing is sent.
        window->listView()->table()->selectRow(row);
        // The queued answer is a cancelled price box, so createInvitation must stop before
        // posting.
        prompts().inputNext(QString(), false);
        window->createInvitation();
        QCOMPARE(bodies("/api/sh/YQ_cj").size(), 0);

        // Create: the whole reply is shown; the invitation is then among the own channels.
        QSignalSpy answered(window, &IntermediaryWindow::actionAnswered);
        // Queues 0.95 as the price the box will return.
        prompts().inputNext(QStringLiteral("0.95"));
        window->createInvitation();
        QVERIFY(answered.wait());
        // The information prompt shows the raw JSON reply, hence the leading "{". It is parsed
        // below for the new code.
        const QString reply = prompts().last(QStringLiteral("information"));
        QVERIFY2(reply.startsWith(QStringLiteral("{")) && reply.contains(QStringLiteral("创建成功")),
            qPrintable(reply));
        const QList<QByteArray> created = bodies("/api/sh/YQ_cj");
        QCOMPARE(created.size(), 1);
        QCOMPARE(names(created[0]), QStringLiteral("token,duijiema,id,jg,yq,zs,sign"));
        // duijiema is the row's 专属码, id its 项目ID, jg the typed price, yq the logged-in merchant,
        // and zs the row's 商户人.
        QVERIFY(created[0].contains(QByteArray("&duijiema=104-TBZSGH&id="
            + model->text(row, QStringLiteral("项目ID")).toLatin1() + "&jg=0.95&yq=shop&zs=shop2&sign=")));
        JsonDoc replyDoc;
        QVERIFY(replyDoc.parse(reply));
        const QString invitationCode = replyDoc.textAt(QStringLiteral("data.duijiema"));
        // Searches the merchant's own channels by the new code through the page session's client.
        // The invitation must appear first, with the price 0.95.
        const JsonDoc own = postAs(
            sessionApi(), QStringLiteral("/api/sh/vqzslb"), {{QStringLiteral("s"), invitationCode}}, true);
        QCOMPARE(own.textAt(QStringLiteral("data[0]['zs_duijiema']")), invitationCode);
        QCOMPARE(own.textAt(QStringLiteral("data[0]['zs_jiage']")), QStringLiteral("0.95"));

        // Private join: "shop2" hands out a key of its channel; "shop" joins with it.
        const ApiClient shop2 = loginAs(QStringLiteral("shop2"), QStringLiteral("shop2123"));
        const JsonDoc keyReply = postAs(shop2, QStringLiteral("/api/sh/key_siren_yq"),
            {{QStringLiteral("duijiema"), QStringLiteral("104-TBZSGH")}}, true);
        const QString key = keyReply.textAt(QStringLiteral("key"));
        QVERIFY(!key.isEmpty());
        // Two answers are queued in the order the boxes appear: the key first, then the price.
        prompts().inputNext(key);
        prompts().inputNext(QStringLiteral("1.10"));
        window->joinPrivate();
        QVERIFY(answered.wait());
        QVERIFY2(prompts().last(QStringLiteral("information")).startsWith(QStringLiteral("创建成功")),
            qPrintable(prompts().last(QStringLiteral("information"))));
        const QList<QByteArray> joined = bodies("/api/sh/key_siren_jr");
        // The join sends the key exactly as shop2 received it, plus the price, and is signed.
        QCOMPARE(names(joined[0]), QStringLiteral("token,key,jg,sign"));
        QCOMPARE(PlatformWorld::field(joined[0], QStringLiteral("key")), key);

        // Cancelling the first box still shows the second, then "输入不完整"; nothing is sent.
        prompts().clear();
        // The first box is cancelled and the second answered. Both boxes are still shown, the page
        // replies "输入不完整", and the join count stays at the earlier single body.
        prompts().inputNext(QString(), false);
        prompts().inputNext(QStringLiteral("1"));
        window->joinPrivate();
        QCOMPARE(prompts().count(QStringLiteral("input")), 2);
        QCOMPARE(prompts().last(QStringLiteral("information")), QStringLiteral("输入不完整"));
        QCOMPARE(bodies("/api/sh/key_siren_jr").size(), 1);
    }

    void intermediaryPagingHintsInItsOwnWindow()
    {
        IntermediaryWindow window(m_world->context());
        window.search();
        QVERIFY(waitLoaded(window.loader()));
        // A single page reads 1/1, so "下一页" has nowhere to go and answers with a balloon.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("专属明细页数"))->text(), QStringLiteral("1/1"));
        window.findChild<QPushButton *>(QStringLiteral("专属列表下一页"))->click();
        QCOMPARE(prompts().last(QStringLiteral("balloon")), QStringLiteral("到底了亲"));
    }
    // What each list does with a reply that is not the usual success: the hall shows "msg",
    // the intermediary window "没有数据" (both count only the number 0), and the card secrets
    // list shows whatever "data" holds, whatever the code, and nothing without a reply.
    void listFailureBranches_data()
    {
        // Selects which of the three pages the row exercises.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QByteArray>("canned"); // a reply body, or empty for `fault`
        QTest::addColumn<int>("fault");
        // -1 asks for the same row count as the first, full load.
        QTest::addColumn<int>("rows"); // -1: as many as the normal reply lists
        QTest::addColumn<QStringList>("shown");
        // The refusals carry code 1. One of them still holds a data row, to show that the secrets
        // list keeps whatever data holds.
        const QByteArray refusal = R"({"code":1,"msg":"没有权限"})";
        const QByteArray refusalWithRows
            = R"({"code":1,"msg":"没有权限","data":[{"kami":"K1","money":"5.00","zt":"0"}]})";
        const QByteArray emptyList = R"({"code":0,"msg":"没有数据","data":[]})";
        const int none = -1;
        // Fault kinds travel through the data table as int and are cast back when armed.
        const int close = int(sim::FaultKind::Close);
        const int codeString = int(sim::FaultKind::CodeAsString);
        const QStringList network{QStringLiteral("大概是网络波动，请重试！")};
        const QStringList noData{QStringLiteral("没有数据")};
        QTest::newRow("hall refused")
            << "hall" << refusal << none << 0 << QStringList{QStringLiteral("没有权限")};
        // With the code sent as text, the hall does not count the reply as success: it empties the
        // list and shows the reply's own msg.
        QTest::newRow("hall code as text")
            << "hall" << QByteArray() << codeString << 0 << QStringList{QStringLiteral("获取成功")};
        // A closed connection gives the hall's network retry message.
        QTest::newRow("hall no reply") << "hall" << QByteArray() << close << 0 << network;
        // A code-0 reply with no data empties the hall without any prompt.
        QTest::newRow("hall empty") << "hall" << emptyList << none << 0 << QStringList{};
        // The intermediary window shows "没有数据" for every failure, whatever the reply says.
        QTest::newRow("intermediary refused") << "intermediary" << refusal << none << 0 << noData;
        QTest::newRow("intermediary code as text")
            << "intermediary" << QByteArray() << codeString << 0 << noData;
        QTest::newRow("intermediary no reply") << "intermediary" << QByteArray() << close << 0 << noData;
        // The secrets list shows the row from data despite the refusal code, and prompts nothing.
        QTest::newRow("secrets refused with rows")
            << "secrets" << refusalWithRows << none << 1 << QStringList{};
        QTest::newRow("secrets refused") << "secrets" << refusal << none << 0 << QStringList{};
        // For the secrets list, a code sent as text still yields all the rows of the normal reply.
        QTest::newRow("secrets code as text")
            << "secrets" << QByteArray() << codeString << -1 << QStringList{};
        QTest::newRow("secrets no reply") << "secrets" << QByteArray() << close << 0 << QStringList{};
    }
    void listFailureBranches()
    {
        QFETCH(QString, list);
        QFETCH(QByteArray, canned);
        QFETCH(int, fault);
        QFETCH(int, rows);
        QFETCH(QStringList, shown);
        // Each kind is held through a QWidget owner and a loader pointer, so the steps below are
        // shared; load repeats that page's listing call.
        std::unique_ptr<QWidget> page;
        PagedLoader *loader = nullptr;
        std::function<void()> load;
        QByteArray path;
        if (list == QLatin1String("hall")) {
            auto *hall = new DemandHallPage(m_world->context());
            page.reset(hall);
            loader = hall->loader();
            load = [hall] { hall->search(); };
            path = "/api/sh/xuqiuc";
        } else if (list == QLatin1String("intermediary")) {
            auto *window = new IntermediaryWindow(m_world->context());
            // Switched off for the same reason as in intermediaryCreatesAndJoins: the unique_ptr
            // is the only owner.
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            page.reset(window);
            loader = window->loader();
            load = [window] { window->search(); };
            path = "/api/sh/YQ_kzlb";
        } else {
            auto *secrets = new CardSecretPage(m_world->context());
            page.reset(secrets);
            loader = secrets->loader();
            load = [secrets] { secrets->listVouchers(false); };
            path = "/api/sh/shanghu_km_lb";
        }
        // A full list first, so that a failure is seen to empty it.
        load();
        QVERIFY(waitLoaded(loader));
        // full must be above zero; otherwise a failure that empties the list could not be told
        // from an empty start.
        const int full = loader->model()->rowCount();
        QVERIFY(full > 0);
        // Exactly one of the two is armed per row: a canned body for the next reply on the path,
        // or a fault, chosen by whether canned is empty.
        if (!canned.isEmpty())
            m_world->platform().control().setNextReply(path, sim::SimReply::json(canned));
        else
            m_world->platform().control().setFault(path, sim::SimFault{sim::FaultKind(fault), 0, 1});
        load();
        QVERIFY(waitLoaded(loader));
        // rows below zero means the failure must leave the full count untouched.
        QCOMPARE(loader->model()->rowCount(), rows < 0 ? full : rows);
        // The whole list of information prompts must match, so an empty expected list means no
        // prompt at all.
        QCOMPARE(prompts().texts(QStringLiteral("information")), shown);
        // Only the refused-with-rows case checks content: its single row is K1 from the canned
        // data.
        if (list == QLatin1String("secrets") && rows == 1)
            QCOMPARE(loader->model()->text(0, QStringLiteral("卡密")), QStringLiteral("K1"));
    }

    // The card secrets list's menu opens on an empty list too; copying when no unused secret
    // is listed says so and leaves the clipboard alone.
    void secretsMenuAndNothingToCopy()
    {
        CardSecretPage page(m_world->context());
        // Shown so that the context menu can open and report itself visible.
        page.show();
        QCOMPARE(page.loader()->model()->rowCount(), 0);
        QTableView *table = page.listView()->table();
        QSignalSpy refused(page.listView(), &PagedListView::menuRefused);
        // Emits the table's context-menu signal directly instead of a right click. The menu must
        // open on zero rows, and menuRefused must stay silent.
        emit table->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(page.rowMenu()->isVisible());
        page.rowMenu()->hide();
        QCOMPARE(refused.size(), 0);

        // The menu's copy action goes the same way as copyUnused: one "nothing to copy" prompt and
        // no clipboard write.
        page.rowMenu()->findChild<QAction *>(QStringLiteral("复制未使用卡密"))->trigger();
        QCOMPARE(
            prompts().texts(QStringLiteral("information")), QStringList{CardSecretPage::kNothingToCopyText});
        QCOMPARE(prompts().count(QStringLiteral("clipboard")), 0);
    }

    // "生成卡密" shows the loading window until the platform answers.
    void issueShowsLoadingWindow()
    {
        CardSecretPage page(m_world->context());
        page.show();
        QVERIFY(!page.loadingWindow()->isVisible());
        // Delays the next issue reply, so the loading window can be seen while the request is
        // open.
        m_world->platform().control().setFault(
            "/api/sh/shanghu_km_sc", sim::SimFault{sim::FaultKind::Delay, 300, 1});
        page.findChild<QLineEdit *>(QStringLiteral("编辑框卡密数量"))->setText(QStringLiteral("1"));
        QSignalSpy answered(&page, &CardSecretPage::actionAnswered);
        page.findChild<QPushButton *>(QStringLiteral("生成卡密"))->click();
        // Checked right after the click, before any event loop runs, so the window is shown at
        // once.
        QVERIFY(page.loadingWindow()->isVisible());
        QCOMPARE(page.loadingWindow()->findChild<QLabel *>(QStringLiteral("正在加载"))->text(),
            QStringLiteral("正在加载"));
        QVERIFY(answered.wait());
        // The answer hides the loading window again before its prompt is read.
        QVERIFY(!page.loadingWindow()->isVisible());
        QVERIFY(prompts().last(QStringLiteral("information")).startsWith(QStringLiteral("生成成功1张")));
    }

    void consoleMenusReachThePages()
    {
        MerchantConsoleOptions options;
        // The locator is given an empty list of process ids.
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{});
        auto *console = new MerchantConsole(m_world->context(), std::move(options));
        // DeleteOnClose is off, so the unique_ptr alone deletes the console.
        console->setAttribute(Qt::WA_DeleteOnClose, false);
        std::unique_ptr<MerchantConsole> owner(console);
        auto *tabs = console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        auto *hall = qobject_cast<DemandHallPage *>(console->page(MerchantConsole::Demands));
        QVERIFY(hall);
        QVERIFY(qobject_cast<CardSecretPage *>(console->page(MerchantConsole::CardSecrets)));
        QCOMPARE(tabs->tabText(MerchantConsole::Demands), QStringLiteral("缺卡需求"));
        QCOMPARE(tabs->tabText(MerchantConsole::CardSecrets), QStringLiteral("卡密转换"));
        m_world->platform().journal().clear();

        // The hidden "缺卡需求" only selects the tab.
        tabs->setCurrentIndex(0);
        console->intermediaryMenu()->findChild<QAction *>(QStringLiteral("缺卡需求"))->trigger();
        QCOMPARE(tabs->currentIndex(), int(MerchantConsole::Demands));
        QCOMPARE(bodies("/api/sh/xuqiuc").size(), 0);

        // "缺卡大厅" selects it and loads page 1.
        tabs->setCurrentIndex(0);
        console->menuBar()->findChild<QAction *>(QStringLiteral("缺卡大厅"))->trigger();
        QCOMPARE(tabs->currentIndex(), int(MerchantConsole::Demands));
        QVERIFY(waitLoaded(hall->loader()));
        QCOMPARE(bodies("/api/sh/xuqiuc").size(), 1);
        QVERIFY(hall->loader()->model()->rowCount() > 0);

        console->menuBar()->findChild<QAction *>(QStringLiteral("卡密转换"))->trigger();
        QCOMPARE(tabs->currentIndex(), int(MerchantConsole::CardSecrets));

        // "中介系统" and "专属邀请" show the one intermediary window.
        console->findChild<QPushButton *>(QStringLiteral("超级按钮_收短信8"))->click();
        auto *window = console->findChild<IntermediaryWindow *>();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        console->intermediaryMenu()->findChild<QAction *>(QStringLiteral("专属邀请"))->trigger();
        QCOMPARE(console->findChildren<IntermediaryWindow *>().size(), 1);
        // Closed, it is gone; the next one starts empty.
        window->close();
        QTRY_VERIFY(console->findChildren<IntermediaryWindow *>().isEmpty());
        console->findChild<QPushButton *>(QStringLiteral("超级按钮_收短信8"))->click();
        // A window opened again starts with an empty model, not the last one's rows.
        QCOMPARE(console->findChild<IntermediaryWindow *>()->loader()->model()->rowCount(), 0);
    }
    // Pictures of the pages with platform content, for a look under a real display; only
    // when VQ_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        // Runs only when the variable names a directory; otherwise the function is skipped, not
        // failed.
        const QString dir = qEnvironmentVariable("VQ_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VQ_SCREENSHOT_DIR not set");
        // Adds a demand so the hall has platform content to draw.
        postDemand(QStringLiteral("1001"), QStringLiteral("0.50"), QStringLiteral("急需"));
        MerchantConsoleOptions options;
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{});
        auto *console = new MerchantConsole(m_world->context(), std::move(options));
        console->setAttribute(Qt::WA_DeleteOnClose, false);
        std::unique_ptr<MerchantConsole> owner(console);
        console->menuBar()->findChild<QAction *>(QStringLiteral("缺卡大厅"))->trigger();
        auto *hall = qobject_cast<DemandHallPage *>(console->page(MerchantConsole::Demands));
        QVERIFY(waitLoaded(hall->loader()));
        // A selected row, an exposed window and a 200 ms wait let the picture show a painted,
        // highlighted list.
        hall->listView()->table()->selectRow(0);
        console->show();
        QVERIFY(QTest::qWaitForWindowExposed(console));
        QTest::qWait(200);
        QVERIFY(console->grab().save(dir + QStringLiteral("/tab5-demand-hall.png")));

        auto *secrets = qobject_cast<CardSecretPage *>(console->page(MerchantConsole::CardSecrets));
        console->menuBar()->findChild<QAction *>(QStringLiteral("卡密转换"))->trigger();
        secrets->findChild<QLineEdit *>(QStringLiteral("编辑框卡密数量"))->setText(QStringLiteral("2"));
        secrets->findChild<QLineEdit *>(QStringLiteral("编辑框链接提交审核"))
            ->setText(QStringLiteral("https://shop.example/k?q=>>>x"));
        secrets->findChild<QLineEdit *>(QStringLiteral("编辑框提交卡密金额"))->setText(QStringLiteral("10"));
        QSignalSpy answered(secrets, &CardSecretPage::actionAnswered);
        // Issues two secrets and then lists the unused ones, so the secrets page is drawn with
        // fresh rows.
        secrets->issue();
        QVERIFY(answered.wait());
        secrets->listVouchers(false);
        QVERIFY(waitLoaded(secrets->loader()));
        QTest::qWait(200);
        QVERIFY(console->grab().save(dir + QStringLiteral("/tab6-card-secrets.png")));

        // Opens the intermediary window and fills it by searching before grabbing it on its own.
        console->findChild<QPushButton *>(QStringLiteral("超级按钮_收短信8"))->click();
        auto *window = console->findChild<IntermediaryWindow *>();
        window->search();
        QVERIFY(waitLoaded(window->loader()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(200);
        QVERIFY(window->grab().save(dir + QStringLiteral("/intermediary-window.png")));
    }
};

// Creates the application object and runs each private slot in declaration order, calling init
// before and cleanup after each one.
QTEST_MAIN(TestCardTradePages)
#include "tst_cardtradepages.moc"
