/*
 * Fills a simulator store with a demo data set: a project catalogue, demo accounts, numbers
 * online, channels and their members, demands, orders, card secrets, withdrawals and link rows.
 * seedDemo runs its steps in order because later rows need ids from earlier ones: orders read
 * price and merchant_price from projects, and channels and demands look up projects by name. It
 * does nothing when a "demo" account already exists. ensurePlatformDefaults adds countries only to
 * an empty table. seedBulkProjects appends numbered projects in one transaction, after the highest
 * existing id but never below 1001.
 */
#include "SeedDemo.h"

#include "SimAccounts.h"
#include "SimEndpoints.h"
#include "SimStore.h"
#include "SimUtil.h"

namespace vq::sim {

namespace {

// price is decimal text converted by money; keyword fills both the keyword column and the SMS
// template of the project.
struct ProjectSeed
{
    const char *name;
    const char *price;
    const char *keyword;
};

// Some 60 projects; the "发码" ones are send-code projects.
constexpr ProjectSeed kProjects[] = {
    {"微信", "1.20", "微信"},
    {"QQ", "0.80", "QQ"},
    {"抖音", "1.00", "抖音"},
    {"快手", "0.90", "快手"},
    {"淘宝", "0.80", "淘宝"},
    {"支付宝", "1.50", "支付宝"},
    {"京东", "0.70", "京东"},
    {"拼多多", "0.60", "拼多多"},
    {"美团", "0.70", "美团"},
    {"饿了么", "0.60", "饿了么"},
    {"滴滴出行", "0.80", "滴滴"},
    {"哔哩哔哩", "0.50", "哔哩哔哩"},
    {"小红书", "0.90", "小红书"},
    {"微博", "0.50", "微博"},
    {"知乎", "0.40", "知乎"},
    {"百度", "0.40", "百度"},
    {"网易云音乐", "0.40", "网易"},
    {"钉钉", "0.60", "钉钉"},
    {"闲鱼", "0.70", "闲鱼"},
    {"携程旅行", "0.60", "携程"},
    {"去哪儿旅行", "0.50", "去哪儿"},
    {"铁路12306", "0.90", "12306"},
    {"高德地图", "0.40", "高德"},
    {"腾讯视频", "0.50", "腾讯视频"},
    {"爱奇艺", "0.50", "爱奇艺"},
    {"优酷", "0.40", "优酷"},
    {"芒果TV", "0.40", "芒果"},
    {"西瓜视频", "0.40", "西瓜"},
    {"今日头条", "0.50", "头条"},
    {"陌陌", "0.80", "陌陌"},
    {"探探", "0.80", "探探"},
    {"Soul", "0.70", "Soul"},
    {"唯品会", "0.50", "唯品会"},
    {"苏宁易购", "0.40", "苏宁"},
    {"天猫", "0.70", "天猫"},
    {"得物", "0.60", "得物"},
    {"贝壳找房", "0.40", "贝壳"},
    {"58同城", "0.40", "58同城"},
    {"大众点评", "0.50", "大众点评"},
    {"顺丰速运", "0.40", "顺丰"},
    {"中国移动", "0.30", "中国移动"},
    {"中国联通", "0.30", "中国联通"},
    {"中国电信", "0.30", "中国电信"},
    {"招商银行", "1.80", "招商银行"},
    {"工商银行", "1.80", "工商银行"},
    {"建设银行", "1.80", "建设银行"},
    {"平安好车主", "0.60", "平安"},
    {"小米账号", "0.50", "小米"},
    {"华为账号", "0.50", "华为"},
    {"OPPO账号", "0.40", "OPPO"},
    {"vivo账号", "0.40", "vivo"},
    {"Apple ID", "1.00", "Apple"},
    {"Telegram", "2.50", "Telegram"},
    {"WhatsApp", "2.00", "WhatsApp"},
    {"Google", "2.00", "Google"},
    {"Facebook", "2.00", "Facebook"},
    {"TikTok", "1.50", "TikTok"},
    {"微信发码", "1.50", "发码"},
    {"QQ发码", "1.00", "发码"},
    {"抖音发码", "1.20", "发码"},
    {"银行验证发码", "2.00", "发码"},
};

// Pairs of country name and dialing code; the code is stored without a plus sign.
constexpr const char *kCountries[][2] = {
    {"中国", "86"},
    {"美国", "1"},
    {"英国", "44"},
    {"日本", "81"},
    {"韩国", "82"},
    {"越南", "84"},
    {"泰国", "66"},
    {"马来西亚", "60"},
    {"印度尼西亚", "62"},
    {"菲律宾", "63"},
};

// Falls back to 0 when parseMoney yields no value, so a mistyped price seeds a free project
// instead of failing.
qint64 money(const char *text)
{
    return parseMoney(QString::fromLatin1(text)).value_or(0);
}

// Matches on the exact name, so callers must spell it as in kProjects.
qint64 projectId(SimStore &store, const char *name)
{
    return store.scalar("SELECT id FROM projects WHERE name = ?", {QString::fromUtf8(name)}).toLongLong();
}

void seedProjects(SimStore &store)
{
    // Ids follow array order from 1001, so the 61 entries take 1001 to 1061.
    qint64 id = 1001;
    for (const ProjectSeed &p : kProjects) {
        const QString name = QString::fromUtf8(p.name);
        // Send-code projects are recognised by the name substring alone, and their kind is 发短信
        // instead of 短信.
        const bool sendCode = name.contains(QStringLiteral("发码"));
        // The merchant price is 8/10 and the developer share 1/10 of this value, both truncated by
        // integer division: a price of 125 gives 100 and 12.
        const qint64 price = money(p.price);
        // A couple of projects belong to a partner platform; the merchant hall hides them.
        const QString platform = (name == QLatin1String("Google") || name == QLatin1String("Facebook"))
            ? QStringLiteral("partner")
            : QString();
        // Every seeded project is approved. Its template puts the keyword in the brackets, and
        // created is given an offset of -90 days in seconds.
        store.exec("INSERT INTO projects (id, name, price, merchant_price, developer_share, kind, keyword, "
                   "template, "
                   "platform, status, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'approved', ?)",
            {id++, name, price, price * 8 / 10, price / 10,
                sendCode ? QStringLiteral("发短信") : QStringLiteral("短信"), QString::fromUtf8(p.keyword),
                QStringLiteral("【%1】您的验证码是123456，5分钟内有效。").arg(QString::fromUtf8(p.keyword)),
                platform, dateTimeText(-90 * 86400)});
    }
}

// Pads the running index to four digits: prefix "1380013" with first 1 and count 12 gives
// 13800130001 to 13800130012. An index above 9999 would produce a longer number.
QStringList phones(const char *prefix, int first, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QString::fromLatin1(prefix) + QStringLiteral("%1").arg(first + i, 4, 10, QChar(u'0')));
    return list;
}

// Both price columns get the same value. The returned row id is what membership rows and demands
// refer to.
qint64 addChannel(SimStore &store, const char *code, qint64 merchant, qint64 project, const char *name,
    const char *price, bool isPublic, bool inviteOpen, const char *remark)
{
    store.exec("INSERT INTO channels (code, merchant_id, project_id, name, merchant_price, price, public, "
               "invite_open, "
               "remark, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {QString::fromLatin1(code), merchant, project, QString::fromUtf8(name), money(price), money(price),
            isPublic ? 1 : 0, inviteOpen ? 1 : 0, QString::fromUtf8(remark), dateTimeText(-20 * 86400)});
    return store.lastInsertId();
}

