/*
 * Decodes the reader's binary stream into an AccessTable, and turns Jet values into Qt types and
 * text. parseAccessStream walks a StreamCursor in a fixed order: magic, definedRows, pagesRead,
 * the column count with each column's type byte and UTF-8 name, the row count, each field as a tag
 * byte plus payload, and finally the end magic. Trailing bytes fail the parse. Once the cursor
 * fails, every later read yields zero or empty, so the parser checks ok() only at loop edges and
 * at the end.
 */
#include "merchant/access/AccessTable.h"

#include "merchant/access/AccessWire.h"

#include <QDate>
#include <QTime>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vq {

namespace {

using accesswire::FieldTag;

// Jet's day 0.
constexpr qint64 kJetEpochJulianDay = 2415019; // 1899-12-30

// Does not own the bytes, which must outlive it.
class StreamCursor
{
public:
    explicit StreamCursor(const QByteArray &bytes)
        : m_data(reinterpret_cast<const unsigned char *>(bytes.constData()))
        , m_size(std::size_t(bytes.size()))
    { }

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    bool atEnd() const { return m_pos == m_size; }

    bool expect(const char *magic)
    {
        const std::size_t n = std::strlen(magic);
        if (!take(n) || std::memcmp(m_data + m_pos - n, magic, n) != 0)
            m_ok = false;
        return m_ok;
    }

    quint8 u8() { return take(1) ? m_data[m_pos - 1] : 0; }

    quint32 u32() { return quint32(little(4)); }
    quint64 u64() { return little(8); }

    // A little-endian u32 length, then that many bytes, returned as a view into the stream without
    // copying.
    QByteArrayView bytes()
    {
        const quint32 n = u32();
        if (!take(n))
            return {};
        return QByteArrayView(m_data + m_pos - n, qsizetype(n));
    }

private:
    bool take(std::size_t n)
    {
        // Comparing with m_size - m_pos cannot overflow even when a corrupt length is huge, since
        // m_pos never exceeds m_size.
        if (!m_ok || n > m_size - m_pos) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }

    quint64 little(int n)
    {
        if (!take(std::size_t(n)))
            return 0;
        quint64 v = 0;
        // Builds the value from the highest byte down, so bytes 01 02 00 00 give 0x0201 = 513.
        for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | m_data[m_pos - std::size_t(n) + std::size_t(i)];
        return v;
    }

    const unsigned char *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// The static_assert makes sure u64 goes only to double and u32 only to float.
template <typename T> T bitsTo(auto bits)
{
    static_assert(sizeof(T) == sizeof(bits));
    T v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QVariant readField(StreamCursor &in)
{
    switch (FieldTag(in.u8())) {
    case FieldTag::Null:
        return {};
    case FieldTag::Text16: {
        const QByteArrayView raw = in.bytes();
        // UTF-16LE. An odd trailing byte is dropped by the halving, and a failed read gives an
        // empty string.
        QString text(raw.size() / 2, Qt::Uninitialized);
        auto *units = reinterpret_cast<const unsigned char *>(raw.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(char16_t(units[2 * i] | (units[2 * i + 1] << 8)));
        return text;
    }
    case FieldTag::Text8:
        return QString::fromUtf8(in.bytes());
    case FieldTag::Int:
        return qint64(in.u64());
    case FieldTag::Real:
        return bitsTo<double>(in.u64());
    case FieldTag::Real32:
        return bitsTo<float>(in.u32());
    case FieldTag::Date:
        return jetDateTime(bitsTo<double>(in.u64()));
    case FieldTag::Bool:
        return in.u8() != 0;
    case FieldTag::Bytes:
        return in.bytes().toByteArray();
    }
    // An unknown tag: the stream cannot be followed past it.
    in.fail();
    return {};
}

template <typename F> QString shortest(F v)
{
    char buf[64];
    // to_chars without a format writes the shortest text that reads back to the same value, so 0.1
    // gives "0.1".
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, result.ptr - buf);
}

} // namespace

int AccessTable::columnIndex(const QString &name) const
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

std::optional<AccessTable> parseAccessStream(const QByteArray &stream)
{
    StreamCursor in(stream);
    AccessTable table;
    if (!in.expect(accesswire::kMagic))
        return std::nullopt;
    table.definedRows = in.u32();
    table.pagesRead = in.u32();
    const quint32 columnCount = in.u32();
    for (quint32 i = 0; in.ok() && i < columnCount; ++i) {
        AccessTable::Column column;
        column.jetType = in.u8();
        column.name = QString::fromUtf8(in.bytes());
        table.columns.append(column);
    }
    const quint32 rowCount = in.u32();
    // Every field takes at least one byte, which bounds a corrupt count.
    if (!in.ok() || (columnCount == 0 && rowCount > 0)
        || quint64(rowCount) * columnCount > quint64(stream.size()))
        return std::nullopt;
    table.rows.reserve(rowCount);
    for (quint32 r = 0; in.ok() && r < rowCount; ++r) {
        QVariantList row;
        row.reserve(columnCount);
        for (quint32 c = 0; in.ok() && c < columnCount; ++c)
            row.append(readField(in));
        table.rows.append(std::move(row));
    }
    if (!in.expect(accesswire::kEndMagic) || !in.atEnd())
        return std::nullopt;
    return table;
}

QDateTime jetDateTime(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return {};
    // The whole part counts days (negative before 1899-12-30); the fraction is the time of day
    // on either side of zero.
    qint64 day = qint64(days);
    qint64 seconds = std::llround(std::fabs(days - double(day)) * 86400.0);
    // Rounding can reach a full day. 1.9999999 gives 86400 s and becomes day 2 at 00:00:00, which
    // is 1900-01-01.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    const QDate date = QDate::fromJulianDay(kJetEpochJulianDay + day);
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    return QDateTime(date, time, Qt::UTC);
}

QString accessValueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::QString:
        return value.toString();
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        return shortest(value.toDouble());
    case QMetaType::Float:
        return shortest(value.toFloat());
    case QMetaType::Bool:
        // Yes/no values become "1" or "0".
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        return when.isValid() ? when.toString(u"yyyy/M/d H:mm:ss") : QString();
    }
    case QMetaType::QByteArray:
        // Binary values appear as lowercase hexadecimal, two digits per byte.
        return QString::fromLatin1(value.toByteArray().toHex());
    default:
        return value.toString();
    }
}

} // namespace vq
