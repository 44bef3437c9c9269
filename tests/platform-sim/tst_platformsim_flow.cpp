// The buyer/merchant round trip over HTTP against the emulator, and the order rules around it.
#include "SimServer.h"
#include "SimStore.h"
#include "SimTestClient.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <thread>

using namespace vq::sim;
using namespace vq::sim::test;

namespace {

// Walks a dotted path through the reply's JSON, so "data.token" reads json["data"]["token"]. A
// missing step becomes an empty object, and the result is an empty string. Numbers are turned into
// text, so 86 reads as "86", and tests can compare numeric and string fields alike.
QString field(const HttpReply &reply, const char *path)
{
    QJsonValue value = reply.json();
    // Each part of the path goes one level deeper. A part that lands on a non-object turns every
    // later step into undefined.
    for (const QString &part : QString::fromLatin1(path).split(u'.'))
        value = value.toObject().value(part);
    // Values that are neither numbers nor strings, such as arrays or booleans, fall through to
    // toString() and come back empty.
    if (value.isDouble())
        return QString::number(value.toDouble());
    return value.toString();
}

double money(const QString &text)
{
    return text.toDouble();
}

} // namespace

// QTest runs these slots in the order they are declared, against one simulator that all of them
// share. Numbers uploaded, taken, released or taken offline in one slot are still in that state
// for the later slots.
class TestPlatformSimFlow final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void roundTrip();
    void storeReusesItsStatements();
    void releaseAndBlacklist();
    void noNumberFree();
    void smsWithoutOrderIsRefused();
    void offlineNumbersAreNotHandedOut();
    void concurrentTakesGetDistinctNumbers();
    void largeUploadIsAccepted();

private:
    Fields withToken(const QString &token, const Fields &fields) const;
    HttpReply buyer(const QByteArray &path, const Fields &fields);
    HttpReply merchant(const QByteArray &path, const Fields &fields);
    HttpReply takeNumber(const QString &projectId, const QString &prefix);
    QString projectIdOf(const QString &name);

    // Owns the simulator for the whole run. It is started in initTestCase() and stopped in
    // cleanupTestCase().
    std::unique_ptr<SimServer> m_sim;
    std::unique_ptr<SimTestClient> m_client;
    // Set by the logins in initTestCase() and replaced by roundTrip() with the tokens from its own
    // HTTP logins.
    QString m_buyerToken;
    QString m_merchantToken;
};

void TestPlatformSimFlow::initTestCase()
{
    // The tests rely on the seeded demo data: the demo and shop logins and the projects that
    // projectIdOf() looks up by name.
    SimOptions options;
    options.seedDemo = true;
    m_sim = std::make_unique<SimServer>(options);
    QString error;
    // If start fails, QVERIFY2 prints the error and stops initTestCase, and QTest then runs none
    // of the test functions.
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    QVERIFY(m_sim->port() != 0);
    // The client is built only after a non-zero port has been checked, because every request goes
    // to that port.
    m_client = std::make_unique<SimTestClient>(m_sim->port());
    // roundTrip() logs in again over HTTP; these make the other tests runnable alone.
    m_buyerToken = m_client->login(QStringLiteral("demo"), QStringLiteral("demo123"));
    m_merchantToken = m_client->login(QStringLiteral("shop"), QStringLiteral("shop123"));
}

void TestPlatformSimFlow::cleanupTestCase()
{
    // The client is dropped before the server is stopped.
    m_client.reset();
    m_sim->stop();
}

// Builds a signed form: the token first, then the caller's fields in order, then a sign derived
// from the token. For example, {{"id","7"}} becomes token, id, sign.
Fields TestPlatformSimFlow::withToken(const QString &token, const Fields &fields) const
{
    Fields all{{QStringLiteral("token"), token}};
    all += fields;
    all.append({QStringLiteral("sign"), SimTestClient::signOf(token)});
    return all;
}

HttpReply TestPlatformSimFlow::buyer(const QByteArray &path, const Fields &fields)
{
    // Every buyer request carries the current m_buyerToken, so it uses whichever session
    // roundTrip() or initTestCase() set last.
    return m_client->postForm(path, withToken(m_buyerToken, fields));
}