// The amounts come from the project, not from any channel price. codeInSms extracts the code from
// the SMS text, and finished is set 40 seconds after created.
void addOrder(SimStore &store, qint64 buyer, qint64 merchant, const QString &phone, qint64 project, int state,
    const QString &sms, qint64 ageSeconds)
{
    const qint64 price = store.scalar("SELECT price FROM projects WHERE id = ?", {project}).toLongLong();
    const qint64 income
        = store.scalar("SELECT merchant_price FROM projects WHERE id = ?", {project}).toLongLong();
    store.exec("INSERT INTO orders (buyer_id, merchant_id, phone, project_id, price, merchant_income, state, "
               "sms, code, "
               "created, finished) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {buyer, merchant, phone, project, price, income, state, sms, codeInSms(sms),
            dateTimeText(-ageSeconds), dateTimeText(-ageSeconds + 40)});
}

} // namespace

// Checks only for an empty table, so a table that already holds some countries gets none of the
// missing ones.
void ensurePlatformDefaults(SimStore &store)
{
    if (store.scalar("SELECT COUNT(*) FROM countries").toLongLong() == 0) {
        for (const auto &country : kCountries) {
            store.exec("INSERT INTO countries (name, code) VALUES (?, ?)",
                {QString::fromUtf8(country[0]), QString::fromLatin1(country[1])});
        }
    }
}

