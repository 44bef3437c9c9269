#include "platform/UrlEncoding.h"

namespace vq {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString decodeComponent(QByteArrayView raw)
{
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            bytes += char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

// QByteArray::toPercentEncoding keeps A-Z a-z 0-9 - . _ ~ plus `exclude`, encodes `include`,
// and writes upper-case hex; each encoding below is that rule with its own byte sets.
QString urlEncodeUtf8(const QString &text, bool keepUnreserved)
{
    QByteArray utf8 = text.toUtf8();
    utf8.replace('\0', QByteArray());
    static const QByteArray everyUnreserved =
        QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    const QByteArray encoded = keepUnreserved ? utf8.toPercentEncoding(" '()*", "~")
                                              : utf8.toPercentEncoding(" ", everyUnreserved);
    return QString::fromLatin1(encoded).replace(QLatin1Char(' '), QLatin1Char('+'));
}

QString urlEncodeAlnum(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArray(), "_~"));
}

QString formEncode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(" *", "~")).replace(QLatin1Char(' '), QLatin1Char('+'));
}

QList<QPair<QString, QString>> formDecode(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &piece : body.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            pairs.append({decodeComponent(piece), QString()});
        else
            pairs.append({decodeComponent(QByteArrayView(piece).first(eq)), decodeComponent(QByteArrayView(piece).sliced(eq + 1))});
    }
    return pairs;
}

} // namespace vq