HttpReply TestPlatformSimFlow::merchant(const QByteArray &path, const Fields &fields)
{
    return m_client->postForm(path, withToken(m_merchantToken, fields));
}

HttpReply TestPlatformSimFlow::takeNumber(const QString &projectId, const QString &prefix)
{
    // Region, yys and kaxing are sent empty. The iphone field carries either a prefix such as
    // "1991" or a full number, as releaseAndBlacklist() does.
    return buyer("/api/user/quhao",
        {{QStringLiteral("region"), QString()}, {QStringLiteral("yys"), QString()},
            {QStringLiteral("xiangmu"), projectId}, {QStringLiteral("iphone"), prefix},
            {QStringLiteral("kaxing"), QString()}});
}

QString TestPlatformSimFlow::projectIdOf(const QString &name)
{
    // Only the first page of 20 search results is read. A project listed past it would not be
    // found.
    const HttpReply reply = buyer("/api/user/itemlist",
        {{QStringLiteral("s"), name}, {QStringLiteral("page"), QStringLiteral("1")},
            {QStringLiteral("limit"), QStringLiteral("20")}});
    const QJsonArray data = reply.json().value(QStringLiteral("data")).toArray();
    for (const QJsonValue &item : data) {
        // Only an exact entry_name match counts. toVariant() turns an id sent as either a number
        // or a string into text; an empty string means no match.
        if (item[QStringLiteral("entry_name")].toString() == name)
            return item[QStringLiteral("id")].toVariant().toString();
    }
    return {};
}

// Statements are prepared once and kept: a kept one must come back clean after a failure, a
// rollback, many runs with other parameters and a reopened store.
void TestPlatformSimFlow::storeReusesItsStatements()
{
    SimStore store;
    // ":memory:" gives a fresh database each time it is opened.
    QVERIFY(store.open(QStringLiteral(":memory:")));
    const char *insert = "INSERT INTO settings (key, value) VALUES (?, ?)";
    const char *read = "SELECT value FROM settings WHERE key = ?";
    // This first "a" row commits and stays for the rest of the test.
    store.transaction([&] { store.exec(insert, {QStringLiteral("a"), QStringLiteral("1")}); });
    // The same insert fails on its key: the transaction rolls back, the statement stays usable.
    QVERIFY_THROWS_EXCEPTION(SqlError, store.transaction([&] {
        store.exec(insert, {QStringLiteral("b"), QStringLiteral("2")});
        // The duplicate key "a" throws inside the transaction, so the "b" row inserted just before
        // it is rolled back as well. The next check confirms this.
        store.exec(insert, {QStringLiteral("a"), QStringLiteral("again")});
    }));
    // scalar() returning an invalid QVariant is how a missing row shows up here.
    QVERIFY(!store.transaction([&] { return store.scalar(read, {QStringLiteral("b")}); }).isValid());
    store.transaction([&] { store.exec(insert, {QStringLiteral("c"), QStringLiteral("3")}); });
    // One parameter too many fails at binding; the statement is given back all the same.
    QVERIFY_THROWS_EXCEPTION(SqlError,
        store.transaction([&] { return store.scalar(read, {QStringLiteral("a"), QStringLiteral("b")}); }));
    // Both rows read back after the failed bind, so the statement that failed is still usable.
    QCOMPARE(store.transaction([&] { return store.scalar(read, {QStringLiteral("a")}); }).toString(), u"1");
    QCOMPARE(store.transaction([&] { return store.scalar(read, {QStringLiteral("c")}); }).toString(), u"3");
    // Rows of one query feeding another, run again and again.
    const QList<SqlRow> nested = store.transaction([&] {
        QList<SqlRow> rows;
        for (const SqlRow &row : store.query("SELECT key FROM settings WHERE key IN ('a', 'c') ORDER BY key"))
            rows.append(store.query(read, {row.value(QStringLiteral("key"))}));
        return rows;
    });
    QCOMPARE(nested.size(), 2);
    QCOMPARE(nested.at(1).value(QStringLiteral("value")).toString(), u"3");
    store.close();
    // Reopening ":memory:" gives a new empty database, so the "a" committed earlier is gone.
    QVERIFY(store.open(QStringLiteral(":memory:")));
    QVERIFY(!store.transaction([&] { return store.scalar(read, {QStringLiteral("a")}); }).isValid());
}

