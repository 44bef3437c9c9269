// Walks every path of the platform's endpoint index against the seeded emulator: a
// well-formed request answers with the reply fields the client reads, a request with an
// unknown token or a wrong sign is refused with a "msg". Rows run in order on one server,
// so later rows may use what earlier ones created (captured reply values).
#include "SimRoutes.h"
#include "SimServer.h"
#include "SimTestClient.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace vq::sim;
using namespace vq::sim::test;

namespace {

// The platform's endpoint index: every path the client posts to.
const QStringList kIndex = {
    QStringLiteral("/api/user/API_user_Login"),
    QStringLiteral("/api/user/aqm_aq"),
    QStringLiteral("/api/user/quhao"),
    QStringLiteral("/api/user/quma"),
    QStringLiteral("/api/user/shifang"),
    QStringLiteral("/api/user/lahei"),
    QStringLiteral("/api/user/itemlist"),
    QStringLiteral("/api/user/xm_caidan2"),
    QStringLiteral("/api/user/favorite"),
    QStringLiteral("/api/user/favorite_sc"),
    QStringLiteral("/api/user/item_sq"),
    QStringLiteral("/api/sh/shenhe"),
    QStringLiteral("/api/user/zhuanshu_gk"),
    QStringLiteral("/api/user/zhuanshu_lb"),
    QStringLiteral("/api/user/zhuanshu_jr"),
    QStringLiteral("/api/user/xuqiu_yh"),
    QStringLiteral("/api/user/xuqiuc"),
    QStringLiteral("/api/user/xuqiu_del"),
    QStringLiteral("/api/user/balance"),
    QStringLiteral("/api/user/km_pay"),
    QStringLiteral("/api/user/carmy_lj"),
    QStringLiteral("/api/user/pay_url"),
    QStringLiteral("/api/user/t_tixian"),
    QStringLiteral("/api/user/tixian_vozavi"),
    QStringLiteral("/api/user/tixianjilu"),
    QStringLiteral("/api/user/aq"),
    QStringLiteral("/api/user/record"),
    QStringLiteral("/api/sh/record"),
    QStringLiteral("/api/sh/API_Merchant_number"),
    QStringLiteral("/api/sh/API_SMS_upload"),
    QStringLiteral("/api/sh/pc_ka_sl"),
    QStringLiteral("/api/sh/API_Offline_number"),
    QStringLiteral("/app/merchant/syncApiPhone"),
    QStringLiteral("/api/sh/API_number"),
    QStringLiteral("/api/sh/API_apilist"),
    QStringLiteral("/api/sh/api_up"),
    QStringLiteral("/api/sh/buzuo_list.php"),
    QStringLiteral("/api/sh/project"),
    QStringLiteral("/api/sh/sh_zs_zhizuo"),
    QStringLiteral("/api/sh/shanghu_faduanxin_qx"),
    QStringLiteral("/api/sh/vqzscj"),
    QStringLiteral("/api/sh/vqzslb"),
    QStringLiteral("/api/sh/zhuanshu_gksz"),
    QStringLiteral("/api/sh/zhuanshu_ssc"),
    QStringLiteral("/api/sh/API_zsjgxg"),
    QStringLiteral("/api/sh/YQ_kg"),
    QStringLiteral("/api/sh/zhuanshu_duijieren"),
    QStringLiteral("/api/sh/duijieren_or"),
    QStringLiteral("/api/sh/YQ_kzlb"),
    QStringLiteral("/api/sh/YQ_cj"),
    QStringLiteral("/api/sh/key_siren_jr"),
    QStringLiteral("/api/sh/key_siren_yq"),
    QStringLiteral("/api/sh/xuqiuc"),
    QStringLiteral("/api/sh/ksxuqius"),
    QStringLiteral("/api/sh/API_qkxuqiu_tc"),
    QStringLiteral("/api/sh/shanghu_km_sc"),
    QStringLiteral("/api/sh/shanghu_km_lb"),
    QStringLiteral("/api/sh/shanghu_lj_tj"),
};

// 32 characters, the same length as the tokens that initTestCase checks. The rows expect every
// request that carries it to be refused.
const QString kUnknownToken = QStringLiteral("0123456789abcdef0123456789abcdef");

// "data[0].zs_name", "data.token", "sl": present in the reply (any JSON type).
QJsonValue valueAt(const QJsonObject &root, const QString &path)
{
    // Each match is either a key (a run without dots or brackets) or an index in brackets. For
    // example, "data[0].zs_name" yields data, [0] and zs_name: an object member, array element 0,
    // then another object member.
    static const QRegularExpression part(QStringLiteral("([^.\\[\\]]+)|\\[(\\d+)\\]"));
    QJsonValue value = root;
    auto it = part.globalMatch(path);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A missing key or an out-of-range index gives Undefined. A step on the wrong type goes
        // through an empty object or array and also ends as Undefined.
        if (!m.captured(1).isEmpty())
            value = value.toObject().value(m.captured(1));
        else
            value = value.toArray().at(m.captured(2).toInt());
    }
    return value;
}

