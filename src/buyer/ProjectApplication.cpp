/*
 * Supports applying for a new project: cutting a keyword out of a pasted SMS, fetching the country
 * list, checking the typed fields and posting the application. Both requests go through ApiClient
 * and are read with JsonDoc. applicationRefusal returns the message for the first empty field, or
 * nothing when all four are filled, and applyForProject hands back only the reply's "msg".
 */
#include "buyer/ProjectApplication.h"

#include "platform/JsonDoc.h"
#include "platform/TextCut.h"
#include "platform/UrlEncoding.h"

namespace vq {

QString keywordOf(const QString &smsText)
{
    // The full-width pair wins: "【Foo】code 1" gives "Foo", and the ASCII pair is tried only when
    // that cut is empty.
    const QString keyword = textBetween(smsText, QStringLiteral("【"), QStringLiteral("】"));
    if (!keyword.isEmpty())
        return keyword;
    return textBetween(smsText, QStringLiteral("["), QStringLiteral("]"));
}

QString CountryChoice::itemText() const
{
    return name + QLatin1Char('-') + code;
}

QList<CountryChoice> fetchCountries(const ApiClient &api, std::stop_token stop)
{
    // The only request without token and sign.
    FormBody body;
    // The body holds only an "s" field carrying the encoded empty string.
    body.addEncoded(QStringLiteral("s"), urlEncodeUtf8(QString()));
    JsonDoc doc;
    doc.parse(api.post(QStringLiteral("/api/sh/shenhe"), body, std::move(stop)));
    QList<CountryChoice> countries;
    const int count = doc.countAt(QStringLiteral("data"));
    countries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString item = QStringLiteral("data[") + QString::number(i);
        // For i = 0 the lookups are "data[0].name" and "data[0].code".
        countries.append({doc.textAt(item + QStringLiteral("].name")), doc.textAt(item + QStringLiteral("].code"))});
    }
    return countries;
}

QString applicationRefusal(
    const QString &country, const QString &projectName, const QString &keyword, const QString &smsTemplate)
{
    // The order of these checks decides which single message is shown when several fields are
    // empty.
    if (country.isEmpty())
        return QStringLiteral("国家不正确");
    if (projectName.isEmpty())
        return QStringLiteral("项目名称不正确");
    if (keyword.isEmpty())
        return QStringLiteral("关键字不能为空");
    if (smsTemplate.isEmpty())
        return QStringLiteral("模板不能为空");
    return {};
}

QString applyForProject(const ApiClient &api, const ProjectApplication &application, std::stop_token stop)
{
    // Typed texts go form-encoded: an "&" or "=" in a template stays inside its value.
    FormBody body = api.withToken();
    body.add(QStringLiteral("leixing"), application.kind)
        .add(QStringLiteral("keyword"), application.keyword)
        .add(QStringLiteral("Template"), application.smsTemplate)
        .add(QStringLiteral("entry_name"), application.name)
        .add(QStringLiteral("Project_price"), application.price)
        .addEncoded(QStringLiteral("sign"), api.sign());
    JsonDoc doc;
    doc.parse(api.post(QStringLiteral("/api/user/item_sq"), body, std::move(stop)));
    // The reply's success flag is not read, so success and refusal both come back only as their
    // "msg" text.
    return doc.textAt(QStringLiteral("msg"));
}

} // namespace vq