void TestPlatformSimFlow::roundTrip()
{
    // The merchant logs in: its reply is the refusal text but carries the session.
    const HttpReply merchantLogin = m_client->postForm("/api/user/API_user_Login",
        {{QStringLiteral("username"), QStringLiteral("shop")},
            {QStringLiteral("password"), QStringLiteral("shop123")}});
    QCOMPARE(merchantLogin.msg(), QStringLiteral("商户禁止登录"));
    m_merchantToken = field(merchantLogin, "data.token");
    // The merchant session token is still issued despite the refusal message, and it is 32
    // characters long.
    QCOMPARE(m_merchantToken.size(), 32);
    QCOMPARE(field(merchantLogin, "data.diqu"), QStringLiteral("86"));
    const double merchantBefore = money(field(merchantLogin, "data.money"));

    // It uploads its numbers: the list becomes its online set.
    const HttpReply upload = m_client->postForm("/api/sh/API_Merchant_number",
        {{QStringLiteral("country"), QStringLiteral("+86")}, {QStringLiteral("token"), m_merchantToken},
            {QStringLiteral("sign"), SimTestClient::signOf(m_merchantToken)},
            {QStringLiteral("iphone"), QStringLiteral("19912340001,19912340002,")}});
    // The list ends in a comma, yet the count below is 2, so the empty last entry is not stored as
    // a number.
    QVERIFY2(upload.ok(), upload.body.constData());
    QVERIFY(!field(upload, "data.shijian").isEmpty());
    QCOMPARE(field(upload, "data.guishudi"), QStringLiteral("+86"));
    const HttpReply count = merchant("/api/sh/pc_ka_sl", {{QStringLiteral("name"), QStringLiteral("shop")}});
    QVERIFY(count.ok());
    QCOMPARE(count.json().value(QStringLiteral("sl")).toInt(), 2);

    // The buyer logs in and takes one of them.
    const HttpReply buyerLogin = m_client->postForm("/api/user/API_user_Login",
        {{QStringLiteral("username"), QStringLiteral("demo")},
            {QStringLiteral("password"), QStringLiteral("demo123")}});
    QCOMPARE(buyerLogin.msg(), QStringLiteral("登录成功"));
    m_buyerToken = field(buyerLogin, "data.token");
    // The balance endpoint returns the amount in its msg text, not in a data field.
    const double buyerBefore = money(buyer("/api/user/balance", {}).msg());

    const QString qq = projectIdOf(QStringLiteral("QQ"));
    QVERIFY(!qq.isEmpty());
    // The prefix "1991" matches both uploaded numbers. The check below only requires one of them.
    const HttpReply taken = takeNumber(qq, QStringLiteral("1991"));
    QVERIFY2(taken.ok(), taken.body.constData());
    const QString phone = field(taken, "data.iphone");
    const QString orderId = field(taken, "data.id");
    QVERIFY(phone.startsWith(QLatin1String("19912340")));
    QCOMPARE(field(taken, "data.type"), QStringLiteral("普通"));
    // data.koufei is what the buyer is charged. The balance check below subtracts it.
    const double price = money(field(taken, "data.koufei"));
    QVERIFY(price > 0);

    const Fields order{{QStringLiteral("id"), orderId}, {QStringLiteral("iphone"), phone}};
    const HttpReply waiting = buyer("/api/user/quma", order);
    // Before any SMS has arrived, polling the order is not ok.
    QVERIFY(!waiting.ok());

    // The merchant uploads the SMS; the buyer's poll returns the code.
    const QString sms = QStringLiteral("【QQ】验证码 482913，5分钟内有效 & 请勿泄露");
    const HttpReply uploaded = m_client->postForm("/api/sh/API_SMS_upload",
        {{QStringLiteral("iphone"), phone}, {QStringLiteral("content"), sms},
            {QStringLiteral("token"), m_merchantToken},
            {QStringLiteral("sign"), SimTestClient::signOf(m_merchantToken)}});
    QVERIFY2(uploaded.ok(), uploaded.body.constData());

    const HttpReply code = buyer("/api/user/quma", order);
    QVERIFY(code.ok());
    // The code is read from the top-level yanzhengma field, not from under data.
    QCOMPARE(field(code, "yanzhengma"), QStringLiteral("482913"));
    QCOMPARE(field(code, "duanxin"), sms);

    // Balances moved: the buyer paid the price, the merchant earned its share.
    const double buyerAfter = money(buyer("/api/user/balance", {}).msg());
    // QCOMPARE on doubles is fuzzy, so small rounding in the balance text does not fail this
    // check.
    QCOMPARE(buyerAfter, buyerBefore - price);
    const double merchantAfter = money(merchant("/api/user/balance", {}).msg());
    QVERIFY(merchantAfter > merchantBefore);
    // The merchant's gain must be positive but no more than what the buyer paid.
    QVERIFY(merchantAfter - merchantBefore <= price);

    // The order shows up in both record lists with state "2" (code received).
    const HttpReply records = buyer("/api/user/record",
        {{QStringLiteral("chenggong"), QStringLiteral("1")}, {QStringLiteral("shifang"), QString()},
            {QStringLiteral("lahei"), QString()}, {QStringLiteral("name"), QStringLiteral("demo")},
            {QStringLiteral("id"), QString()}, {QStringLiteral("iphone"), phone}});
    QVERIFY(records.ok());
    QCOMPARE(records.json().value(QStringLiteral("data")).toArray().first()[QStringLiteral("zt")].toString(),
        QStringLiteral("2"));
}

