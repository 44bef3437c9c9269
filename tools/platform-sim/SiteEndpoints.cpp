// Plain text files of the platform server and the per-number SMS link pages that
// merchants' link-card sources read.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace vq::sim {

namespace {

// Builds a handler for one text file: a value stored under the settings key "file:" plus the path
// wins, otherwise the fixed fallback, or the request's host when fallback is null. The lambda
// keeps the fallback pointer, so it must outlive the route, as the string literals passed in do.
SimRoutes::RawHandler textFile(const char *path, const char *fallback)
{
    return [path = QString::fromLatin1(path), fallback](const SimRequest &request, SimStore &store) {
        const QVariant stored = store.scalar(
            "SELECT value FROM settings WHERE key = ?", {QString(QStringLiteral("file:") + path)});
        if (stored.isValid())
            return SimReply::text(stored.toString().toUtf8());
        // "/yuming.txt" defaults to the address the client used to reach us.
        return SimReply::text(fallback ? QByteArray(fallback) : request.host());
    };
}

// Serves the SMS page of the token in the query string; the row's mode is checked first and can
// turn the answer into a dropped connection, a 500 error page or a redirect to target before any
// content is sent.
SimReply linkPage(const SimRequest &request, SimStore &store)
{
    const QString token
        = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(QStringLiteral("token"));
    const auto page
        = store.queryOne("SELECT format, content, mode, target FROM link_pages WHERE token = ?", {token});
    // An unknown or missing token still gets a normal JSON reply, with code 2 and empty sms
    // fields.
    if (!page)
        return SimReply::json(R"({"code":2,"msg":"token error","data":{"sms":"","sms_content":""}})");
    // Links that misbehave, for the clients that must survive them.
    const QString mode = page->value(QStringLiteral("mode")).toString();
    if (mode == QLatin1String("hang")) {
        SimReply reply;
        reply.hangUp = true;
        return reply;
    }
    if (mode == QLatin1String("error")) {
        // An error page whose text would read as an SMS if the status were ignored.
        SimReply reply = SimReply::text("<html><body><h1>500 Internal Server Error</h1></body></html>", 500);
        reply.contentType = "text/html; charset=utf-8";
        return reply;
    }
    if (mode == QLatin1String("redirect")) {
        SimReply reply = SimReply::text("<html><body>moved</body></html>", 302);
        reply.contentType = "text/html; charset=utf-8";
        reply.headers.append(HeaderLine("Location", page->value(QStringLiteral("target")).toString().toUtf8()));
        return reply;
    }
    const QString content = page->value(QStringLiteral("content")).toString();
    // Format 2 answers plain text, with a fixed placeholder when no SMS is stored; any other
    // format gets the JSON envelope below.
    if (page->value(QStringLiteral("format")).toInt() == 2)
        return SimReply::text(content.isEmpty() ? QStringLiteral("暂时没有短信").toUtf8() : content.toUtf8());
    // Code is 0 with "success" when content is stored and 1 with "failure" when it is empty; "sms"
    // is always empty and the text goes in "sms_content".
    const bool has = !content.isEmpty();
    const QJsonObject reply{{QStringLiteral("code"), has ? 0 : 1},
        {QStringLiteral("msg"), has ? QStringLiteral("success") : QStringLiteral("failure")},
        {QStringLiteral("data"),
            QJsonObject{{QStringLiteral("sms"), QString()}, {QStringLiteral("sms_content"), content}}}};
    return SimReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

} // namespace

// Returns the phone's link token, creating the row with a random 16-hex-character token and format
// 1 on first use, then applies only the fields set in change. As with every SimStore statement,
// the caller runs this inside transaction().
QString linkPageFor(SimStore &store, const QString &phone, const LinkPageChange &change)
{
    QString token = store.scalar("SELECT token FROM link_pages WHERE phone = ?", {phone}).toString();
    if (token.isEmpty()) {
        token = randomHex(8);
        store.exec("INSERT INTO link_pages (token, phone, format) VALUES (?, ?, 1)", {token, phone});
    }
    if (change.format)
        store.exec("UPDATE link_pages SET format = ? WHERE token = ?", {*change.format == 2 ? 2 : 1, token});
    if (change.content)
        store.exec("UPDATE link_pages SET content = ? WHERE token = ?", {*change.content, token});
    if (change.mode)
        store.exec("UPDATE link_pages SET mode = ? WHERE token = ?", {*change.mode, token});
    if (change.target)
        store.exec("UPDATE link_pages SET target = ? WHERE token = ?", {*change.target, token});
    return token;
}

void registerSiteEndpoints(SimRoutes &routes)
{
    routes.raw("GET", "/yuming.txt", textFile("/yuming.txt", nullptr));
    routes.raw("GET", "/banben.txt", textFile("/banben.txt", "4.0"));
    routes.raw("GET", "/kashangbanben.txt", textFile("/kashangbanben.txt", "1.3"));
    routes.raw("GET", "/get_msg", linkPage);
}

} // namespace vq::sim
