// JsonDoc's lifetime and entry points: parsing (replies included), copies sharing the parsed
// data, and the public reads built on the path reader and the writers.
#include "platform/JsonDocInternal.h"

#include <QUtf8StringView>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace vq {

namespace {

// Integers beyond 64 bits and numbers beyond the double range come back as their raw text,
// so they can be read the way JavaScript reads them instead of failing the whole reply.
constexpr yyjson_read_flag kReadFlags = YYJSON_READ_BIGNUM_AS_RAW;

} // namespace

std::shared_ptr<const JsonDoc::Parsed> JsonDoc::read(const char *data, std::size_t size)
{
    // Without YYJSON_READ_INSITU the reader copies the input and never writes to it.
    yyjson_doc *doc = yyjson_read_opts(const_cast<char *>(data), size, kReadFlags, nullptr, nullptr);
    if (!doc)
        return {};
    return std::make_shared<const JsonDoc::Parsed>(doc);
}

const std::shared_ptr<const JsonDoc::Parsed> &JsonDoc::emptyObject()
{
    static const std::shared_ptr<const JsonDoc::Parsed> empty = read("{}", 2);
    return empty;
}

JsonDoc::JsonDoc()
    : m_parsed(emptyObject())
{ }

JsonDoc::~JsonDoc() = default;

JsonDoc::JsonDoc(const JsonDoc &other)
    : m_parsed(other.m_parsed)
{ }

JsonDoc &JsonDoc::operator=(const JsonDoc &other)
{
    if (this != &other) {
        m_parsed = other.m_parsed;
        m_arrayIndex.reset();
    }
    return *this;
}

JsonDoc::JsonDoc(JsonDoc &&other) noexcept
    : m_parsed(std::move(other.m_parsed))
    , m_arrayIndex(std::move(other.m_arrayIndex))
{ }

JsonDoc &JsonDoc::operator=(JsonDoc &&other) noexcept
{
    if (this != &other) {
        m_parsed = std::move(other.m_parsed);
        m_arrayIndex = std::move(other.m_arrayIndex);
        other.m_parsed.reset();
    }
    return *this;
}

bool JsonDoc::parse(const QString &text)
{
    return parse(text.toUtf8());
}

bool JsonDoc::parse(const QByteArray &utf8)
{
    m_arrayIndex.reset(); // its pointers belong to the old document
    m_parsed = read(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (m_parsed && yyjson_is_null(m_parsed->root()))
        m_parsed.reset();
    return m_parsed != nullptr;
}

bool JsonDoc::parseReply(const QByteArray &body)
{
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    const auto startsWithMark
        = [](const char *p, std::size_t n) { return n >= 3 && std::memcmp(p, kMark, 3) == 0; };
    // The bytes decodeReply reads: one mark dropped, cut at the first NUL.
    const char *data = body.constData();
    std::size_t size = static_cast<std::size_t>(body.size());
    if (startsWithMark(data, size)) {
        data += 3;
        size -= 3;
    }
    if (const void *nul = std::memchr(data, 0, size))
        size = static_cast<std::size_t>(static_cast<const char *>(nul) - data);
    // Its UTF-8 decoding drops one more leading mark.
    const bool second = startsWithMark(data, size);
    m_arrayIndex.reset();
    m_parsed = second ? read(data + 3, size - 3) : read(data, size);
    if (!m_parsed) {
        // yyjson refuses every malformed UTF-8 sequence, while the reply's text reads each as
        // U+FFFD and may still be JSON: take the text's way for such bytes (rare).
        if (!QUtf8StringView(data, static_cast<qsizetype>(size)).isValidUtf8())
            return parse(QString::fromUtf8(data, static_cast<qsizetype>(size)));
        return false;
    }
    if (yyjson_is_null(m_parsed->root()))
        m_parsed.reset();
    return m_parsed != nullptr;
}

JsonDoc JsonDoc::fromReply(const QByteArray &body)
{
    JsonDoc doc;
    doc.parseReply(body);
    return doc;
}

void JsonDoc::clear()
{
    m_arrayIndex.reset();
    m_parsed = emptyObject();
}

bool JsonDoc::isEmpty() const
{
    if (!m_parsed)
        return true;
    yyjson_val *root = m_parsed->root();
    return yyjson_is_obj(root) && yyjson_obj_size(root) == 0;
}

QString JsonDoc::textAt(const QString &path) const
{
    return jsondoc::textOf(find(path));
}

int JsonDoc::countAt(const QString &path) const
{
    yyjson_val *val = find(path);
    if (!yyjson_is_arr(val))
        return 0;
    return static_cast<int>(std::min<std::size_t>(yyjson_arr_size(val), INT_MAX));
}

JsonDoc JsonDoc::subDoc(const QString &path) const
{
    JsonDoc sub;
    yyjson_val *val = find(path);
    if (!val)
        return sub;
    if (val == m_parsed->root()) {
        sub.m_parsed = m_parsed; // never modified, so sharing is as good as a copy
        return sub;
    }
    // Copied through yyjson's own writer, which keeps raw numbers raw. A real copy lets a
    // small part outlive a big reply without keeping the whole reply in memory.
    std::size_t len = 0;
    char *json = yyjson_val_write_opts(val, YYJSON_WRITE_NOFLAG, nullptr, &len, nullptr);
    if (!json)
        return sub;
    auto copy = read(json, len);
    std::free(json);
    if (copy)
        sub.m_parsed = std::move(copy);
    return sub;
}

QString JsonDoc::jsonAt(const QString &path) const
{
    yyjson_val *val = find(path);
    if (!val)
        return {};
    std::string out;
    jsondoc::appendJson(out, val);
    return QString::fromStdString(out);
}

QString JsonDoc::toJson() const
{
    if (!m_parsed)
        return {};
    std::string out;
    jsondoc::appendJson(out, m_parsed->root());
    return QString::fromStdString(out);
}

} // namespace vq
