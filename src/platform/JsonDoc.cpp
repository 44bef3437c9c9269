#include "platform/JsonDoc.h"

#include <QUtf8StringView>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <yyjson.h>

namespace vq {

struct JsonDoc::Parsed
{
    explicit Parsed(yyjson_doc *d)
        : doc(d)
    { }
    ~Parsed() { yyjson_doc_free(doc); }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    yyjson_val *root() const { return yyjson_doc_get_root(doc); }

    yyjson_doc *doc;
};

struct JsonDoc::ArrayIndex
{
    struct Entry
    {
        yyjson_val *array;
        std::vector<yyjson_val *> elements;
    };
    std::vector<Entry> entries; // a handful: the arrays a caller is looping over
};

namespace {

// Integers beyond 64 bits and numbers beyond the double range come back as their raw text,
// so they can be read the way JavaScript reads them instead of failing the whole reply.
constexpr yyjson_read_flag kReadFlags = YYJSON_READ_BIGNUM_AS_RAW;

// Below this index a walk over the array is cheaper than building its index.
constexpr quint64 kIndexFrom = 16;
constexpr std::size_t kIndexedArrays = 8;

// ECMAScript Number::toString: shortest round-trip digits, plain notation for exponents in
// [-7, 21), exponent notation ("1e+21", "1.5e-7") outside.
void appendNumber(std::string &out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (value == 0) { // also -0
        out += '0';
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // buf holds "d[.ddd]e(+|-)xx"
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t ePos = sci.find('e');
    std::string digits;
    digits.reserve(24);
    for (char c : sci.substr(0, ePos))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view expText = sci.substr(ePos + 1);
    if (!expText.empty() && expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // value = 0.digits * 10^n
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += n - 1 < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
}

constexpr qint64 kExactIntLimit = qint64(1) << 53;

void appendInteger(std::string &out, auto value)
{
    // Integers beyond 2^53 are not all exact doubles; JavaScript rounds them, and so do we.
    if (std::cmp_greater(value, kExactIntLimit) || std::cmp_less(value, -kExactIntLimit)) {
        appendNumber(out, static_cast<double>(value));
        return;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

double rawNumber(yyjson_val *val)
{
    const char *text = yyjson_get_raw(val);
    const std::size_t len = yyjson_get_len(val);
    double value = 0;
    const auto res = std::from_chars(text, text + len, value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too big for a double (an integer that small would not come back raw).
        const bool negative = len > 0 && text[0] == '-';
        value = negative ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

// Numbers of any kind, written as JavaScript writes them; `forJson` turns non-finite
// values into null as JSON.stringify does.
void appendNumberValue(std::string &out, yyjson_val *val, bool forJson)
{
    if (yyjson_is_uint(val)) {
        appendInteger(out, yyjson_get_uint(val));
        return;
    }
    if (yyjson_is_sint(val)) {
        appendInteger(out, yyjson_get_sint(val));
        return;
    }
    const double value = yyjson_is_raw(val) ? rawNumber(val) : yyjson_get_real(val);
    if (forJson && !std::isfinite(value))
        out += "null";
    else
        appendNumber(out, value);
}

void appendScalarText(std::string &out, yyjson_val *val)
{
    switch (yyjson_get_type(val)) {
    case YYJSON_TYPE_STR:
        out.append(yyjson_get_str(val), yyjson_get_len(val));
        break;
    case YYJSON_TYPE_NUM:
    case YYJSON_TYPE_RAW:
        appendNumberValue(out, val, false);
        break;
    case YYJSON_TYPE_BOOL:
        out += yyjson_get_bool(val) ? "true" : "false";
        break;
    case YYJSON_TYPE_OBJ:
        out += "[object Object]";
        break;
    default: // null
        break;
    }
}

// Array.prototype.join(","), nested arrays flattened the same way. Iterative: replies are
// outside input and may nest deeper than the stack allows.
void appendText(std::string &out, yyjson_val *val)
{
    if (!yyjson_is_arr(val)) {
        appendScalarText(out, val);
        return;
    }
    struct Frame
    {
        yyjson_arr_iter iter;
        bool first;
    };
    std::vector<Frame> stack;
    stack.push_back({yyjson_arr_iter_with(val), true});
    while (!stack.empty()) {
        Frame &frame = stack.back();
        yyjson_val *element = yyjson_arr_iter_next(&frame.iter);
        if (!element) {
            stack.pop_back();
            continue;
        }
        if (!frame.first)
            out += ',';
        frame.first = false;
        if (yyjson_is_arr(element))
            stack.push_back({yyjson_arr_iter_with(element), true}); // frame is stale from here
        else
            appendScalarText(out, element);
    }
}

void appendJsonString(std::string &out, const char *text, std::size_t len)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const char *runStart = text;
    const char *end = text + len;
    for (const char *p = text; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(runStart, p);
        runStart = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            break;
        }
    }
    out.append(runStart, end);
    out += '"';
}

// Compact JSON, members in document order. Iterative for the same reason as appendText.
void appendJson(std::string &out, yyjson_val *root)
{
    struct Frame
    {
        bool isObject;
        bool first;
        yyjson_arr_iter arr;
        yyjson_obj_iter obj;
    };
    std::vector<Frame> stack;

    auto writeValue = [&](yyjson_val *val) {
        switch (yyjson_get_type(val)) {
        case YYJSON_TYPE_OBJ: {
            out += '{';
            Frame frame{true, true, {}, {}};
            yyjson_obj_iter_init(val, &frame.obj);
            stack.push_back(frame);
            break;
        }
        case YYJSON_TYPE_ARR: {
            out += '[';
            Frame frame{false, true, {}, {}};
            yyjson_arr_iter_init(val, &frame.arr);
            stack.push_back(frame);
            break;
        }
        case YYJSON_TYPE_STR:
            appendJsonString(out, yyjson_get_str(val), yyjson_get_len(val));
            break;
        case YYJSON_TYPE_NUM:
        case YYJSON_TYPE_RAW:
            appendNumberValue(out, val, true);
            break;
        case YYJSON_TYPE_BOOL:
            out += yyjson_get_bool(val) ? "true" : "false";
            break;
        default:
            out += "null";
            break;
        }
    };

    writeValue(root);
    while (!stack.empty()) {
        Frame &frame = stack.back();
        yyjson_val *child = nullptr;
        if (frame.isObject) {
            yyjson_val *key = yyjson_obj_iter_next(&frame.obj);
            if (!key) {
                out += '}';
                stack.pop_back();
                continue;
            }
            if (!frame.first)
                out += ',';
            appendJsonString(out, yyjson_get_str(key), yyjson_get_len(key));
            out += ':';
            child = yyjson_obj_iter_get_val(key);
        } else {
            child = yyjson_arr_iter_next(&frame.arr);
            if (!child) {
                out += ']';
                stack.pop_back();
                continue;
            }
            if (!frame.first)
                out += ',';
        }
        frame.first = false;
        writeValue(child); // may push: frame is stale from here
    }
}

// A repeated member name reads as its last occurrence, as in JavaScript's JSON.parse.
yyjson_val *member(yyjson_val *object, std::string_view name)
{
    if (!yyjson_is_obj(object))
        return nullptr;
    yyjson_val *found = nullptr;
    yyjson_obj_iter iter = yyjson_obj_iter_with(object);
    while (yyjson_val *key = yyjson_obj_iter_next(&iter)) {
        if (yyjson_get_len(key) == name.size()
            && std::memcmp(yyjson_get_str(key), name.data(), name.size()) == 0)
            found = yyjson_obj_iter_get_val(key);
    }
    return found;
}

bool isNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
        || u >= 0x80;
}

std::string_view readName(const char *&p, const char *end)
{
    const char *start = p;
    while (p != end && isNameByte(*p))
        ++p;
    return {start, static_cast<std::size_t>(p - start)};
}

QString textOf(yyjson_val *val)
{
    if (!val)
        return {};
    if (yyjson_is_str(val)) // the common case: no copy through std::string
        return QString::fromUtf8(yyjson_get_str(val), static_cast<qsizetype>(yyjson_get_len(val)));
    std::string out;
    appendText(out, val);
    return QString::fromStdString(out);
}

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

yyjson_val *JsonDoc::element(yyjson_val *array, quint64 index) const
{
    if (!yyjson_is_arr(array) || index >= yyjson_arr_size(array))
        return nullptr;
    // Elements of an array holding containers are found by walking; a loop over a long
    // array would be quadratic without an index.
    if (index < kIndexFrom || unsafe_yyjson_arr_is_flat(array))
        return yyjson_arr_get(array, static_cast<std::size_t>(index));
    if (!m_arrayIndex)
        m_arrayIndex = std::make_unique<ArrayIndex>();
    auto &entries = m_arrayIndex->entries;
    auto it
        = std::find_if(entries.begin(), entries.end(), [array](const auto &e) { return e.array == array; });
    if (it == entries.end()) {
        if (entries.size() >= kIndexedArrays)
            entries.erase(entries.begin());
        ArrayIndex::Entry entry{array, {}};
        entry.elements.reserve(yyjson_arr_size(array));
        yyjson_arr_iter iter = yyjson_arr_iter_with(array);
        while (yyjson_val *val = yyjson_arr_iter_next(&iter))
            entry.elements.push_back(val);
        entries.push_back(std::move(entry));
        it = entries.end() - 1;
    }
    return it->elements[static_cast<std::size_t>(index)];
}

yyjson_val *JsonDoc::find(const QString &path) const
{
    if (!m_parsed)
        return nullptr;
    yyjson_val *val = m_parsed->root();
    // Paths are short ASCII texts read in loops over whole replies: no heap copy for those.
    QVarLengthArray<char, 64> utf8;
    utf8.resize(path.size());
    char *out = utf8.data();
    for (const QChar c : path) {
        if (c.unicode() >= 0x80) {
            const QByteArray wide = path.toUtf8();
            utf8.clear();
            utf8.append(wide.constData(), wide.size());
            break;
        }
        *out++ = char(c.unicode());
    }
    const char *p = utf8.constData();
    const char *const end = p + utf8.size();

    if (p != end && *p != '[') {
        const std::string_view name = readName(p, end);
        if (name.empty())
            return nullptr;
        val = member(val, name);
    }
    while (val && p != end) {
        if (*p == '.') {
            ++p;
            const std::string_view name = readName(p, end);
            if (name.empty())
                return nullptr;
            val = member(val, name);
        } else if (*p == '[') {
            ++p;
            if (p == end)
                return nullptr;
            if (*p == '\'' || *p == '"') {
                // ['name'] or ["name"]: the name runs up to the matching quote and "]".
                const char close[2] = {*p, ']'};
                ++p;
                const char *stop = std::search(p, end, close, close + 2);
                if (stop == end)
                    return nullptr;
                val = member(val, std::string_view(p, static_cast<std::size_t>(stop - p)));
                p = stop + 2;
            } else {
                quint64 index = 0;
                const char *digitsStart = p;
                bool tooBig = false;
                while (p != end && *p >= '0' && *p <= '9') {
                    if (index > (quint64(1) << 40))
                        tooBig = true; // far beyond any array; keep scanning the digits
                    else
                        index = index * 10 + quint64(*p - '0');
                    ++p;
                }
                if (p == digitsStart || p == end || *p != ']')
                    return nullptr;
                ++p;
                val = tooBig ? nullptr : element(val, index);
            }
        } else {
            return nullptr;
        }
    }
    return p == end ? val : nullptr;
}

QString JsonDoc::textAt(const QString &path) const
{
    return textOf(find(path));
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
    appendJson(out, val);
    return QString::fromStdString(out);
}

QString JsonDoc::toJson() const
{
    if (!m_parsed)
        return {};
    std::string out;
    appendJson(out, m_parsed->root());
    return QString::fromStdString(out);
}

} // namespace vq
