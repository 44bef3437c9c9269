/*
 * Builds the merchant pipeline's platform requests and reads their replies. Each request fills a
 * form body with the ApiClient's token and sign plus its own fields, then posts it with the
 * caller's stop token. The SMS upload returns the raw reply, and classifyUploadReply turns it into
 * a verdict. The bytes overload falls back to the text overload for text replies and for bodies
 * that don't parse. Both overloads end in verdictOf once the JSON parses.
 */
#include "merchant/pipeline/MerchantRequests.h"

#include "platform/Codecs.h"
#include "platform/JsonDoc.h"
#include "platform/UrlEncoding.h"

namespace vq {

QString numberList(const QStringList &phones)
{
    QString list;
    for (const QString &phone : phones)
        list += phone + QLatin1Char(',');
    return list;
}

NumberUploadResult uploadNumbers(
    const ApiClient &api, const QString &country, const QString &list, std::stop_token stop)
{
    FormBody body;
    body.add(QStringLiteral("country"), country);
    body.add(QStringLiteral("token"), api.token());
    body.addEncoded(QStringLiteral("sign"), api.sign());
    body.add(QStringLiteral("iphone"), list);
    const JsonDoc doc = api.postDoc(QStringLiteral("/api/sh/API_Merchant_number"), body, std::move(stop));
    NumberUploadResult result;
    // Data fields are read only on success; a refused upload keeps them empty and carries msg
    // instead.
    result.succeeded = ReplyEnvelope::succeeded(doc);
    if (result.succeeded) {
        result.time = doc.textAt(QStringLiteral("data.shijian"));
        result.kind = doc.textAt(QStringLiteral("data.leixing"));
        result.region = doc.textAt(QStringLiteral("data.guishudi"));
        result.carrier = doc.textAt(QStringLiteral("data.yys"));
    } else {
        result.message = doc.textAt(QStringLiteral("msg"));
    }
    return result;
}

ApiReply uploadSms(const ApiClient &api, const QString &phone, const QString &content, std::stop_token stop)
{
    FormBody body;
    body.add(QStringLiteral("iphone"), phone);
    // Only the SMS content is added with the UTF-8 encoding; the other fields use add's default.
    body.add(QStringLiteral("content"), content, ValueEncoding::Utf8);
    body.add(QStringLiteral("token"), api.token());
    body.addEncoded(QStringLiteral("sign"), api.sign());
    return api.exchangeBytes(QStringLiteral("/api/sh/API_SMS_upload"), body, std::move(stop));
}

namespace {

// A parsed 2xx reply: the platform's own only with a "code" (not null, not an empty object).
UploadVerdict verdictOf(const JsonDoc &doc)
{
    // code is compared as JSON text, so a literal null and an empty object are caught as well as
    // an empty result. Any of them means the reply is not the platform's verdict, so the SMS is
    // retried.
    const QString code = doc.jsonAt(QStringLiteral("code"));
    if (code.isEmpty() || code == QLatin1String("null") || code == QLatin1String("{}"))
        return UploadVerdict::RetryLater;
    return ReplyEnvelope::succeeded(doc) ? UploadVerdict::Taken : UploadVerdict::Refused;
}

} // namespace

UploadVerdict classifyUploadReply(int status, const QString &body)
{
    // The status is checked before the body, so status 0 or an error page is never read as a
    // refusal.
    if (status < 200 || status > 299)
        return UploadVerdict::RetryLater;
    if (body.isEmpty())
        return UploadVerdict::Refused;
    // The reply decoder drops a byte-order mark; one that got through still is no reason to retry.
    const QString text = body.startsWith(QChar(0xFEFF)) ? body.mid(1) : body;
    JsonDoc doc;
    if (!doc.parse(text))
        return UploadVerdict::RetryLater;
    return verdictOf(doc);
}

UploadVerdict classifyUploadReply(const ApiReply &reply)
{
    // A reply with no body bytes is judged wholly by its text: status 0 with empty text gives
    // RetryLater from the first check of the text rule.
    if (reply.body.isEmpty()) // a reply made as text (or no answer)
        return classifyUploadReply(reply.status, reply.text);
    if (reply.status < 200 || reply.status > 299)
        return UploadVerdict::RetryLater;
    JsonDoc doc;
    if (!doc.parseReply(reply.body)) // empty, a stray mark, not JSON: the text's rule decides
        return classifyUploadReply(reply.status, decodeReply(reply.body));
    return verdictOf(doc);
}

bool isUnmatchedReply(const ApiReply &reply)
{
    JsonDoc doc;
    // Bytes are parsed when present, otherwise the text; a reply that doesn't parse is never
    // counted as unmatched.
    if (!(reply.body.isEmpty() ? doc.parse(reply.text) : doc.parseReply(reply.body)))
        return false;
    return doc.textAt(QStringLiteral("msg")).contains(QStringLiteral("匹配失败"));
}

OnlineCount fetchTotalOnline(const ApiClient &api, const QString &userName, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.add(QStringLiteral("name"), userName);
    body.addEncoded(QStringLiteral("sign"), api.sign());
    JsonDoc doc;
    // A failed parse is not checked here. succeededStrict on the resulting document decides, and
    // count stays empty unless it passes.
    doc.parse(api.post(QStringLiteral("/api/sh/pc_ka_sl"), body, std::move(stop)));
    OnlineCount result;
    result.succeeded = ReplyEnvelope::succeededStrict(doc);
    if (result.succeeded)
        result.count = doc.subDoc(QStringLiteral("sl")).toJson();
    return result;
}

QString offlineList(const QStringList &phones)
{
    QString list;
    for (const QString &phone : phones)
        list += QLatin1Char(',') + phone;
    return list;
}

void reportOffline(const ApiClient &api, const QString &list, std::stop_token stop)
{
    FormBody body = api.withToken();
    body.addEncoded(QStringLiteral("sign"), api.sign());
    body.add(QStringLiteral("iphone"), list);
    // The reply is discarded, so a failed report leaves no trace in the result.
    api.post(QStringLiteral("/api/sh/API_Offline_number"), body, std::move(stop));
}

} // namespace vq
