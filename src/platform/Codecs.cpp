#include "platform/Codecs.h"

#include <QStringConverter>

namespace vq {

QByteArray toGbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString fromGbk(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

static QByteArray cutAtNul(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

QString decodeReply(const QByteArray &body)
{
    QByteArray bytes = body;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // UTF-8 keeps NUL as a single zero byte, so cutting the bytes cuts the text.
    return QString::fromUtf8(cutAtNul(bytes));
}

QString decodeLocalText(const QByteArray &body)
{
    return fromGbk(cutAtNul(body));
}

} // namespace vq
