/*
 * Builds the form bodies and URLs for the dedicated-channel, hall supply and demand requests,
 * sends some of them, and turns raw record texts into table rows. Records arrive as string lists
 * indexed by the field enums of the header, and `field` yields an empty string past a record's
 * end, so short records never index out of range. Counts go through `parseCount`; shaping
 * functions drop unwanted records and count the unparseable ones in `ShapedRows::unreadable`.
 * Request helpers that post return only the reply's "msg" or a success flag, leaving display to
 * the caller.
 */
#include "buyer/DedicatedChannels.h"

#include "platform/HttpRequest.h"
#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"

namespace vq {

namespace {

// One name/code pair; `kCardTypes` is searched in both directions by the two lookups below.
struct CardType
{
    const char16_t *name;
    const char16_t *code;
};

constexpr CardType kCardTypes[] = {
    {u"实卡", u"1"},
    {u"虚拟", u"2"},
    {u"电信", u"3"},
    {u"移动", u"4"},
    {u"联通", u"5"},
};

QString field(const QStringList &record, int index)
{
    return index < record.size() ? record.at(index) : QString();
}

JsonDoc parsed(const QString &reply)
{
    JsonDoc doc;
    doc.parse(reply);
    return doc;
}

} // namespace

// Linear search; an unknown name gives "6", which has no entry, so `cardTypeName("6")` returns
// "未知" and not the original name.
QString cardTypeCode(const QString &name)
{
    for (const CardType &type : kCardTypes) {
        if (name == QStringView(type.name))
            return QString::fromUtf16(type.code);
    }
    return QStringLiteral("6");
}

QString cardTypeName(const QString &code)
{
    for (const CardType &type : kCardTypes) {
        if (code == QStringView(type.code))
            return QString::fromUtf16(type.name);
    }
    return QStringLiteral("未知");
}

std::optional<qint64> parseCount(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    // The digit check rejects signs, decimal points and inner spaces that `toLongLong` might
    // otherwise accept: " 12 " gives 12, "" gives 0, "-1" and "1.5" give no value.
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // Still fails when the digits overflow a qint64, for example a 20-digit count.
    if (!ok)
        return std::nullopt;
    return value;
}

QStringList channelRecordSuffixes()
{
    // Each suffix follows an element prefix that ends in an index; their order must match
    // `ChannelField`.
    return {QStringLiteral("]['zs_name']"), QStringLiteral("]['zs_jiage']"),
        QStringLiteral("]['zs_duijiema']"), QStringLiteral("]['zs_shuliang']"),
        QStringLiteral("]['zs_sshuliang']")};
}

QString channelCountText(const QString &total, const QString &available)
{
    // channelCountText("10", "3") gives "总数:10 可用:3".
    return QStringLiteral("总数:") + total + QStringLiteral(" 可用:") + available;
}

ShapedRows publicChannelRows(const QList<QStringList> &records)
{
    ShapedRows shaped;
    for (const QStringList &record : records) {
        const std::optional<qint64> total = parseCount(field(record, ChannelTotal));
        const std::optional<qint64> available = parseCount(field(record, ChannelAvailable));
        // A record whose total or available count cannot be read is left out and counted in
        // `unreadable`.
        if (!total || !available) {
            ++shaped.unreadable;
            continue;
        }
        // Only both counts at 0 drop a channel; total 0 with available 5 is kept.
        if (*total == 0 && *available == 0)
            continue;
        // Shown as sent; an empty count reads as 0.
        const QString totalText = field(record, ChannelTotal).trimmed().isEmpty()
            ? QStringLiteral("0")
            : field(record, ChannelTotal);
        const QString availableText = field(record, ChannelAvailable).trimmed().isEmpty()
            ? QStringLiteral("0")
            : field(record, ChannelAvailable);
        // Column order: name, price, code, count text, raw available text; a non-empty count keeps
        // its original spacing.
        shaped.rows.append({field(record, ChannelName), field(record, ChannelPrice),
            field(record, ChannelCode), channelCountText(totalText, availableText), availableText});
    }
    return shaped;
}

ShapedRows ownChannelRows(const QList<QStringList> &records)
{
    ShapedRows shaped;
    for (const QStringList &record : records) {
        // Own channels are not parsed: only an exactly empty total drops a record, and
        // `unreadable` stays 0.
        if (field(record, ChannelTotal).isEmpty())
            continue;
        shaped.rows.append(
            {field(record, ChannelName), field(record, ChannelPrice), field(record, ChannelCode),
                channelCountText(field(record, ChannelTotal), field(record, ChannelAvailable)),
                field(record, ChannelAvailable)});
    }
    return shaped;
}

FormBody publicChannelsBody(
    const ApiClient &api, const QString &searchText, int page, const QString &pageSize)
{
    FormBody body = api.withToken();
    // The page size goes in as given text; the page number is written in decimal.
    body.addEncoded(QStringLiteral("s"), urlEncodeUtf8(searchText, false))
        .addEncoded(QStringLiteral("sign"), api.sign())
        .add(QStringLiteral("page"), QString::number(page))
        .add(QStringLiteral("limit"), pageSize);
    return body;
}

FormBody ownChannelsBody(const ApiClient &api)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    return body;
}