QString textOf(const QJsonValue &value)
{
    // A number becomes integer text, so 57.0 gives "57" and a captured id goes into a later body
    // without a decimal point. A non-integral number gives "0", a string passes through unchanged,
    // and any other type gives an empty string.
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

} // namespace

// Slots run in declaration order. walkIndex fills m_walked and m_captured, and
// everyIndexPathIsWalkedAndRouted and apiLinkPage read them afterwards.
class TestPlatformSimEndpoints final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void walkIndex_data();
    void walkIndex();
    void everyIndexPathIsWalkedAndRouted();
    void syncApiPhone();
    void supplyListing();
    void apiLinkPage();

private:
    Fields expand(const QString &body, const QString &token) const;
    QString tokenOf(const QString &who) const;

    std::unique_ptr<SimServer> m_sim;
    std::unique_ptr<SimTestClient> m_client;
    // Login tokens keyed by role name. A role that is missing from the table, such as "none",
    // gives an empty token.
    QHash<QString, QString> m_tokens;
    // Reply values kept by the capture specs, keyed by placeholder name (order, phone, demand,
    // link, linktoken, key). A later capture with the same name replaces the earlier value.
    QHash<QString, QString> m_captured;
    // Every path that a walkIndex row has posted to.
    QSet<QString> m_walked;
};

void TestPlatformSimEndpoints::initTestCase()
{
    SimOptions options;
    // The demo seed must provide the four accounts that log in below.
    options.seedDemo = true;
    m_sim = std::make_unique<SimServer>(options);
    QVERIFY(m_sim->start());
    m_client = std::make_unique<SimTestClient>(m_sim->port());
    m_tokens.insert(
        QStringLiteral("buyer"), m_client->login(QStringLiteral("demo"), QStringLiteral("demo123")));
    m_tokens.insert(
        QStringLiteral("guest"), m_client->login(QStringLiteral("guest"), QStringLiteral("guest123")));
    m_tokens.insert(
        QStringLiteral("merchant"), m_client->login(QStringLiteral("shop"), QStringLiteral("shop123")));
    m_tokens.insert(
        QStringLiteral("merchant2"), m_client->login(QStringLiteral("shop2"), QStringLiteral("shop2123")));
    // A failed login gives an empty token, so the size check stops the test before any row runs.
    for (const QString &token : std::as_const(m_tokens))
        QCOMPARE(token.size(), 32);
}

void TestPlatformSimEndpoints::cleanupTestCase()
{
    m_client.reset();
    m_sim->stop();
}

QString TestPlatformSimEndpoints::tokenOf(const QString &who) const
{
    // "none" and any unknown role give an empty QString, so {token} expands to nothing.
    return m_tokens.value(who);
}

