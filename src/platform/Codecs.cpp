#include "platform/Codecs.h"

#include <QStringConverter>

namespace vq {

namespace {

// GBK keeps ASCII as it is: such text (tokens, phones, most modem headers) needs no codec.
bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Opening a codec by name is far dearer than a conversion: each thread keeps its own pair
// and starts every conversion from a clean state.
struct GbkCodecs
{
    QStringEncoder encoder{"GBK"};
    QStringDecoder decoder{"GBK"};
};

GbkCodecs &gbkCodecs()
{
    thread_local GbkCodecs codecs;
    return codecs;
}

} // namespace

QByteArray toGbk(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    QStringEncoder &encoder = gbkCodecs().encoder;
    if (!encoder.isValid())
        return text.toLatin1();
    encoder.resetState();
    return encoder.encode(text);
}

QString fromGbk(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder &decoder = gbkCodecs().decoder;
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    decoder.resetState();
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