PlatformAnswer joinChannel(const ApiClient &api, const QString &code, bool join, std::stop_token stop)
{
    FormBody body = api.withToken();
    // The code is sent twice, under the join or leave key and as "duijiema".
    body.add(join ? QStringLiteral("SelectList") : QStringLiteral("UnSelectList"), code)
        .add(QStringLiteral("duijiema"), code)
        .addEncoded(QStringLiteral("sign"), api.sign());
    return postForAnswer(api, QStringLiteral("/api/user/zhuanshu_jr"), body, std::move(stop));
}

QString channelComboText(const QString &name, const QString &id)
{
    return name + QLatin1Char('[') + id + QLatin1Char(']');
}

QString supplySearchUrl(const QString &host, const QString &token, const QString &text)
{
    // A GET straight to the host, outside ApiClient: the token is form-encoded, the text UTF-8
    // encoded, page fixed at 1 and limit at 100.
    return QStringLiteral("http://") + host + QStringLiteral("/app/user/getItemList?token=")
        + formEncode(token) + QStringLiteral("&page=1&item=") + urlEncodeUtf8(text, true)
        + QStringLiteral("&limit=100");
}

ShapedRows supplyRows(const QList<QStringList> &records)
{
    ShapedRows shaped;
    for (const QStringList &record : records) {
        const std::optional<qint64> count = parseCount(field(record, SupplyCount));
        if (!count) {
            ++shaped.unreadable;
            continue;
        }
        // Only channels with cards now; an empty count is none.
        if (*count == 0)
            continue;
        shaped.rows.append({field(record, SupplyId), field(record, SupplyName), field(record, SupplyCode),
            field(record, SupplyPrice), QStringLiteral("可用：") + field(record, SupplyCount)});
    }
    return shaped;
}

SupplyReply searchSupply(const QString &host, const QString &token, const QString &text, std::stop_token stop)
{
    HttpRequestArgs args;
    args.url = supplySearchUrl(host, token, text);
    args.stop = std::move(stop);
    const HttpResult result = httpRequest(args);
    SupplyReply reply;
    JsonDoc doc;
    // `answered` reflects only that the body parsed; on failure `shaped` stays empty and
    // `unreadable` 0.
    reply.answered = doc.parseReply(result.body);
    if (!reply.answered)
        return reply;
    // Dotted paths, unlike the bracketed channel suffixes; their order must match `SupplyField`.
    static const QString suffixes[SupplyFieldCount] = {QStringLiteral("].id"), QStringLiteral("].entry_name"),
        QStringLiteral("].zs_duijiema"), QStringLiteral("].Project_price"), QStringLiteral("].count")};
    QList<QStringList> records;
    const int count = doc.countAt(QStringLiteral("data.data"));
    records.reserve(count);
    for (int e = 0; e < count; ++e) {
        // For e = 2 and the name suffix the path is "data.data[2].entry_name".
        const QString element = QStringLiteral("data.data[") + QString::number(e);
        QStringList record;
        for (const QString &suffix : suffixes)
            record.append(doc.textAt(element + suffix));
        records.append(std::move(record));
    }
    reply.shaped = supplyRows(records);
    return reply;
}