// "name=value&..." with {token}, {sign} and {captured} placeholders; values are sent
// form-encoded, as the client sends them.
Fields TestPlatformSimEndpoints::expand(const QString &body, const QString &token) const
{
    Fields fields;
    for (const QString &piece : body.split(u'&', Qt::SkipEmptyParts)) {
        // A piece without '=' gives eq -1. Then mid(0) and left(-1) both return the whole piece,
        // so the piece becomes both the name and the value.
        const qsizetype eq = piece.indexOf(u'=');
        QString value = piece.mid(eq + 1);
        // {sign} is filled from the same token that fills {token}, so a body expanded with
        // kUnknownToken is signed consistently for that token.
        value.replace(QLatin1String("{token}"), token);
        value.replace(QLatin1String("{sign}"), SimTestClient::signOf(token));
        // Replacement happens after the body was split on &, and formBody encodes the values
        // later. A captured value that contains & or = therefore stays inside its own field. For
        // example, id={order} becomes id=57.
        for (auto it = m_captured.begin(); it != m_captured.end(); ++it)
            value.replace(u'{' + it.key() + u'}', it.value());
        fields.append({piece.left(eq), value});
    }
    return fields;
}

void TestPlatformSimEndpoints::walkIndex_data()
{
    // Columns: the path, the role whose token is used, the body with placeholders, the reply
    // fields that must be present, and a capture spec such as "order=data.id;phone=data.iphone",
    // which stores data.id under the name order.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("who"); // buyer, guest, merchant, merchant2, none
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("fields"); // reply fields the client reads
    QTest::addColumn<QString>("capture"); // name=path;... kept for later rows

    // fields is split on spaces, so a field path cannot contain a space. The path and body are
    // read as UTF-8 because some bodies carry non-ASCII text.
    const auto row = [](const char *name, const char *path, const char *who, const char *body,
                         const char *fields, const char *capture = "") {
        QTest::newRow(name) << QString::fromUtf8(path) << QString::fromLatin1(who) << QString::fromUtf8(body)
                            << QString::fromUtf8(fields).split(u' ', Qt::SkipEmptyParts)
                            << QString::fromUtf8(capture);
    };

    // Session.
    row("login", "/api/user/API_user_Login", "none", "username=demo&password=demo123",
        "msg data.token data.qj_fy data.gg data.money data.api data.yhgg data.shgg data.title data.username "
        "data.kefu data.diqu data.invite_link data.aqm");
    row("first security code", "/api/user/aqm_aq", "guest", "token={token}&key=5678&sign={sign}", "msg");

    // Numbers, orders and SMS.
    row("take number", "/api/user/quhao", "buyer",
        "token={token}&region=&yys=&xiangmu=1003&iphone=1380013&kaxing=&sign={sign}",
        "msg data.type data.iphone data.koufei data.guishudi data.id", "order=data.id;phone=data.iphone");
    row("upload sms", "/api/sh/API_SMS_upload", "merchant",
        "iphone={phone}&content=【抖音】验证码 4321，请勿泄露&token={token}&sign={sign}", "msg");
    row("poll code", "/api/user/quma", "buyer", "token={token}&id={order}&iphone={phone}&sign={sign}",
        "duanxin yanzhengma");
    // Takes a second number and overwrites order and phone, so the release acts on this number and
    // not the first.
    row("take to release", "/api/user/quhao", "buyer",
        "token={token}&region=&yys=&xiangmu=1003&iphone=1380013&kaxing=&sign={sign}", "data.id",
        "order=data.id;phone=data.iphone");
    row("release", "/api/user/shifang", "buyer", "token={token}&id={order}&iphone={phone}&sign={sign}",
        "msg");
    // Overwrites order and phone again, for the blacklist row.
    row("take to blacklist", "/api/user/quhao", "buyer",
        "token={token}&region=&yys=&xiangmu=1003&iphone=1380013&kaxing=&sign={sign}", "data.id",
        "order=data.id;phone=data.iphone");
    row("blacklist", "/api/user/lahei", "buyer", "token={token}&id={order}&iphone={phone}&sign={sign}",
        "msg");
    // Uploads 13800130001 and 13800130002. The offline row takes 13800130002 down, and 13800130001
    // is used later by the API link rows and apiLinkPage.
    row("upload numbers", "/api/sh/API_Merchant_number", "merchant",
        "country=+86&token={token}&sign={sign}&iphone=13800130001,13800130002,",
        "data.shijian data.leixing data.guishudi data.yys");
    row("online count", "/api/sh/pc_ka_sl", "merchant", "token={token}&name=shop&sign={sign}", "sl");
    row("offline", "/api/sh/API_Offline_number", "merchant", "token={token}&sign={sign}&iphone=,13800130002",
        "msg");

    // Catalogue.
    row("catalogue", "/api/user/itemlist", "buyer", "token={token}&s=微信&sign={sign}&page=1&limit=20",
        "msg count data[0]['id'] data[0]['entry_name'] data[0]['Project_price'] data[0].leixing");
    // Paths such as data[0]['id'] are rewritten to data[0].id before the lookup, so both spellings
    // address the same member.
    row("merchant hall", "/api/user/itemlist", "merchant", "token={token}&s=&sign={sign}&page=1&limit=150",
        "count data[0]['id'] data[0]['ks_price'] data[0]['kfz_price'] data[0].platform");
    row("combo search", "/api/user/xm_caidan2", "buyer", "token={token}&s=QQ&sign={sign}&page=1&limit=20",
        "data[0]['id'] data[0]['entry_name'] data[0]['Project_price']");
    row("channel combo", "/api/user/xm_caidan2", "buyer", "token={token}&s=专属&sign={sign}&page=1&limit=20",
        "data[0]['id'] data[0]['entry_name']");
    row("favourites", "/api/user/favorite", "buyer", "token={token}&sign={sign}",
        "data[0].id data[0]['entry_name'] data[0]['Project_price'] data[0].leixing");
    row("add favourite", "/api/user/favorite_sc", "buyer",
        "token={token}&SelectList=1010&id=1010&sign={sign}", "msg");
    row("remove favourite", "/api/user/favorite_sc", "buyer",
        "token={token}&UnSelectList=1010&id=1010&sign={sign}", "msg");
    row("apply", "/api/user/item_sq", "buyer",
        "token={token}&leixing=短信&keyword=测试&Template=【测试】验证码1234&entry_name=中国-测试项目&"
        "Project_price=0.4"
        "&sign={sign}",
        "msg");
    // No token, no sign and who is none, so walkIndex sends only the well-formed request.
    row("countries", "/api/sh/shenhe", "none", "s=", "data[0].name data[0].code");

    // Dedicated channels, buyer side.
    row("public channels", "/api/user/zhuanshu_gk", "buyer",
        "token={token}&s=专属&sign={sign}&page=1&limit=20",
        "count data[0]['zs_name'] data[0]['zs_jiage'] data[0]['zs_duijiema'] data[0]['zs_shuliang'] "
        "data[0]['zs_sshuliang']");
    row("my channels", "/api/user/zhuanshu_lb", "buyer", "token={token}&sign={sign}",
        "data[0]['zs_name'] data[0]['zs_duijiema'] data[0]['zs_shuliang']");
    // This row joins 103-DYZSEF and the next row leaves it.
    row("join channel", "/api/user/zhuanshu_jr", "buyer",
        "token={token}&SelectList=103-DYZSEF&duijiema=103-DYZSEF&sign={sign}", "msg");
    row("leave channel", "/api/user/zhuanshu_jr", "buyer",
        "token={token}&UnSelectList=103-DYZSEF&duijiema=103-DYZSEF&sign={sign}", "msg");

    // Card-shortage demands.
    row("post demand", "/api/user/xuqiu_yh", "buyer",
        "token={token}&id=1005&jg=2&xql=10&kx=1&bz=请尽快与我对接", "msg");
    // Captures demand from the first entry's qk_bs, and delete demand sends it as bs. The row just
    // above has {token} but no {sign}, so it gets only the unknown-token refusal.
    row("my demands", "/api/user/xuqiuc", "buyer", "token={token}&sign={sign}",
        "data[0]['qk_zt'] data[0]['qk_djm'] data[0]['qk_id'] data[0]['qk_jg'] data[0]['qk_kx'] "
        "data[0]['qk_xql'] "
        "data[0]['qk_bz'] data[0]['qk_sj'] data[0]['qk_bs']",
        "demand=data[0].qk_bs");
    row("delete demand", "/api/user/xuqiu_del", "buyer", "token={token}&djm=[未对接]&bs={demand}&sign={sign}",
        "msg");
    row("demand hall", "/api/sh/xuqiuc", "merchant", "token={token}&s=全部&sign={sign}&page=1&limit=20",
        "count data[0]['qk_zt'] data[0]['qk_id'] data[0]['qk_jg'] data[0]['qk_bs']");
    // No {sign}, so only the unknown-token refusal is tried. The body also carries the merchant's
    // username and password.
    row("dock", "/api/sh/ksxuqius", "merchant",
        "token={token}&username=shop&password=shop123&bs=1&id=1013&j=2", "msg");
    row("leave dock", "/api/sh/API_qkxuqiu_tc", "merchant", "token={token}&djm=105-KSDJIK&bs=2&sign={sign}",
        "msg");

    // Funds.
    row("balance", "/api/user/balance", "buyer", "token={token}&sign={sign}", "msg data.t");
    row("redeem", "/api/user/km_pay", "buyer", "token={token}&name=demo&kami=TarvoA1B2C3D4E5F6G&sign={sign}",
        "msg");
    row("redeem history", "/api/user/carmy_lj", "buyer",
        "token={token}&name=demo&kami=请输入卡密&sign={sign}",
        "data[0].name data[0].s_shijian data[0].zt data[0].kami data[0].money");
    row("purchase links", "/api/user/pay_url", "buyer", "token={token}&sign={sign}",
        "data[0].name data[0].url data[0].money");
    row("buyer withdraws", "/api/user/t_tixian", "buyer", "token={token}&aqm=1234&jiage=5&sign={sign}",
        "msg");
    row("merchant withdraws", "/api/user/tixian_vozavi", "merchant",
        "token={token}&aqm=1234&jiage=5&sign={sign}", "msg");
    row("withdrawals", "/api/user/tixianjilu", "buyer", "token={token}&sign={sign}",
        "data[0].name data[0].money data[0].kahao data[0].zt data[0].shijian");
    // Only the presence of data is checked; any JSON type passes.
    row("profile", "/api/user/aq", "buyer",
        "token={token}&mima=&kahao=TXnewaddress&lxfs=&xingming=&sign={sign}", "data");
    row("security code", "/api/user/aq", "merchant", "token={token}&qanquanma=1234&anquanma=4321&sign={sign}",
        "msg");

    // Records.
    row("buyer records", "/api/user/record", "buyer",
        "token={token}&chenggong=&shifang=&lahei=&name=demo&id=&iphone=&sign={sign}&page=1&limit=20",
        "count data[0].xiangmuid data[0].shouru data[0].shouji data[0].zt data[0].duanxin data[0].shijian "
        "data[0].td");
    row("merchant records", "/api/sh/record", "merchant",
        "token={token}&chenggong=1&shifang=&lahei=&name=shop&id=&iphone=&sign={sign}&page=1&limit=20",
        "count data[0].xiangmuid data[0].sshouru data[0].shouji data[0].zt data[0].duanxin data[0].shijian");

    // API links.
    row("generate links", "/api/sh/API_number", "merchant",
        "bd=&tianshu=30&ias=2&tyep=0&jiage=30&gjz=抖音-验证码&shifoukoufei=0&token={token}&sign={sign}"
        "&iphone=13800130001,",
        "msg");
    // From the first link, captures link (data[0].id) and linktoken (data[0].url). update keyword
    // sends link as id, and apiLinkPage builds /sms?b= from linktoken.
    row("link list", "/api/sh/API_apilist", "merchant", "token={token}&iphone=&sign={sign}",
        "data[0].id data[0].shouji data[0].shijian data[0].shifoukoufei data[0].url_qixian data[0].jiage "
        "data[0].guanjianzi data[0].url",
        "link=data[0].id;linktoken=data[0].url");
    row("update keyword", "/api/sh/api_up", "merchant", "token={token}&id={link}&guanjianzi=抖音&sign={sign}",
        "msg");

    // Project hall options.
    row("not-doing list", "/api/sh/buzuo_list.php", "merchant", "token={token}&sign={sign}",
        "data[0].id data[0]['entry_name'] data[0]['ks_price'] data[0]['kfz_price'] data[0].leixing");
    // Sets and then unsets "not doing" for project 1010, with z and then del.
    row("set not doing", "/api/sh/project", "merchant", "token={token}&z=111&id=1010&sign={sign}", "msg");
    row("unset not doing", "/api/sh/project", "merchant", "token={token}&del=111&id=1010&sign={sign}", "msg");
    row("only dedicated on", "/api/sh/sh_zs_zhizuo", "merchant", "token={token}&sign={sign}", "msg");
    row("only dedicated off", "/api/sh/sh_zs_zhizuo", "merchant", "token={token}&del=341341&sign={sign}",
        "msg");
    row("sms sending", "/api/sh/shanghu_faduanxin_qx", "merchant", "token={token}&sign={sign}", "msg");

    // Dedicated channels, merchant side.
    row("create channel", "/api/sh/vqzscj", "merchant", "token={token}&id=1010&jiage=1.5&sign={sign}", "msg");
    row("own channels", "/api/sh/vqzslb", "merchant", "token={token}&s=全部&sign={sign}&page=1&limit=20",
        "count data[0]['zs_name'] data[0]['ks_jiage'] data[0]['zs_gongkai'] data[0]['zs_duijiema'] "
        "data[0]['zs_shuliang'] data[0]['zs_sshuliang'] data[0]['zs_yaoqing'] data[0]['zs_yq']");
    row("set public", "/api/sh/zhuanshu_gksz", "merchant",
        "token={token}&duijiema=101-WXZSAB&gongkai=0&sign={sign}", "msg");
    row("change price", "/api/sh/API_zsjgxg", "merchant",
        "token={token}&duijiema=101-WXZSAB&jg=1.1&sign={sign}", "msg");
    row("invitations on", "/api/sh/YQ_kg", "merchant",
        "token={token}&duijiema=101-WXZSAB&zt=1&sign={sign}&bz=长期供卡 欢迎推广", "msg");
    row("access persons", "/api/sh/zhuanshu_duijieren", "merchant",
        "token={token}&duijiema=101-WXZSAB&sign={sign}", "data[0]['zs_yonghuming']");
    row("remove access person", "/api/sh/duijieren_or", "merchant",
        "token={token}&yichuren=guest&duijiema=101-WXZSAB&sign={sign}", "msg");
    // The capture "key=key" stores the reply's key field under the name key.
    row("private key", "/api/sh/key_siren_yq", "merchant",
        "token={token}&duijiema=101-WXZSAB&id=101&sign={sign}", "msg key", "key=key");
    row("delete channel", "/api/sh/zhuanshu_ssc", "merchant", "token={token}&duijiema=102-QQZSCD&sign={sign}",
        "msg");

    // Intermediaries.
    row("invitation list", "/api/sh/YQ_kzlb", "merchant2", "token={token}&s=全部&sign={sign}&page=1&limit=20",
        "count data[0]['zs_name'] data[0]['zs_chuangjianren'] data[0]['zs_jiage'] data[0]['zs_xiangmuid'] "
        "data[0]['zs_sshuliang'] data[0]['zs_bz'] data[0]['zs_duijiema']");
    row("create invitation", "/api/sh/YQ_cj", "merchant2",
        "token={token}&duijiema=103-DYZSEF&id=1003&jg=1.2&yq=shop2&zs=shop&sign={sign}", "msg");
    // merchant2 sends the key captured from the merchant's private key row as {key}.
    row("join with key", "/api/sh/key_siren_jr", "merchant2", "token={token}&key={key}&jg=1.5&sign={sign}",
        "msg");

    // Card secrets.
    row("issue card secrets", "/api/sh/shanghu_km_sc", "merchant",
        "token={token}&digit=18&number=2&jiage=5&qz=Tarvo&sign={sign}", "msg");
    row("unused card secrets", "/api/sh/shanghu_km_lb", "merchant", "token={token}&zt=0&sign={sign}",
        "data[0].shengchengren data[0].kami data[0].money data[0].zt data[0].name data[0].shijian");
    row("used card secrets", "/api/sh/shanghu_km_lb", "merchant", "token={token}&zt=1&sign={sign}",
        "data[0].kami data[0].name data[0].shijian");
    row("submit purchase link", "/api/sh/shanghu_lj_tj", "merchant",
        "token={token}&url=aHR0cHM6Ly9zaG9wLmV4YW1wbGUuY29tL2J1eT9jYXJkPTMw&jg=30&sign={sign}", "msg");
}