void seedDemo(SimStore &store)
{
    // An existing demo account means the whole set was seeded before; every step below is skipped.
    if (accountByName(store, QStringLiteral("demo")))
        return;

    store.setSetting(
        QStringLiteral("gg"), QStringLiteral("欢迎使用VQ接码平台（本地模拟环境）。演示账号：demo / shop。"));
    store.setSetting(
        QStringLiteral("yhgg"), QStringLiteral("用户公告：取号后5分钟内未收到短信会自动释放，不扣费。"));
    store.setSetting(
        QStringLiteral("shgg"), QStringLiteral("商户公告：请保持卡商端在线，短信上传后自动结算。"));
    store.setSetting(QStringLiteral("kefu"), QStringLiteral("QQ 10000"));
    store.setSetting(QStringLiteral("title"), QStringLiteral("VQ接码"));

    seedProjects(store);

    NewAccount demo;
    demo.username = QStringLiteral("demo");
    demo.password = QStringLiteral("demo123");
    demo.balance = money("100.00");
    demo.withdrawable = money("12.50");
    demo.securityCode = QStringLiteral("1234");
    demo.payoutAccount = QStringLiteral("TXdemoUSDTaddress00000000000000000");
    // The returned ids link the orders, memberships, demands and withdrawals below.
    const qint64 demoId = createAccount(store, demo);

    NewAccount guest;
    guest.username = QStringLiteral("guest");
    guest.password = QStringLiteral("guest123");
    guest.balance = money("5.00");
    const qint64 guestId = createAccount(store, guest);

    NewAccount shop;
    shop.username = QStringLiteral("shop");
    shop.password = QStringLiteral("shop123");
    shop.merchant = true;
    shop.balance = money("35.80");
    shop.securityCode = QStringLiteral("1234");
    shop.payoutAccount = QStringLiteral("6222020000000000000");
    const qint64 shopId = createAccount(store, shop);

    NewAccount shop2;
    shop2.username = QStringLiteral("shop2");
    shop2.password = QStringLiteral("shop2123");
    shop2.merchant = true;
    shop2.balance = money("8.00");
    const qint64 shop2Id = createAccount(store, shop2);

    // Numbers online from the start, so buyers can take numbers without a merchant client.
    QStringList shopPhones = phones("1380013", 1, 12);
    // shopPhones ends up with 20 numbers in a fixed order. Orders below use indexes 0 to 5 and the
    // API links use indexes 6 and 7.
    shopPhones += phones("1331234", 1, 4);
    shopPhones += phones("1305678", 1, 2);
    shopPhones += phones("1700555", 1, 2);
    setNumbersOnline(store, shopId, shopPhones, QStringLiteral("+86"), true);
    // The taobao order below uses 18900220001, the first of these five numbers.
    setNumbersOnline(store, shop2Id, phones("1890022", 1, 5), QStringLiteral("+86"), true);

    const qint64 wechat = projectId(store, "微信");
    const qint64 qq = projectId(store, "QQ");
    const qint64 douyin = projectId(store, "抖音");
    const qint64 taobao = projectId(store, "淘宝");
    const qint64 kuaishou = projectId(store, "快手");
    const qint64 railway = projectId(store, "铁路12306");

    // Channel codes are literal text; isPublic and inviteOpen are stored as 1 or 0.
    const qint64 chWechat
        = addChannel(store, "101-WXZSAB", shopId, wechat, "微信专属", "1.00", true, false, "");
    addChannel(store, "102-QQZSCD", shopId, qq, "QQ专属(不公开)", "0.70", false, false, "");
    addChannel(store, "103-DYZSEF", shopId, douyin, "抖音专属", "0.90", true, true, "欢迎推广，长期稳定供卡");
    const qint64 chTaobao
        = addChannel(store, "104-TBZSGH", shop2Id, taobao, "淘宝专属", "0.75", true, true, "实卡");
    // demo joins the wechat and taobao channels a day back, and guest joins the wechat channel an
    // hour back.
    store.exec(
        "INSERT INTO channel_members (channel_id, account_id, joined) VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)",
        {chWechat, demoId, dateTimeText(-86400), chTaobao, demoId, dateTimeText(-86400), chWechat, guestId,
            dateTimeText(-3600)});

    // Card-shortage demands: one open, one docked by the merchant.
    const qint64 chDock
        = addChannel(store, "105-KSDJIK", shopId, kuaishou, "快手专属", "1.50", false, false, "");
    // The docked demand below names this channel by the literal code 105-KSDJIK, so the two must
    // stay in step.
    store.exec("INSERT INTO channel_members (channel_id, account_id, joined) VALUES (?, ?, ?)",
        {chDock, demoId, dateTimeText(-7200)});
    // This open demand has no merchant_id or channel_code, unlike the docked one below.
    store.exec("INSERT INTO demands (buyer_id, project_id, reward, card_type, quantity, remark, created) "
               "VALUES (?, ?, ?, '1', 50, '请尽快与我对接', ?)",
        {demoId, projectId(store, "小红书"), money("2.00"), dateTimeText(-5000)});
    store.exec("INSERT INTO demands (buyer_id, project_id, reward, card_type, quantity, remark, created, "
               "merchant_id, "
               "channel_code) VALUES (?, ?, ?, '6', 20, '长期需要', ?, ?, '105-KSDJIK')",
        {demoId, kuaishou, money("1.50"), dateTimeText(-9000), shopId});
    store.exec("INSERT INTO demands (buyer_id, project_id, reward, card_type, quantity, remark, created) "
               "VALUES (?, ?, ?, '3', 10, '电信卡', ?)",
        {guestId, projectId(store, "Telegram"), money("3.00"), dateTimeText(-1000)});

    store.exec("INSERT INTO favourites (account_id, project_id) VALUES (?, ?), (?, ?), (?, ?)",
        {demoId, wechat, demoId, qq, demoId, douyin});
    // Marks the railway project as one the first merchant does not serve.
    store.exec("INSERT INTO not_doing (merchant_id, project_id) VALUES (?, ?)", {shopId, railway});

    // History: finished orders of both sides.
    addOrder(store, demoId, shopId, shopPhones.at(0), wechat, 2,
        QStringLiteral("【微信】验证码 482913，用于登录。"), 86400);
    // The seven history orders cover states 2, 4 and 5. The record queries show amounts only for
    // the four in state 2, and the empty SMS of the other orders gives them no code.
    addOrder(
        store, demoId, shopId, shopPhones.at(1), qq, 2, QStringLiteral("【QQ】您的验证码是 7391。"), 80000);
    addOrder(store, demoId, shopId, shopPhones.at(2), douyin, 4, QString(), 70000);
    addOrder(store, demoId, shopId, shopPhones.at(3), taobao, 5, QString(), 60000);
    addOrder(
        store, demoId, shopId, shopPhones.at(4), wechat, 2, QStringLiteral("【微信】验证码 105577。"), 50000);
    addOrder(store, demoId, shop2Id, QStringLiteral("18900220001"), taobao, 2,
        QStringLiteral("【淘宝】验证码 662201，请勿泄露。"), 40000);
    addOrder(store, guestId, shopId, shopPhones.at(5), kuaishou, 4, QString(), 30000);

    // Card secrets issued by the merchant; one was redeemed by the buyer.
    const char *const unused[] = {"TarvoA1B2C3D4E5F6G", "TarvoH7J8K9L2M3N4P", "TarvoQ5R6S7T8U9V2W"};
    // Three codes are left unused with a value of 10.00. The single redeemed code below was
    // created a day back and used 12 hours later by demo.
    for (const char *code : unused) {
        store.exec("INSERT INTO card_secrets (code, value, issuer_id, created) VALUES (?, ?, ?, ?)",
            {QString::fromLatin1(code), money("10.00"), shopId, dateTimeText(-86400)});
    }
    store.exec("INSERT INTO card_secrets (code, value, issuer_id, used_by_id, used_at, created) "
               "VALUES ('TarvoX3Y4Z5A6B7C8D', ?, ?, ?, ?, ?)",
        {money("30.00"), shopId, demoId, dateTimeText(-43200), dateTimeText(-86400)});
    store.exec(
        "INSERT INTO purchase_links (merchant_id, url, value, created) VALUES (?, ?, ?, ?), (?, ?, ?, ?)",
        {shopId, QStringLiteral("https://shop.example.com/buy?card=10"), money("10.00"), dateTimeText(-86400),
            shopId, QStringLiteral("https://shop.example.com/buy?card=50"), money("50.00"),
            dateTimeText(-86400)});

    // One withdrawal per state value '0', '1' and '2'; payout_account is copied from the
    // NewAccount structs filled above.
    store.exec("INSERT INTO withdrawals (account_id, amount, payout_account, state, created) VALUES "
               "(?, ?, ?, '0', ?), (?, ?, ?, '1', ?), (?, ?, ?, '2', ?)",
        {demoId, money("20.00"), demo.payoutAccount, dateTimeText(-7 * 86400), shopId, money("50.00"),
            shop.payoutAccount, dateTimeText(-2 * 86400), shopId, money("10.00"), shop.payoutAccount,
            dateTimeText(-5 * 86400)});

    // Generated API links of two numbers.
    store.exec(
        "INSERT INTO api_links (merchant_id, phone, token, mode, expires, price, keyword, created) VALUES "
        "(?, ?, 'a1b2c3d4e5f60718', '0', ?, ?, '微信', ?), (?, ?, '0f1e2d3c4b5a6978', '1', '', ?, '', ?)",
        {shopId, shopPhones.at(6), dateTimeText(30 * 86400), money("30.00"), dateTimeText(-3600), shopId,
            shopPhones.at(7), money("0.80"), dateTimeText(-1800)});

    // Per-number SMS link pages for trying the link-card source (format 1 and 2).
    // Fixed tokens so the documentation can name their addresses.
    store.exec("INSERT INTO link_pages (token, phone, format, content) VALUES "
               "('demo0000000000a1', '17000000001', 1, 'Telegram code 88888'), "
               "('demo0000000000a2', '17000000002', 2, '')");
}