void TestPlatformSimFlow::releaseAndBlacklist()
{
    // This needs a buyer token, which comes from initTestCase() when this slot runs alone.
    QVERIFY(!m_buyerToken.isEmpty());
    const QString douyin = projectIdOf(QStringLiteral("抖音"));
    const HttpReply first = takeNumber(douyin, QStringLiteral("1890022"));
    QVERIFY(first.ok());
    const Fields order1{{QStringLiteral("id"), field(first, "data.id")},
        {QStringLiteral("iphone"), field(first, "data.iphone")}};
    // Releasing once succeeds. Releasing the same order again is refused with a non-empty message.
    QVERIFY(buyer("/api/user/shifang", order1).ok());
    const HttpReply again = buyer("/api/user/shifang", order1);
    QVERIFY(!again.ok());
    QVERIFY(!again.msg().isEmpty());
    QCOMPARE(buyer("/api/user/quma", order1).msg(), QStringLiteral("号码已释放"));

    // A blacklisted number is never offered to this buyer for the project again.
    const HttpReply second = takeNumber(douyin, field(first, "data.iphone"));
    QVERIFY2(second.ok(), second.body.constData());
    const Fields order2{{QStringLiteral("id"), field(second, "data.id")},
        {QStringLiteral("iphone"), field(second, "data.iphone")}};
    QVERIFY(buyer("/api/user/lahei", order2).ok());
    // Once order2 is blacklisted, asking for that number again on this project is refused.
    const HttpReply third = takeNumber(douyin, field(first, "data.iphone"));
    QCOMPARE(third.msg(), QStringLiteral("请求失败"));
}

void TestPlatformSimFlow::noNumberFree()
{
    // The prefix "1777" matches no free number for this project, which gives the generic refusal.
    const HttpReply reply = takeNumber(projectIdOf(QStringLiteral("微信")), QStringLiteral("1777"));
    QVERIFY(!reply.ok());
    QCOMPARE(reply.msg(), QStringLiteral("请求失败"));
    // The id "999999" is expected to match no project; the refusal only needs to carry some
    // message.
    const HttpReply unknownProject = takeNumber(QStringLiteral("999999"), QString());
    QVERIFY(!unknownProject.ok());
    QVERIFY(!unknownProject.msg().isEmpty());
}

void TestPlatformSimFlow::smsWithoutOrderIsRefused()
{
    // No order waits on 19912340002. If roundTrip() took this number, that order has already
    // received its code.
    const HttpReply reply = m_client->postForm("/api/sh/API_SMS_upload",
        {{QStringLiteral("iphone"), QStringLiteral("19912340002")},
            {QStringLiteral("content"), QStringLiteral("验证码 1234")},
            {QStringLiteral("token"), m_merchantToken},
            {QStringLiteral("sign"), SimTestClient::signOf(m_merchantToken)}});
    QVERIFY(!reply.ok());
    QVERIFY(!reply.msg().isEmpty());
    // In-process control delivers like the merchant would; no order waits either.
    QVERIFY(!m_sim->control().deliverSms(QStringLiteral("19912340002"), QStringLiteral("1234")).matched);
}