void TestPlatformSimEndpoints::walkIndex()
{
    QFETCH(QString, path);
    QFETCH(QString, who);
    QFETCH(QString, body);
    QFETCH(QStringList, fields);
    QFETCH(QString, capture);
    // The path is recorded before any check, so a row that later fails still counts as walked.
    m_walked.insert(path);
    const QByteArray target = path.toUtf8();
    // The placeholders decide which refusals are tried. A body with {token} gets the unknown-token
    // request, and a body with {sign} gets the wrong-sign request.
    const bool hasToken = body.contains(QLatin1String("{token}"));
    const bool hasSign = body.contains(QLatin1String("{sign}"));

    // Refusals first, so they meet the same state as the well-formed request.
    if (hasToken) {
        // Expanding with kUnknownToken also signs with that token, so the sign matches and only
        // the token itself is unknown.
        const HttpReply unknown = m_client->postForm(target, expand(body, kUnknownToken));
        QVERIFY2(!unknown.ok() && !unknown.msg().isEmpty(), unknown.body.constData());
    }
    if (hasSign) {
        // Keeps the real token and replaces only the sign field with the MD5 of other text, so the
        // token is valid but the sign is not.
        Fields badSign = expand(body, tokenOf(who));
        for (auto &[name, value] : badSign) {
            if (name == QLatin1String("sign"))
                value = SimTestClient::signOf(QStringLiteral("not the token"));
        }
        const HttpReply refused = m_client->postForm(target, badSign);
        QVERIFY2(!refused.ok() && !refused.msg().isEmpty(), refused.body.constData());
    }
    if (path == QLatin1String("/api/user/API_user_Login")) {
        const HttpReply refused
            = m_client->postForm(target, expand(QStringLiteral("username=demo&password=wrong"), {}));
        QVERIFY(!refused.ok() && !refused.msg().isEmpty());
    }

    const HttpReply reply = m_client->postForm(target, expand(body, tokenOf(who)));
    // The well-formed request needs HTTP status 200 and code 0.
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.ok(), reply.body.constData());
    const QJsonObject json = reply.json();
    for (QString field : fields) {
        // Rewrites the bracket form; for example, data[0]['zs_name'] becomes data[0].zs_name,
        // which valueAt splits into data, [0] and zs_name.
        field.replace(QRegularExpression(QStringLiteral("\\['([^']+)'\\]")), QStringLiteral(".\\1"));
        // Only presence is checked: null, 0 and empty strings pass, and only Undefined fails.
        QVERIFY2(!valueAt(json, field).isUndefined(),
            qPrintable(field + QStringLiteral(" in ") + QString::fromUtf8(reply.body)));
    }
    // Each name=path item stores the text of that reply value. For example, order=data.id with
    // data.id 57 stores "57". A missing path stores an empty string, and a later {order} then
    // expands to nothing.
    for (const QString &item : capture.split(u';', Qt::SkipEmptyParts)) {
        const QString name = item.section(u'=', 0, 0);
        m_captured.insert(name, textOf(valueAt(json, item.section(u'=', 1))));
    }
}

