#pragma once

#include "platform/HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vq {

// One accepted line of the link file: "phone----link".
struct LinkEntry
{
    int line = 0; // 1-based line number in the file; skipped lines keep their numbers
    QString phone;
    QString link;

    friend bool operator==(const LinkEntry &, const LinkEntry &) = default;
};

// Lines end at "\n" (a "\r" before it is dropped, so "\r\n" files read the same). The phone
// is the text before the first "----", the link the text after the last one; a line where
// either is empty is skipped.
QList<LinkEntry> parseLinkFile(const QString &text);

// The user's desktop folder. Tests point it at a folder of their own.
QString desktopFolder();
void setDesktopFolderForTesting(const QString &folder); // empty: the real desktop again

struct LinkFileLocation
{
    QString path; // empty when refused
    QString refusal; // why the special account name was not used as a file name
};

// "Tarvo/123.txt" in the desktop folder, or "Tarvo/<account>.txt" when the user is the
// special account. An account name that would reach outside "Tarvo" (separators, "..",
// a drive or root) is refused.
LinkFileLocation linkFileLocation(
    const QString &desktop, const QString &userName, const QString &specialAccount);

// The whole file as local code-page (GBK) text; empty when missing, unreadable or too big.
QString readLinkFile(const QString &path);
inline constexpr qint64 kLinkFileMaxBytes = 16 * 1024 * 1024;

// The server-reading body: {"token": ..., "phones": {"<line-1>": {"phone", "link", "country"}}}.
QByteArray syncApiPhonesBody(const QString &token, const QList<LinkEntry> &entries, const QString &country);

// Reply formats of the links (combo index).
enum class LinkFormat { None = 0, Json = 1, Text = 2 };

// Only http and https links are fetched.
bool isFetchableLink(const QString &link);
inline constexpr qint64 kLinkReplyMaxBytes = 256 * 1024;

struct LinkAnswer
{
    enum Kind { Nothing, NoSms, Sms };
    Kind kind = Nothing;
    QString content;
};

// What one link exchange says. Only a 2xx answer counts; anything else is no answer.
LinkAnswer readLinkAnswer(LinkFormat format, const HttpResult &result);

} // namespace vq
