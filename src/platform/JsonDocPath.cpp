// JsonDoc's path reader: "data[3]['name'].id" walked through the parsed document, with an
// index for big arrays read element by element.
#include "platform/JsonDocInternal.h"

#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <string_view>

namespace vq {

namespace jsondoc {

namespace {

// Below this index a walk over the array is cheaper than building its index.
constexpr quint64 kIndexFrom = 16;
constexpr std::size_t kIndexedArrays = 8;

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

} // namespace

} // namespace jsondoc

yyjson_val *JsonDoc::element(yyjson_val *array, quint64 index) const
{
    if (!yyjson_is_arr(array) || index >= yyjson_arr_size(array))
        return nullptr;
    // Elements of an array holding containers are found by walking; a loop over a long
    // array would be quadratic without an index.
    if (index < jsondoc::kIndexFrom || unsafe_yyjson_arr_is_flat(array))
        return yyjson_arr_get(array, static_cast<std::size_t>(index));
    if (!m_arrayIndex)
        m_arrayIndex = std::make_unique<ArrayIndex>();
    auto &entries = m_arrayIndex->entries;
    auto it
        = std::find_if(entries.begin(), entries.end(), [array](const auto &e) { return e.array == array; });
    if (it == entries.end()) {
        if (entries.size() >= jsondoc::kIndexedArrays)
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
        const std::string_view name = jsondoc::readName(p, end);
        if (name.empty())
            return nullptr;
        val = jsondoc::member(val, name);
    }
    while (val && p != end) {
        if (*p == '.') {
            ++p;
            const std::string_view name = jsondoc::readName(p, end);
            if (name.empty())
                return nullptr;
            val = jsondoc::member(val, name);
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
                val = jsondoc::member(val, std::string_view(p, static_cast<std::size_t>(stop - p)));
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

} // namespace vq
