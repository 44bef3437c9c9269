/*
 * Builds the form bodies of the buyer's number requests, posts them through ApiClient and turns
 * the JSON replies into plain reply structs, plus small helpers that turn combo, column and
 * count-box texts into request values. Each request starts from api.withToken(), adds its own
 * fields and ends with the sign added already encoded. Its reply is judged by
 * ReplyEnvelope::succeeded. Callers read succeeded and message; nothing here reports failure any
 * other way, and the data fields of a reply are filled only when it succeeded.
 */
#include "buyer/NumberRequests.h"

#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"

namespace vq {

namespace {

// Wraps parse so callers can keep the document const; the outcome of parse is not checked, so a
// reply that does not parse is judged only by what the later lookups on the document yield.
JsonDoc parsed(const QString &reply)
{
    JsonDoc doc;
    doc.parse(reply);
    return doc;
}

} // namespace

TakeReply takeNumber(const ApiClient &api, const TakeRequest &request, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("region"), request.region)
        .add(QStringLiteral("yys"), request.operatorName)
        .add(QStringLiteral("xiangmu"), request.projectId)
        .add(QStringLiteral("iphone"), request.phone)
        .add(QStringLiteral("kaxing"), request.cardType)
        .addEncoded(QStringLiteral("sign"), api.sign());
    // The caller's stop token is moved into the post, so a stop requested by the caller reaches
    // this request.
    const JsonDoc doc = parsed(api.post(QStringLiteral("/api/user/quhao"), body, std::move(stop)));
    TakeReply reply;
    reply.succeeded = ReplyEnvelope::succeeded(doc);
    reply.message = doc.textAt(QStringLiteral("msg"));
    // On a refusal the data fields stay empty and only message carries the platform's text.
    if (reply.succeeded) {
        reply.type = doc.textAt(QStringLiteral("data.type"));
        reply.phone = doc.textAt(QStringLiteral("data.iphone"));
        reply.price = doc.textAt(QStringLiteral("data.koufei"));
        reply.region = doc.textAt(QStringLiteral("data.guishudi"));
        reply.orderId = doc.textAt(QStringLiteral("data.id"));
    }
    return reply;
}

PollReply pollCode(const ApiClient &api, const QString &orderId, const QString &phone, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("id"), orderId)
        .add(QStringLiteral("iphone"), phone)
        .addEncoded(QStringLiteral("sign"), api.sign());
    const JsonDoc doc = api.postDoc(QStringLiteral("/api/user/quma"), body, std::move(stop));
    PollReply reply;
    // A success without a code is not an arrival: the row keeps waiting for the real SMS.
    const QString code = doc.textAt(QStringLiteral("yanzhengma"));
    reply.succeeded = ReplyEnvelope::succeeded(doc) && !code.isEmpty();
    if (reply.succeeded) {
        reply.code = code;
        // The SMS text is read only together with a code, so a reply without a code never fills
        // sms either.
        reply.sms = doc.textAt(QStringLiteral("duanxin"));
    }
    return reply;
}

OrderReply finishOrder(const ApiClient &api, OrderAction action, const QString &orderId, const QString &phone,
    std::stop_token stop)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("id"), orderId)
        .add(QStringLiteral("iphone"), phone)
        .addEncoded(QStringLiteral("sign"), api.sign());
    // Release posts to shifang; any other action, here Blacklist, posts to lahei.
    const QString path = action == OrderAction::Release ? QStringLiteral("/api/user/shifang")
                                                        : QStringLiteral("/api/user/lahei");
    const JsonDoc doc = parsed(api.post(path, body, std::move(stop)));
    // answered is true whenever the reply has a non-empty "code", so a refusal that carries a code
    // still counts as answered, while an empty or unparsed reply does not.
    return {ReplyEnvelope::succeeded(doc), doc.textAt(QStringLiteral("msg")),
        !doc.textAt(QStringLiteral("code")).isEmpty()};
}

QString orderIdText(const QString &idColumn)
{
    // The cut is at the first dash: "123-4-5" gives "123", "123" stays "123", and "-5" gives an
    // empty id.
    const qsizetype dash = idColumn.indexOf(QLatin1Char('-'));
    return dash < 0 ? idColumn : idColumn.left(dash);
}

QString channelText(const QString &type)
{
    // Only an exact match with the hall type counts; any other text, the empty one included, reads
    // as a dedicated channel.
    return type == QStringLiteral("普通") ? QStringLiteral("大厅号") : QStringLiteral("专属号");
}

QString operatorFilter(const QString &comboText)
{
    static const QStringList names{QStringLiteral("电信"), QStringLiteral("移动"), QStringLiteral("联通")};
    // The combo's placeholder "运营商" is not in the list, so it yields an empty value and the
    // request carries no operator filter.
    return names.contains(comboText) ? comboText : QString();
}

QString cardTypeFilter(const QString &comboText)
{
    return comboText == QStringLiteral("卡型") ? QString() : comboText;
}

QString regionFilter(const QString &comboText)
{
    return comboText == QStringLiteral("地区") ? QString() : comboText;
}

int takeCount(const QString &text)
{
    bool ok = false;
    // Surrounding spaces are dropped first: "  12 " gives 12, while "12a" or an empty box gives 0;
    // a signed text such as "-3" passes through as -3.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString ProjectChoice::itemText() const
{
    // With id "12", name "X" and price "0.5" the item reads "[12]X-价格：0.5".
    return QLatin1Char('[') + id + QLatin1Char(']') + name + QStringLiteral("-价格：") + price;
}

ProjectSearchReply searchProjectCombo(
    const ApiClient &api, const QString &text, const QString &pageSize, std::stop_token stop)
{
    FormBody body = api.withToken();
    // The search text goes in already encoded; the page is fixed at 1 and the page size is
    // whatever the caller passes.
    body.addEncoded(QStringLiteral("s"), urlEncodeUtf8(text, false))
        .addEncoded(QStringLiteral("sign"), api.sign())
        .add(QStringLiteral("page"), QStringLiteral("1"))
        .add(QStringLiteral("limit"), pageSize);
    ProjectSearchReply reply;
    // The raw text is kept before parsing so that a refusal can be shown exactly as it arrived.
    reply.raw = api.post(QStringLiteral("/api/user/xm_caidan2"), body, std::move(stop));
    const JsonDoc doc = parsed(reply.raw);
    reply.succeeded = ReplyEnvelope::succeeded(doc);
    if (!reply.succeeded)
        return reply;
    const int count = doc.countAt(QStringLiteral("data"));
    reply.projects.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The path is completed per field: for i = 2 it becomes "data[2]['id']",
        // "data[2]['entry_name']" and "data[2]['Project_price']".
        const QString item = QStringLiteral("data[") + QString::number(i);
        reply.projects.append({doc.textAt(item + QStringLiteral("]['id']")),
            doc.textAt(item + QStringLiteral("]['entry_name']")),
            doc.textAt(item + QStringLiteral("]['Project_price']"))});
    }
    return reply;
}

} // namespace vq
