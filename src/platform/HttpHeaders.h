#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Pure text helpers behind httpRequest / httpTextFetch: request header text in the callers'
// "Name: value\r\nName: value" form, the cookie texts, and proxy credentials. No I/O here, so
// every rule can be checked as a table.
namespace vq::http {

struct HeaderField
{
    QString name;
    QString value;

    friend bool operator==(const HeaderField &, const HeaderField &) = default;
};

// The user agent the standard header set carries when the caller names none.
inline constexpr char16_t kDefaultUserAgent[] = u"Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Method number as the callers code it: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE,
// 6 TRACE, 7 CONNECT; anything else is GET.
QString methodName(int method);

// The header lines of a text: split at line breaks, empty lines skipped.
QStringList headerLines(const QString &headers);

// "content-type" -> "Content-Type": the first letter of every "-"-separated part upper-cased,
// the rest unchanged.
QString capitaliseHeaderName(const QString &name);

// Every line with ":" rewritten with its name capitalised, the rest of the line untouched;
// lines without ":" are dropped. Lines are joined with "\r\n".
QString normaliseHeaderNames(const QString &headers);

// True when a line of that name (compared without case, surrounding spaces ignored) exists.
bool hasHeader(const QString &headers, QStringView name);

// Value of the first line of that name, trimmed; empty when there is none.
QString headerValue(const QString &headers, QStringView name);

// Appends the standard lines the text lacks: Accept, Referer (the url), Accept-Language,
// User-Agent (only with withUserAgent) and, for method 1, the form Content-Type. A caller's
// line of the same name, in any case, suppresses the default.
QString completeHeaders(const QString &headers, const QString &url, int method, bool withUserAgent);

// Name/value pairs as sent, both trimmed; a line without ":" has an empty value.
QList<HeaderField> headerFields(const QString &headers);

// The Cookie header value for a caller's cookie text: every "Cookie:" (any case) removed,
// line breaks removed so a cookie text cannot start another header, trimmed.
QString cookieHeaderValue(const QString &cookies);

// name=value of every "Set-Cookie" response line (attributes after the first ";" dropped),
// joined with "; ".
QString harvestSetCookies(const QStringList &responseHeaderLines);

// Returned items first, then sent items whose names were not returned; "=deleted" items and
// exact duplicates are removed. Both inputs and the result are "; "-separated.
QString mergeCookies(const QString &sent, const QString &returned);

// "Basic " + Base64 of user ":" password (UTF-8).
QByteArray basicCredentials(const QString &user, const QString &password);

} // namespace vq::http