// Must run after walkIndex, because it reads m_walked. Each index path must also be among the
// emulator's registered routes; routes that are not in the index are not checked.
void TestPlatformSimEndpoints::everyIndexPathIsWalkedAndRouted()
{
    const QStringList routed = buildPlatformRoutes().apiPaths();
    for (const QString &path : kIndex) {
        if (path == QLatin1String("/app/merchant/syncApiPhone"))
            continue; // JSON body, walked by syncApiPhone()
        QVERIFY2(m_walked.contains(path), qPrintable(path));
        QVERIFY2(routed.contains(path), qPrintable(path));
    }
}

void TestPlatformSimEndpoints::syncApiPhone()
{
    // A JSON body, not a form. phones is an object keyed "0" and "2" with two entries, and
    // afterwards merchant2's online count, read through pc_ka_sl with name shop2, must be 2.
    const QByteArray body = R"({"token":")" + tokenOf(QStringLiteral("merchant2")).toLatin1()
        + R"(","phones":{"0":{"phone":"15500000001","link":"http://127.0.0.1/get_msg?token=x","country":"+86"},)"
          R"("2":{"phone":"15500000002","link":"http://127.0.0.1/get_msg?token=y","country":"+86"}}})";
    const HttpReply reply = m_client->post("/app/merchant/syncApiPhone", body, "application/json");
    QVERIFY2(reply.ok(), reply.body.constData());
    const HttpReply count = m_client->postForm("/api/sh/pc_ka_sl",
        expand(QStringLiteral("token={token}&name=shop2&sign={sign}"), tokenOf(QStringLiteral("merchant2"))));
    QCOMPARE(count.json().value(QStringLiteral("sl")).toInt(), 2);

    QByteArray bad = body;
    // QByteArray::replace swaps every occurrence; the token appears once in this body.
    bad.replace(tokenOf(QStringLiteral("merchant2")).toLatin1(), kUnknownToken.toLatin1());
    const HttpReply refused = m_client->post("/app/merchant/syncApiPhone", bad, "application/json");
    QVERIFY(!refused.ok() && !refused.msg().isEmpty());
}

