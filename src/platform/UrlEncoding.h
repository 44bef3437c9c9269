#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace vq {

// The platform's named body encodings. Both encode the UTF-8 bytes of the text and write
// upper-case hex digits.
//
// urlEncodeUtf8: NUL bytes are dropped and a space becomes "+". With keepUnreserved on,
// A-Z a-z 0-9 - . _ ' ( ) * stay as they are; every other byte (with it off: every byte
// but the space) becomes %XX.
QString urlEncodeUtf8(const QString &text, bool keepUnreserved = true);

// urlEncodeAlnum: - . 0-9 A-Z a-z stay; every other byte, the space included, becomes %XX.
QString urlEncodeAlnum(const QString &text);

// Standard application/x-www-form-urlencoded value encoding (UTF-8): A-Z a-z 0-9 * - . _
// stay, a space becomes "+", everything else %XX. Used for every value that is sent as
// typed or as received, so that no "&" or "=" in it can add or change a parameter.
QString formEncode(const QString &text);

// The encodings above, appended to a body's bytes (no text in between).
enum class ValueEncoding {
    Form, // formEncode
    Utf8, // urlEncodeUtf8(text)
    Utf8All, // urlEncodeUtf8(text, false)
    Alnum, // urlEncodeAlnum
};
void appendEncoded(QByteArray &out, QStringView text, ValueEncoding encoding);

// Decodes a form body: pairs split at "&", name and value at the first "=", "+" is a
// space, %XX sequences are bytes, the bytes are UTF-8. Empty pieces are skipped.
QList<QPair<QString, QString>> formDecode(const QByteArray &body);

} // namespace vq
