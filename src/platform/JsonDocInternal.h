#pragma once

// Private to the JsonDoc sources: the parsed document, the big-array index, and the writers
// that turn values into JavaScript's text forms.

#include "platform/JsonDoc.h"

#include <string>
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

namespace jsondoc {

// String(value) as JavaScript gives it; arrays joined with ",".
QString textOf(yyjson_val *val);
// Compact JSON, members in document order.
void appendJson(std::string &out, yyjson_val *root);

} // namespace jsondoc

} // namespace vq
