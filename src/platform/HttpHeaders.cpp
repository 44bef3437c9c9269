/*
 * Turns a caller's request header text and cookie texts into what a request needs: header lines
 * split out, names capitalised, missing standard lines appended, name/value pairs extracted,
 * Set-Cookie values harvested and merged with the cookies sent, and Basic credentials built. The
 * line-based helpers all walk the text through forEachLine, which breaks at any CR or LF and skips
 * empty lines, so a stray break cannot open an extra header. No state is kept between calls.
 */
#include "platform/HttpHeaders.h"

namespace vq::http {

namespace {

const QString kLineBreak = QStringLiteral("\r\n");
const QString kCookieSeparator = QStringLiteral("; ");

// Calls f with every non-empty line of the text, without copying; f returns false to stop.
// Any lone CR or LF counts as a break too: passed on inside a header it would let the text
// start a header of its own. Every request goes through here, so nothing is allocated.
template <typename F> void forEachLine(QStringView text, F f)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    // The loop runs to i == size so a last line without a break is still passed: "A: 1\r\nB: 2"
    // (size 10) yields "A: 1" at i=4, nothing at i=5, and "B: 2" at i=10.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i > start && !f(text.sliced(start, i - start)))
            return;
        // Moving start past each break makes the empty slice between "\r" and "\n" fail the i >
        // start test.
        start = i + 1;
    }
}

// True when the line has a ":" and the trimmed text before it is the name (any case).
bool sameName(QStringView line, QStringView name)
{
    // A line without ":" never matches; " accept : x" matches "Accept".
    const qsizetype colon = line.indexOf(u':');
    return colon >= 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

void appendLine(QString &headers, const QString &line)
{
    // A break is added only when missing, so text already ending in "\r\n" gets no empty line.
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
    // An item without "=" is its own name.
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
        // Method 0 and every unknown number land here.
        return QStringLiteral("GET");
    }
}

QStringList headerLines(const QString &headers)
{
    QStringList lines;
    forEachLine(headers, [&lines](QStringView line) {
        lines.append(line.toString());
        return true;
    });
    return lines;
}

QString capitaliseHeaderName(const QString &name)
{
    QString out = name;
    bool partStart = true;
    for (QChar &c : out) {
        if (partStart)
            c = c.toUpper();
        // The flag is set from the character just handled, so only a character after "-" is
        // upper-cased next: "content-type" -> "Content-Type".
        partStart = c == u'-';
    }
    return out;
}

QString normaliseHeaderNames(const QString &headers)
{
    QString out;
    out.reserve(headers.size());
    forEachLine(headers, [&out](QStringView line) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return true;
        if (!out.isEmpty())
            out += kLineBreak;
        // The name is capitalised in place inside out, then the line from the colon on is appended
        // unchanged, keeping the value's spacing.
        const qsizetype nameStart = out.size();
        out += line.first(colon).trimmed();
        bool partStart = true;
        for (qsizetype i = nameStart; i < out.size(); ++i) {
            if (partStart)
                out[i] = out[i].toUpper();
            partStart = out[i] == u'-';
        }
        out += line.sliced(colon);
        return true;
    });
    return out;
}

bool hasHeader(const QString &headers, QStringView name)
{
    bool found = false;
    forEachLine(headers, [&found, name](QStringView line) {
        // found is overwritten per line, but the walk stops at the first match, so it ends true
        // only then.
        found = sameName(line, name);
        return !found;
    });
    return found;
}

QString headerValue(const QString &headers, QStringView name)
{
    QString value;
    forEachLine(headers, [&value, name](QStringView line) {
        if (!sameName(line, name))
            return true;
        // Only the first matching line counts; later lines of the same name are ignored.
        value = line.sliced(line.indexOf(u':') + 1).trimmed().toString();
        return false;
    });
    return value;
}

QString completeHeaders(const QString &headers, const QString &url, int method, bool withUserAgent)
{
    QString out = headers;
    // Presence is checked in the caller's text, not in out, so only the caller's own lines
    // suppress a default.
    const auto addMissing = [&out, &headers](QStringView name, const QString &value) {
        if (!hasHeader(headers, name))
            appendLine(out, name.toString() + QStringLiteral(": ") + value);
    };
    addMissing(u"Accept", QStringLiteral("*/*"));
    addMissing(u"Referer", url);
    addMissing(u"Accept-Language", QStringLiteral("zh-cn"));
    if (withUserAgent)
        addMissing(u"User-Agent", QString::fromUtf16(kDefaultUserAgent));
    // Method 1 is POST in methodName's numbering.
    if (method == 1)
        addMissing(u"Content-Type", QStringLiteral("application/x-www-form-urlencoded"));
    return out;
}

QList<HeaderField> headerFields(const QString &headers)
{
    QList<HeaderField> fields;
    forEachLine(headers, [&fields](QStringView line) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return true;
        const QStringView name = line.first(colon).trimmed();
        // Lines without ":" and lines with an empty name yield no field.
        if (!name.isEmpty())
            fields.append(HeaderField{name.toString(), line.sliced(colon + 1).trimmed().toString()});
        return true;
    });
    return fields;
}

QString cookieHeaderValue(const QString &cookies)
{
    QString value = cookies;
    // Every "Cookie:" anywhere in the text is removed, not only a leading one.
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
        if (!sameName(line, u"Set-Cookie"))
            continue;
        // "Set-Cookie: sid=ab; Path=/" gives "sid=ab".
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
        // Returned names win: sent "a=1; b=2" with returned "a=9" gives "a=9; b=2".
        if (names.contains(name))
            continue;
        names.append(name);
        merged.append(item);
    }
    // A server deletes a cookie by setting it to "deleted".
    merged.removeIf([](const QString &item) { return item.endsWith(QLatin1String("=deleted")); });
    // Catches an item repeated word for word in the returned text.
    merged.removeDuplicates();
    return merged.join(kCookieSeparator);
}

QByteArray basicCredentials(const QString &user, const QString &password)
{
    // Base64 of the UTF-8 "user:password" text.
    return QByteArrayLiteral("Basic ") + (user + u':' + password).toUtf8().toBase64();
}

} // namespace vq::http