void TestPlatformSimFlow::offlineNumbersAreNotHandedOut()
{
    // Empty entries from the leading and doubled commas are skipped. Both numbers go offline, and
    // the shop's online count drops to 0.
    const HttpReply offline = merchant("/api/sh/API_Offline_number",
        {{QStringLiteral("iphone"), QStringLiteral(",19912340001,,19912340002")}});
    QVERIFY(offline.ok());
    QCOMPARE(merchant("/api/sh/pc_ka_sl", {{QStringLiteral("name"), QStringLiteral("shop")}})
                 .json()
                 .value(QStringLiteral("sl"))
                 .toInt(),
        0);
    QCOMPARE(takeNumber(projectIdOf(QStringLiteral("QQ")), QStringLiteral("1991")).msg(),
        QStringLiteral("请求失败"));

    // Control puts them back online.
    QCOMPARE(m_sim->control().putOnline(QStringLiteral("shop"), {QStringLiteral("19912340001")}), 1);
    QVERIFY(takeNumber(projectIdOf(QStringLiteral("QQ")), QStringLiteral("1991")).ok());
}

void TestPlatformSimFlow::concurrentTakesGetDistinctNumbers()
{
    // shop2 has five numbers online; ten buyers' requests race for them.
    const QString project = projectIdOf(QStringLiteral("美团"));
    // The form is built once and only read by the threads, so they share it without copying.
    const Fields fields = withToken(m_buyerToken,
        {{QStringLiteral("region"), QString()}, {QStringLiteral("yys"), QString()},
            {QStringLiteral("xiangmu"), project}, {QStringLiteral("iphone"), QStringLiteral("1890022")},
            {QStringLiteral("kaxing"), QString()}});
    const quint16 port = m_sim->port();
    QList<HttpReply> replies(10);
    std::vector<std::thread> threads;
    for (qsizetype i = 0; i < replies.size(); ++i)
        threads.emplace_back(
            [&, i] { replies[i] = SimTestClient(port).postForm("/api/user/quhao", fields); });
    // All threads are joined before any reply is read.
    for (std::thread &t : threads)
        t.join();

    QSet<QString> phones;
    int refused = 0;
    // A set is used, so one number handed out twice would leave fewer than 5 entries. Any reply
    // that is neither a success nor the refusal counts toward neither total, so one of the two
    // checks fails.
    for (const HttpReply &reply : std::as_const(replies)) {
        if (reply.ok())
            phones.insert(field(reply, "data.iphone"));
        else if (reply.msg() == QStringLiteral("请求失败"))
            ++refused;
    }
    QCOMPARE(phones.size(), 5);
    QCOMPARE(refused, 5);
}

void TestPlatformSimFlow::largeUploadIsAccepted()
{
    // A modem pool's full list is far longer than the usual form-size limits of HTTP servers.
    NewAccount bulk;
    bulk.username = QStringLiteral("bulk");
    bulk.password = QStringLiteral("bulk123");
    bulk.merchant = true;
    // createAccount() must return a positive value for the account to count as created.
    QVERIFY(m_sim->control().createAccount(bulk) > 0);
    const QString token = m_client->login(bulk.username, bulk.password);
    QString list;
    for (int i = 0; i < 5000; ++i)
        list += QStringLiteral("145%1,").arg(i, 8, 10, QChar(u'0'));
    const HttpReply upload = m_client->postForm("/api/sh/API_Merchant_number",
        {{QStringLiteral("country"), QStringLiteral("+86")}, {QStringLiteral("token"), token},
            {QStringLiteral("sign"), SimTestClient::signOf(token)}, {QStringLiteral("iphone"), list}});
    QVERIFY2(upload.ok(), upload.body.constData());
    const HttpReply count
        = m_client->postForm("/api/sh/pc_ka_sl", withToken(token, {{QStringLiteral("name"), bulk.username}}));
    // A count of exactly 5000 shows that every number in the long body was stored.
    QCOMPARE(count.json().value(QStringLiteral("sl")).toInt(), 5000);
}

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPlatformSimFlow)
#include "tst_platformsim_flow.moc"
