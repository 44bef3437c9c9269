#include "platform/HttpHeaders.h"

#include <QRegularExpression>

namespace vq::http {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
const QString kCookieSeparator = QStringLiteral("; ");

// Name of a "Name: value" line, trimmed; null when the line has no ":".
QString lineName(const QString &line)
{
    const qsizetype colon = line.indexOf(u':');
    return colon < 0 ? QString() : line.left(colon).trimmed();
}

void appendLine(QString &headers, const QString &line)
{
    if (!headers.isEmpty() && !headers.endsWith(kLineBreak))
        headers += kLineBreak;
    headers += line;
}

QStringList cookieItems(const QString &text)
{
    QStringList items;
    const QStringList parts = text.split(u';', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

QString cookieName(const QString &item)
{
    const qsizetype eq = item.indexOf(u'=');
    return (eq < 0 ? item : item.left(eq)).trimmed();
}

} // namespace

QString methodName(int method)
{
    switch (method) {
    case 1:
        return QStringLiteral("POST");
    case 2:
        return QStringLiteral("HEAD");
    case 3:
        return QStringLiteral("PUT");
    case 4:
        return QStringLiteral("OPTIONS");
    case 5:
        return QStringLiteral("DELETE");
    case 6:
        return QStringLiteral("TRACE");
    case 7:
        return QStringLiteral("CONNECT");
    default:
        return QStringLiteral("GET");
    }
}

QStringList headerLines(const QString &headers)
{
    // Any lone CR or LF counts as a break too: passed on inside a header it would let the
    // text start a header of its own.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return headers.split(breaks, Qt::SkipEmptyParts);
}

QString capitaliseHeaderName(const QString &name)
{
    QString out = name;
    bool partStart = true;
    for (QChar &c : out) {
        if (partStart)
            c = c.toUpper();
        partStart = c == u'-';
    }
    return out;
}

QString normaliseHeaderNames(const QString &headers)
{
    QStringList out;
    const QStringList lines = headerLines(headers);
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        out.append(capitaliseHeaderName(line.left(colon).trimmed()) + line.mid(colon));
    }
    return out.join(kLineBreak);
}

bool hasHeader(const QString &headers, QStringView name)
{
    const QStringList lines = headerLines(headers);
    for (const QString &line : lines) {
        if (lineName(line).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString headerValue(const QString &headers, QStringView name)
{
    const QStringList lines = headerLines(headers);
    for (const QString &line : lines) {
        if (lineName(line).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(line.indexOf(u':') + 1).trimmed();
    }
    return {};
}

QString completeHeaders(const QString &headers, const QString &url, int method, bool withUserAgent)
{
    QString out = headers;
    const auto addMissing = [&out, &headers](QStringView name, const QString &value) {
        if (!hasHeader(headers, name))
            appendLine(out, name.toString() + QStringLiteral(": ") + value);
    };
    addMissing(u"Accept", QStringLiteral("*/*"));
    addMissing(u"Referer", url);
    addMissing(u"Accept-Language", QStringLiteral("zh-cn"));
    if (withUserAgent)
        addMissing(u"User-Agent", QString::fromUtf16(kDefaultUserAgent));
    if (method == 1)
        addMissing(u"Content-Type", QStringLiteral("application/x-www-form-urlencoded"));
    return out;
}

QList<HeaderField> headerFields(const QString &headers)
{
    QList<HeaderField> fields;
    const QStringList lines = headerLines(headers);
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        HeaderField field{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()};
        if (!field.name.isEmpty())
            fields.append(std::move(field));
    }
    return fields;
}

QString cookieHeaderValue(const QString &cookies)
{
    QString value = cookies;
    value.remove(QStringLiteral("Cookie:"), Qt::CaseInsensitive);
    value.remove(u'\r');
    value.remove(u'\n');
    return value.trimmed();
}

QString harvestSetCookies(const QStringList &responseHeaderLines)
{
    QStringList items;
    for (const QString &line : responseHeaderLines) {
        // Header names are case-insensitive; some servers and proxies send "set-cookie".
        if (lineName(line).compare(u"Set-Cookie", Qt::CaseInsensitive) != 0)
            continue;
        QString item = line.mid(line.indexOf(u':') + 1);
        const qsizetype semicolon = item.indexOf(u';');
        if (semicolon >= 0)
            item.truncate(semicolon);
        item = item.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items.join(kCookieSeparator);
}

QString mergeCookies(const QString &sent, const QString &returned)
{
    QStringList merged = cookieItems(returned);
    QStringList names;
    for (const QString &item : std::as_const(merged))
        names.append(cookieName(item));
    const QStringList sentItems = cookieItems(sent);
    for (const QString &item : sentItems) {
        const QString name = cookieName(item);
        if (names.contains(name))
            continue;
        names.append(name);
        merged.append(item);
    }
    // A server deletes a cookie by setting it to "deleted".
    merged.removeIf([](const QString &item) { return item.endsWith(QLatin1String("=deleted")); });
    merged.removeDuplicates();
    return merged.join(kCookieSeparator);
}

QByteArray basicCredentials(const QString &user, const QString &password)
{
    return QByteArrayLiteral("Basic ") + (user + u':' + password).toUtf8().toBase64();
}

} // namespace vq::http
