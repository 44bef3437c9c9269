/*
 * Encodes text into URL and form bodies by walking its UTF-16 units, building the UTF-8 bytes
 * inline and looking each ASCII byte up in a per-encoding table that says whether to keep it,
 * escape it, write "+" or drop it; every byte from 0x80 up is escaped. The string encoders run
 * appendEncoded into a fresh array and widen its ASCII-only result to QString. formDecode goes the
 * other way, splitting a body into name and value pairs and undoing "+" and %XX.
 */
#include "platform/UrlEncoding.h"

namespace vq {

namespace {

// Gives the digit's value 0 to 15 in either letter case, or -1 so the caller can tell a malformed
// escape.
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
    // Bytes are collected first so that multi-byte escapes such as "%C3%A9" join into one UTF-8
    // sequence, "é", before conversion.
    return QString::fromUtf8(bytes);
}

} // namespace

// Every body of every request goes through these, so they write the encoded bytes straight
// from the UTF-16 text: no UTF-8 copy, no percent-encoded copy, no text copy.
namespace {

// Escape is zero, so any ASCII byte a rule table does not name is percent-escaped.
enum : quint8 {
    Escape = 0, // %XX
    Keep = 1,
    Plus = 2, // a space
    Drop = 3, // a NUL byte
};

struct ByteRules
{
    quint8 action[128] = {};
};

// Built at compile time; only the bytes listed in kept, plus the optional space and NUL entries,
// differ from Escape.
constexpr ByteRules makeRules(const char *kept, bool spaceAsPlus, bool dropNul)
{
    ByteRules rules;
    for (const char *c = kept; *c; ++c)
        rules.action[quint8(*c)] = Keep;
    if (spaceAsPlus)
        rules.action[quint8(' ')] = Plus;
    if (dropNul)
        rules.action[0] = Drop;
    return rules;
}

#define VQ_ALNUM "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
constexpr ByteRules kFormRules = makeRules(VQ_ALNUM "-._*", true, false);
constexpr ByteRules kUtf8Rules = makeRules(VQ_ALNUM "-._'()*", true, true);
constexpr ByteRules kUtf8AllRules = makeRules("", true, true);
constexpr ByteRules kAlnumRules = makeRules(VQ_ALNUM "-.", false, false);
#undef VQ_ALNUM

// Alnum, and any value outside the enumeration, use the Alnum table.
const ByteRules &rulesOf(ValueEncoding encoding)
{
    switch (encoding) {
    case ValueEncoding::Form:
        return kFormRules;
    case ValueEncoding::Utf8:
        return kUtf8Rules;
    case ValueEncoding::Utf8All:
        return kUtf8AllRules;
    case ValueEncoding::Alnum:
        break;
    }
    return kAlnumRules;
}

constexpr char kHex[] = "0123456789ABCDEF";

inline char *escape(char *out, quint8 byte)
{
    *out++ = '%';
    *out++ = kHex[byte >> 4];
    *out++ = kHex[byte & 0xF];
    return out;
}

inline char *putAscii(char *out, quint8 byte, const ByteRules &rules)
{
    switch (rules.action[byte]) {
    case Keep:
        *out++ = char(byte);
        break;
    case Plus:
        *out++ = '+';
        break;
    case Drop:
        break;
    default:
        out = escape(out, byte);
    }
    return out;
}

// The encoded bytes are ASCII only, so reading them as Latin-1 gives the same characters.
QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QByteArray encoded(QStringView text, ValueEncoding encoding)
{
    QByteArray out;
    appendEncoded(out, text, encoding);
    return out;
}

} // namespace

void appendEncoded(QByteArray &out, QStringView text, ValueEncoding encoding)
{
    const ByteRules &rules = rulesOf(encoding);
    const qsizetype start = out.size();
    // Worst case 9 bytes per UTF-16 unit: a 3-byte UTF-8 sequence, each byte escaped.
    out.resize(start + 9 * text.size());
    // The buffer is sized once before writing so p stays valid throughout; the unused tail is cut
    // off at the end.
    char *const begin = out.data() + start;
    char *p = begin;
    const char16_t *u = text.utf16();
    const char16_t *const end = u + text.size();
    while (u < end) {
        const char16_t c = *u++;
        if (c < 0x80) {
            p = putAscii(p, quint8(c), rules);
        } else if (c < 0x800) {
            // Two-byte UTF-8: é (U+00E9) becomes 0xC3 0xA9, written as "%C3%A9" under every
            // encoding.
            p = escape(p, quint8(0xC0 | (c >> 6)));
            p = escape(p, quint8(0x80 | (c & 0x3F)));
        } else if (QChar::isHighSurrogate(c) && u < end && QChar::isLowSurrogate(*u)) {
            // A high surrogate followed by a low one forms one code point above U+FFFF; both units
            // are consumed and four escaped bytes written.
            const char32_t cp = QChar::surrogateToUcs4(c, *u++);
            p = escape(p, quint8(0xF0 | (cp >> 18)));
            p = escape(p, quint8(0x80 | ((cp >> 12) & 0x3F)));
            p = escape(p, quint8(0x80 | ((cp >> 6) & 0x3F)));
            p = escape(p, quint8(0x80 | (cp & 0x3F)));
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form: Qt's conversion writes "?" for it.
            p = putAscii(p, quint8('?'), rules);
        } else {
            // The remaining units, U+0800 to U+FFFF without surrogates, take three escaped bytes.
            p = escape(p, quint8(0xE0 | (c >> 12)));
            p = escape(p, quint8(0x80 | ((c >> 6) & 0x3F)));
            p = escape(p, quint8(0x80 | (c & 0x3F)));
        }
    }
    out.truncate(start + (p - begin));
}

QString urlEncodeUtf8(const QString &text, bool keepUnreserved)
{
    return latin1(encoded(text, keepUnreserved ? ValueEncoding::Utf8 : ValueEncoding::Utf8All));
}

QString urlEncodeAlnum(const QString &text)
{
    return latin1(encoded(text, ValueEncoding::Alnum));
}

QString formEncode(const QString &text)
{
    return latin1(encoded(text, ValueEncoding::Form));
}

QList<QPair<QString, QString>> formDecode(const QByteArray &body)
{
    QList<QPair<QString, QString>> pairs;
    for (const QByteArray &piece : body.split('&')) {
        if (piece.isEmpty())
            continue;
        // Splits at the first "=" only, so "a=b=c" gives the name "a" and the value "b=c"; a piece
        // with no "=" gets an empty value.
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            pairs.append({decodeComponent(piece), QString()});
        else
            pairs.append({decodeComponent(QByteArrayView(piece).first(eq)), decodeComponent(QByteArrayView(piece).sliced(eq + 1))});
    }
    return pairs;
}

} // namespace vq
