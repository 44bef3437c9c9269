#include "platform/UrlEncoding.h"

namespace vq {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendPercent(QString &out, unsigned char byte)
{
    out += QLatin1Char('%');
    out += QLatin1Char(kHex[byte >> 4]);
    out += QLatin1Char(kHex[byte & 0x0F]);
}

bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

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

QString urlEncodeUtf8(const QString &text, bool keepUnreserved)
{
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            continue;
        if (c == ' ')
            out += QLatin1Char('+');
        else if (keepUnreserved && (isAsciiAlnum(c) || QByteArrayView("-._'()*").contains(char(c))))
            out += QLatin1Char(char(c));
        else
            appendPercent(out, c);
    }
    return out;
}

QString urlEncodeAlnum(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || c == '-' || c == '.')
            out += QLatin1Char(char(c));
        else
            appendPercent(out, c);
    }
    return out;
}

QString formEncode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
            out += QLatin1Char(char(c));
        else if (c == ' ')
            out += QLatin1Char('+');
        else
            appendPercent(out, c);
    }
    return out;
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
