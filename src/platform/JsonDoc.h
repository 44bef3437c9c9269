#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct yyjson_val;

namespace vq {

// One parsed platform reply, read by path texts such as "data.token", "data[3].id" or
// "data[3]['zs_name']". Values come back in the text forms JavaScript's String(v) gives, so
// callers compare against what the platform's web pages show ("0", "12.5", "true").
//
// Reads never fail loudly: a missing value, a malformed path or an unparsed document gives
// the empty text, 0 or an empty sub-document. A JsonDoc is used by one thread at a time;
// copies share the parsed (never modified) data and may go to other threads.
class JsonDoc final
{
public:
    JsonDoc(); // root = empty object
    ~JsonDoc();
    JsonDoc(const JsonDoc &other);
    JsonDoc &operator=(const JsonDoc &other);
    JsonDoc(JsonDoc &&other) noexcept;
    JsonDoc &operator=(JsonDoc &&other) noexcept;

    // Strict RFC 8259; any value but the literal null may be the root. On failure the root
    // becomes "no value" and false is returned.
    bool parse(const QString &text);
    bool parse(const QByteArray &utf8);
    // A platform reply body as it came: a leading byte-order mark dropped, the text ends at
    // the first NUL. Reads are those of parse(decodeReply(body)), but valid UTF-8 goes to the
    // parser as it is; only the values read become QString.
    bool parseReply(const QByteArray &body);
    static JsonDoc fromReply(const QByteArray &body);

    QString textAt(const QString &path) const;
    int countAt(const QString &path) const; // array size, else 0
    JsonDoc subDoc(const QString &path) const; // independent copy; empty document when nothing there
    QString toJson() const; // compact; empty text when the root is no value
    // subDoc(path).toJson() without making the sub-document.
    QString jsonAt(const QString &path) const;

    void clear(); // root = empty object
    bool isEmpty() const; // no value, or an empty object

private:
    struct Parsed;
    struct ArrayIndex;

    static std::shared_ptr<const Parsed> read(const char *data, std::size_t size);
    static const std::shared_ptr<const Parsed> &emptyObject();
    yyjson_val *find(const QString &path) const;
    yyjson_val *element(yyjson_val *array, quint64 index) const;

    // Shared between copies, never modified. Null when the root is "no value"; the empty
    // object is one shared parsed "{}".
    std::shared_ptr<const Parsed> m_parsed;
    // Element pointers of big arrays read by index, so a loop over "data[i]" stays linear.
    mutable std::unique_ptr<ArrayIndex> m_arrayIndex;
};

} // namespace vq