void TestPlatformSimEndpoints::supplyListing()
{
    // A GET with the whole query in the URL, and item percent-encoded as UTF-8. The token "wrong"
    // below must be refused.
    const HttpReply reply
        = m_client->get("/app/user/getItemList?token=9c1b7e3a5d2f80461e9ab3c7d05f2e68&page=1"
                        "&item=%E6%B7%98%E5%AE%9D&limit=100");
    // QJsonValue's operator[] on a missing key gives Undefined. A reply without data.data
    // therefore yields an empty array, and the next check fails with the body printed.
    const QJsonArray data = reply.json()[QStringLiteral("data")][QStringLiteral("data")].toArray();
    QVERIFY2(!data.isEmpty(), reply.body.constData());
    for (const char *field : {"id", "entry_name", "zs_duijiema", "Project_price", "count"})
        QVERIFY(data.first().toObject().contains(QLatin1String(field)));
    QCOMPARE(data.first()[QStringLiteral("entry_name")].toString(), QStringLiteral("淘宝"));

    const HttpReply refused = m_client->get("/app/user/getItemList?token=wrong&page=1&item=&limit=100");
    QVERIFY(!refused.ok() && !refused.msg().isEmpty());
}

void TestPlatformSimEndpoints::apiLinkPage()
{
    // Walked rows made a link for 13800130001 with the keyword "抖音"; an SMS of that number
    // with the keyword shows on its page.
    const QString token = m_captured.value(QStringLiteral("linktoken"));
    QVERIFY(!token.isEmpty());
    const QByteArray page = "/sms?b=" + token.toLatin1();
    QCOMPARE(QString::fromUtf8(m_client->get(page).body), QStringLiteral("暂无短信"));
    // The SMS is handed to the server through m_sim->control() rather than over HTTP, and then the
    // same page is fetched again.
    m_sim->control().deliverSms(QStringLiteral("13800130001"), QStringLiteral("【抖音】验证码 2468"));
    QCOMPARE(QString::fromUtf8(m_client->get(page).body), QStringLiteral("【抖音】验证码 2468"));
    // A link that no row created gives HTTP 404.
    QCOMPARE(m_client->get("/sms?b=nosuchlink").status, 404);
}

QTEST_GUILESS_MAIN(TestPlatformSimEndpoints)
#include "tst_platformsim_endpoints.moc"
