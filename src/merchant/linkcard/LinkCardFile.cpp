/*
 * Reads the desktop link file and turns it into data for the two reading modes. linkFileLocation
 * picks Tarvo/123.txt or a per-account file, readLinkFile loads it as GBK text, and parseLinkFile
 * splits it into phone/link entries. syncApiPhonesBody packs those entries into the JSON body the
 * server mode sends. readLinkAnswer interprets one HTTP reply from a link in the chosen format for
 * the local mode. The desktop folder can be overridden through a mutex-guarded string.
 */
#include "merchant/linkcard/LinkCardFile.h"

#include "platform/Codecs.h"
#include "platform/JsonDoc.h"
#include "platform/WebLink.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QUrl>
#include <yyjson.h>

namespace vq {

namespace {

const QString kSeparator = QStringLiteral("----");

// Guards g_desktopOverride so desktopFolder never reads it while setDesktopFolderForTesting is
// writing it.
QMutex g_desktopLock;
QString g_desktopOverride;

} // namespace

QList<LinkEntry> parseLinkFile(const QString &text)
{
    QList<LinkEntry> entries;
    // Splitting on '\n' alone keeps each index equal to the line's position, so entry.line stays
    // the file's line number even when earlier lines are skipped; a trailing newline yields an
    // empty last element that is skipped.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype first = line.indexOf(kSeparator);
        // Lines with no separator at all, blank lines included, are dropped without a trace.
        if (first < 0)
            continue;
        const qsizetype last = line.lastIndexOf(kSeparator);
        LinkEntry entry;
        entry.line = i + 1;
        entry.phone = line.left(first).trimmed();
        entry.link = line.mid(last + kSeparator.size()).trimmed();
        if (entry.phone.isEmpty() || entry.link.isEmpty())
            continue;
        entries.append(entry);
    }
    return entries;
}

QString desktopFolder()
{
    {
        // The lock is released before asking QStandardPaths, so only the shared string is held
        // under it.
        QMutexLocker lock(&g_desktopLock);
        if (!g_desktopOverride.isEmpty())
            return g_desktopOverride;
    }
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void setDesktopFolderForTesting(const QString &folder)
{
    QMutexLocker lock(&g_desktopLock);
    g_desktopOverride = folder;
}

LinkFileLocation linkFileLocation(
    const QString &desktop, const QString &userName, const QString &specialAccount)
{
    const QDir tarvo(QDir(desktop).filePath(QStringLiteral("Tarvo")));
    LinkFileLocation location;
    // A per-account file is used only when the special account is set and equals the signed-in
    // user; e.g. user "abc" with an empty special account gets Tarvo/123.txt.
    if (specialAccount.isEmpty() || userName != specialAccount) {
        location.path = tarvo.filePath(QStringLiteral("123.txt"));
        return location;
    }
    // The name becomes a file name inside "Tarvo" and nothing else.
    const bool escapes = specialAccount == QLatin1String(".") || specialAccount == QLatin1String("..")
        || specialAccount.contains(QLatin1Char('/')) || specialAccount.contains(QLatin1Char('\\'))
        || specialAccount.contains(QLatin1Char(':')) || specialAccount.contains(QChar(0))
        || QDir::isAbsolutePath(specialAccount);
    // A refused name returns an empty path with a reason, and readLinkFile then returns empty text
    // for that path.
    if (escapes) {
        location.refusal = QStringLiteral("账号名不能用作链接文件名：") + specialAccount;
        return location;
    }
    location.path = tarvo.filePath(specialAccount + QStringLiteral(".txt"));
    return location;
}

QString readLinkFile(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    // A file over the limit is rejected whole rather than truncated; the read itself is also
    // capped at the same limit.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLinkFileMaxBytes)
        return {};
    return fromGbk(file.read(kLinkFileMaxBytes));
}

QByteArray syncApiPhonesBody(const QString &token, const QList<LinkEntry> &entries, const QString &country)
{
    // Each string is copied into the document by yyjson_mut_strncpy, so the temporary UTF-8
    // buffers may die before the document is written.
    yyjson_mut_doc *doc = yyjson_mut_doc_new(nullptr);
    if (!doc)
        return {};
    const auto text = [doc](const QString &value) {
        const QByteArray utf8 = value.toUtf8();
        return yyjson_mut_strncpy(doc, utf8.constData(), size_t(utf8.size()));
    };
    yyjson_mut_val *root = yyjson_mut_obj(doc);
    yyjson_mut_doc_set_root(doc, root);
    yyjson_mut_obj_add(root, yyjson_mut_str(doc, "token"), text(token));
    yyjson_mut_val *phones = yyjson_mut_obj(doc);
    for (const LinkEntry &entry : entries) {
        yyjson_mut_val *item = yyjson_mut_obj(doc);
        yyjson_mut_obj_add(item, yyjson_mut_str(doc, "phone"), text(entry.phone));
        yyjson_mut_obj_add(item, yyjson_mut_str(doc, "link"), text(entry.link));
        yyjson_mut_obj_add(item, yyjson_mut_str(doc, "country"), text(country));
        // Named by the line's zero-based position, so skipped lines leave gaps.
        yyjson_mut_obj_add(phones, text(QString::number(entry.line - 1)), item);
    }
    yyjson_mut_obj_add(root, yyjson_mut_str(doc, "phones"), phones);
    size_t length = 0;
    // yyjson_mut_write allocates with the default allocator, hence free(); a failed write yields
    // an empty body.
    char *json = yyjson_mut_write(doc, 0, &length);
    QByteArray body = json ? QByteArray(json, qsizetype(length)) : QByteArray();
    free(json);
    yyjson_mut_doc_free(doc);
    return body;
}

bool isFetchableLink(const QString &link)
{
    return isWebLink(link);
}

LinkAnswer readLinkAnswer(LinkFormat format, const HttpResult &result)
{
    LinkAnswer answer;
    // Transport failures and non-2xx statuses leave kind Nothing, which runLocal skips without
    // touching the table.
    if (!result.transportOk || result.status < 200 || result.status > 299)
        return answer;
    const QString reply = decodeReply(result.body);
    if (format == LinkFormat::Json) {
        JsonDoc doc;
        if (!doc.parse(reply))
            return answer;
        const QString code = doc.textAt(QStringLiteral("code"));
        // Any other code, or none at all, also leaves kind Nothing.
        if (code == QLatin1String("1")) {
            answer.kind = LinkAnswer::NoSms;
        } else if (code == QLatin1String("0")) {
            answer.kind = LinkAnswer::Sms;
            answer.content = doc.textAt(QStringLiteral("data.sms_content"));
        }
    } else if (format == LinkFormat::Text) {
        // Any reply without the no-SMS phrase counts as an SMS, and the whole reply becomes its
        // content.
        if (reply.contains(QStringLiteral("没有短信"))) {
            answer.kind = LinkAnswer::NoSms;
        } else {
            answer.kind = LinkAnswer::Sms;
            answer.content = reply;
        }
    }
    return answer;
}

} // namespace vq