qint64 seedBulkProjects(SimStore &store, int count)
{
    // The lambda's return value, the first new id, is what this function returns.
    return store.transaction([&] {
        // On an empty table COALESCE gives 1, so the floor of 1001 applies; after seedDemo the
        // maximum id is 1061, so the first bulk id is 1062.
        const qint64 first = std::max<qint64>(
            1001, store.scalar("SELECT COALESCE(MAX(id), 0) + 1 FROM projects").toLongLong());
        // Every bulk project costs 0.50, and merchant_price and developer_share are split with the
        // same truncating 8/10 and 1/10 as seedProjects.
        const qint64 price = money("0.50");
        const QString created = dateTimeText(-30 * 86400);
        for (int i = 0; i < count; ++i) {
            // Names are numbered from 1 no matter which id they get, so a second call inserts
            // names that already exist under new ids.
            store.exec("INSERT INTO projects (id, name, price, merchant_price, developer_share, kind, keyword, "
                       "template, platform, status, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', 'approved', ?)",
                {first + i, QStringLiteral("批量项目%1").arg(i + 1), price, price * 8 / 10, price / 10,
                    QStringLiteral("短信"), QStringLiteral("批量"), QStringLiteral("【批量】验证码123456"), created});
        }
        return first;
    });
}

} // namespace vq::sim