QStringList demandRecordSuffixes()
{
    return {QStringLiteral("]['qk_djm']"), QStringLiteral("]['qk_id']"), QStringLiteral("]['qk_jg']"),
        QStringLiteral("]['qk_kx']"), QStringLiteral("]['qk_xql']"), QStringLiteral("]['qk_bz']"),
        QStringLiteral("]['qk_sj']"), QStringLiteral("]['qk_bs']"), QStringLiteral("]['qk_zt']")};
}

QList<QStringList> demandRows(const QList<QStringList> &records)
{
    QList<QStringList> rows;
    rows.reserve(records.size());
    // Taken by value so padding never touches the caller's records; padding makes `DemandState`
    // always indexable.
    for (QStringList record : records) {
        while (record.size() < DemandFieldCount)
            record.append(QString());
        // Any state other than exactly "1", including an empty padded one, replaces the code
        // column with `kNotDockedText`.
        if (record.at(DemandState) != QStringLiteral("1"))
            record[DemandCode] = kNotDockedText;
        rows.append(std::move(record));
    }
    return rows;
}

FormBody demandsBody(const ApiClient &api)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    return body;
}

FormBody demandPostBody(const ApiClient &api, const DemandInput &input)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("id"), input.projectId)
        .add(QStringLiteral("jg"), input.reward)
        .add(QStringLiteral("xql"), input.quantity)
        .addEncoded(QStringLiteral("kx"), urlEncodeUtf8(input.cardType, true))
        .addEncoded(QStringLiteral("bz"), urlEncodeUtf8(input.remark, true));
    return body;
}

QString postDemand(const ApiClient &api, const DemandInput &input, std::stop_token stop)
{
    const JsonDoc doc
        = parsed(api.post(QStringLiteral("/api/user/xuqiu_yh"), demandPostBody(api, input), std::move(stop)));
    return doc.textAt(QStringLiteral("msg"));
}

QString deleteDemand(
    const ApiClient &api, const QString &dockingCode, const QString &demandId, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("djm"), dockingCode)
        .add(QStringLiteral("bs"), demandId)
        .addEncoded(QStringLiteral("sign"), api.sign());
    const JsonDoc doc = parsed(api.post(QStringLiteral("/api/user/xuqiu_del"), body, std::move(stop)));
    return doc.textAt(QStringLiteral("msg"));
}

DemandProjectReply searchDemandProjects(
    const ApiClient &api, const QString &text, const QString &pageSize, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("s"), urlEncodeUtf8(text, false))
        .addEncoded(QStringLiteral("sign"), api.sign())
        .add(QStringLiteral("page"), QStringLiteral("1"))
        .add(QStringLiteral("limit"), pageSize);
    const JsonDoc doc = parsed(api.post(QStringLiteral("/api/user/itemlist"), body, std::move(stop)));
    DemandProjectReply reply;
    reply.succeeded = ReplyEnvelope::succeeded(doc);
    // On failure `projects` stays empty.
    if (!reply.succeeded)
        return reply;
    const int count = doc.countAt(QStringLiteral("data"));
    for (int i = 0; i < count; ++i) {
        const QString item = QStringLiteral("data[") + QString::number(i);
        const QString id = doc.textAt(item + QStringLiteral("]['id']"));
        // An id "7", name "X" and type "Y" give the text "[7]X-Y".
        reply.projects.append({id,
            QLatin1Char('[') + id + QLatin1Char(']') + doc.textAt(item + QStringLiteral("]['entry_name']"))
                + QLatin1Char('-') + doc.textAt(item + QStringLiteral("].leixing"))});
    }
    return reply;
}

} // namespace vq
