// The card trade's rows and request bodies, without a platform.
#include "merchant/cardtrade/CardTradeRequests.h"
#include "platform/UrlEncoding.h"

#include <QTest>

using namespace vq;

namespace {

// The parameter names in order, joined by ",".
QString names(const FormBody &body)
{
    // Decoding the body as a form keeps every pair in order, duplicates included, so a test can
    // pin the exact field order the builder emits.
    QStringList list;
    for (const auto &pair : formDecode(body.text().toUtf8()))
        list.append(pair.first);
    return list.join(u',');
}

// Returns the first pair with this name; "<missing>" tells an absent field apart from one whose
// value is empty.
QString value(const FormBody &body, const QString &name)
{
    for (const auto &pair : formDecode(body.text().toUtf8()))
        if (pair.first == name)
            return pair.second;
    return QStringLiteral("<missing>");
}

// Shared client passed to every builder; these tests only read the bodies it yields and never post
// them.
const ApiClient kApi(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("tok"));

} // namespace

class TestCardTradeRules final : public QObject
{
    Q_OBJECT

private slots:
    // Only positive plain decimals pass: zero in any spelling, a sign, an exponent, a second dot
    // or empty text all fail, while a leading dot alone is fine.
    void reward_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("half") << QStringLiteral("0.5") << true;
        QTest::newRow("platform money") << QStringLiteral("1.50") << true;
        QTest::newRow("integer") << QStringLiteral("2") << true;
        QTest::newRow("leading dot") << QStringLiteral(".25") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("text") << QStringLiteral("abc") << false;
        QTest::newRow("zero") << QStringLiteral("0") << false;
        QTest::newRow("zero decimal") << QStringLiteral("0.00") << false;
        QTest::newRow("negative") << QStringLiteral("-1") << false;
        QTest::newRow("exponent") << QStringLiteral("1e3") << false;
        QTest::newRow("two dots") << QStringLiteral("1.2.3") << false;
    }
    // The other dock fields are fixed and valid, so the reward text is the only thing that can
    // make dockBody return an empty optional; both checks must agree with the same row.
    void reward()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(isPositiveDecimal(text), accepted);
        DockInput input{QStringLiteral("shop"), QStringLiteral("pw"), QStringLiteral("7"),
            QStringLiteral("[1005]小红书"), text};
        QCOMPARE(dockBody(kApi, input).has_value(), accepted);
    }

    // The bracketed id must be a number strictly above 1000: "[1001]" passes and "[1000]" fails,
    // as do a missing close bracket and a non-number.
    void dockNeedsProjectAbove1000_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1001") << QStringLiteral("[1001]微信") << true;
        QTest::newRow("1000") << QStringLiteral("[1000]微信") << false;
        QTest::newRow("no brackets") << QStringLiteral("微信") << false;
        QTest::newRow("open only") << QStringLiteral("[1001 微信") << false;
        QTest::newRow("not a number") << QStringLiteral("[abc]微信") << false;
    }
    // The reward is fixed at "2", so only the project text decides acceptance.
    void dockNeedsProjectAbove1000()
    {
        QFETCH(QString, project);
        QFETCH(bool, accepted);
        DockInput input{
            QStringLiteral("shop"), QStringLiteral("pw"), QStringLiteral("7"), project, QStringLiteral("2")};
        QCOMPARE(dockBody(kApi, input).has_value(), accepted);
    }

    // "&" and "+" in the password would split the field or turn into a space unless encoded;
    // reading it back intact shows the round trip holds. "id" is the number cut from the brackets
    // and "j" keeps "2.00" unnormalised.
    void dockBodyOrder()
    {
        DockInput input{QStringLiteral("shop"), QStringLiteral("p&w+1"), QStringLiteral("7"),
            QStringLiteral("[1005]小红书"), QStringLiteral("2.00")};
        const FormBody body = *dockBody(kApi, input);
        QCOMPARE(names(body), QStringLiteral("token,username,password,bs,id,j"));
        QCOMPARE(value(body, QStringLiteral("password")), QStringLiteral("p&w+1"));
        QCOMPARE(value(body, QStringLiteral("id")), QStringLiteral("1005"));
        QCOMPARE(value(body, QStringLiteral("j")), QStringLiteral("2.00"));
    }

    // The first bracket pair wins ("x[12]y[13]" gives "12"); a close bracket before any open one
    // gives an empty id.
    void bracketedId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << QStringLiteral("[1005]小红书") << QStringLiteral("1005");
        QTest::newRow("later pair") << QStringLiteral("x[12]y[13]") << QStringLiteral("12");
        QTest::newRow("none") << QStringLiteral("小红书") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("close before open") << QStringLiteral("]a[") << QString();
    }
    void bracketedId()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        QCOMPARE(bracketedProjectId(text), id);
    }

    // Codes "1" to "5" each have a name; "6", empty and "15" all get the same fallback name, so
    // "15" is not matched by its first character.
    void cardType_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("实卡");
        QTest::newRow("2") << QStringLiteral("2") << QStringLiteral("虚拟");
        QTest::newRow("3") << QStringLiteral("3") << QStringLiteral("电信");
        QTest::newRow("4") << QStringLiteral("4") << QStringLiteral("移动");
        QTest::newRow("5") << QStringLiteral("5") << QStringLiteral("联通");
        QTest::newRow("6") << QStringLiteral("6") << QStringLiteral("未知");
        QTest::newRow("empty") << QString() << QStringLiteral("未知");
        QTest::newRow("15") << QStringLiteral("15") << QStringLiteral("未知");
    }
    void cardType()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(demandCardTypeName(code), name);
    }

    // B2 is the one row with a different status and is dropped. Each kept row becomes
    // code--amount--status followed by CRLF, the last one included, and an empty list yields an
    // empty string.
    void copyTakesOnlyUnused()
    {
        const QList<VoucherRow> rows{{QStringLiteral("A1"), QStringLiteral("5.00"), QStringLiteral("未使用")},
            {QStringLiteral("B2"), QStringLiteral("10.00"), QStringLiteral("已使用")},
            {QStringLiteral("C3"), QStringLiteral("5.00"), QStringLiteral("未使用")}};
        QCOMPARE(unusedVoucherText(rows), QStringLiteral("A1--5.00--未使用\r\nC3--5.00--未使用\r\n"));
        QCOMPARE(unusedVoucherText({}), QString());
    }

    // The rows give Base64 text that ends in one and two "=" pads and contains "+", the characters
    // a form encoding could alter.
    void salesLinkKeepsPlus_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("base64");
        QTest::newRow("one pad") << QStringLiteral("https://shop.example/k?q=>>>x")
                                 << QStringLiteral("aHR0cHM6Ly9zaG9wLmV4YW1wbGUvaz9xPT4+Png=");
        QTest::newRow("two pads") << QStringLiteral("https://shop.example/k?a=>>>")
                                  << QStringLiteral("aHR0cHM6Ly9zaG9wLmV4YW1wbGUvaz9hPT4+Pg==");
        // GBK bytes, not UTF-8: 卡 is BF A8.
        QTest::newRow("gbk") << QStringLiteral("卡") << QStringLiteral("v6g=");
    }
    // Fields come out as token, url, jg, sign; reading "url" back equal to the expected Base64
    // proves "+" and "=" were encoded.
    void salesLinkKeepsPlus()
    {
        QFETCH(QString, link);
        QFETCH(QString, base64);
        QCOMPARE(salesLinkBase64(link), base64);
        const FormBody body = *salesLinkBody(kApi, link, QStringLiteral("10"));
        QCOMPARE(names(body), QStringLiteral("token,url,jg,sign"));
        // Decoded as a form, the value is the Base64 text itself: "+" did not become a space.
        QCOMPARE(value(body, QStringLiteral("url")), base64);
    }

    // The amount must be a positive number: words, zero, a sign or empty text all make
    // salesLinkBody return an empty optional.
    void salesLinkAmount_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("10") << QStringLiteral("10") << true;
        QTest::newRow("9.90") << QStringLiteral("9.90") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("words") << QStringLiteral("十元") << false;
        QTest::newRow("zero") << QStringLiteral("0") << false;
        QTest::newRow("negative") << QStringLiteral("-5") << false;
    }
    void salesLinkAmount()
    {
        QFETCH(QString, amount);
        QFETCH(bool, accepted);
        QCOMPARE(salesLinkBody(kApi, QStringLiteral("https://a.cn"), amount).has_value(), accepted);
    }

    // names() decodes the body, so raw-text contains() checks are used wherever the exact encoded
    // form and its neighbours matter.
    void bodyOrders()
    {
        QCOMPARE(names(demandHallBody(kApi, QStringLiteral("全部"), 2, QStringLiteral("20"))),
            QStringLiteral("token,s,sign,page,limit"));
        // The raw text shows "s" encoded as UTF-8 percent escapes and placed directly before
        // "sign".
        QVERIFY(demandHallBody(kApi, QStringLiteral("全部"), 1, QStringLiteral("20"))
                    .text()
                    .contains(QLatin1String("&s=%E5%85%A8%E9%83%A8&sign=")));
        QCOMPARE(names(leaveBody(kApi, QStringLiteral("[未对接]"), QStringLiteral("3"))),
            QStringLiteral("token,djm,bs,sign"));
        // notDoingBody always sends a fixed z=111 just before the id.
        QVERIFY(notDoingBody(kApi, QStringLiteral("1005"))
                    .text()
                    .contains(QLatin1String("&z=111&id=1005&sign=")));
        QCOMPARE(
            names(issueBody(kApi,
                {QStringLiteral("18"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("Tarvo")})),
            QStringLiteral("token,digit,number,jiage,qz,sign"));
        // The bool selects zt=0 or zt=1.
        QVERIFY(voucherListBody(kApi, false).text().contains(QLatin1String("&zt=0&sign=")));
        QVERIFY(voucherListBody(kApi, true).text().contains(QLatin1String("&zt=1&sign=")));
        QCOMPARE(names(invitationListBody(kApi, QStringLiteral("全部"), 1, QStringLiteral("20"))),
            QStringLiteral("token,s,sign,page,limit"));
        QCOMPARE(names(createInvitationBody(kApi,
                     {QStringLiteral("103-X"), QStringLiteral("1003"), QStringLiteral("1.2"),
                         QStringLiteral("shop"), QStringLiteral("shop2")})),
            QStringLiteral("token,duijiema,id,jg,yq,zs,sign"));
        QCOMPARE(names(joinPrivateBody(kApi, QStringLiteral("k"), QStringLiteral("1"))),
            QStringLiteral("token,key,jg,sign"));
        // Empty text or text equal to the placeholder falls back to the same filter value;
        // anything else is passed through unchanged.
        QCOMPARE(
            searchFilter(QStringLiteral("搜索的ID"), QStringLiteral("搜索的ID")), QStringLiteral("全部"));
        QCOMPARE(searchFilter(QString(), QStringLiteral("搜索的ID")), QStringLiteral("全部"));
        QCOMPARE(searchFilter(QStringLiteral("1005"), QStringLiteral("搜索的ID")), QStringLiteral("1005"));
    }
};

// No widgets are built here, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestCardTradeRules)
#include "tst_cardtraderules.moc"
