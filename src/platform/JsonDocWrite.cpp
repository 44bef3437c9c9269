// JsonDoc's writers: values in the text forms JavaScript gives (String(v), JSON.stringify),
// numbers written the ECMAScript way.
#include "platform/JsonDocInternal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::jsondoc {

namespace {

// ECMAScript Number::toString: shortest round-trip digits, plain notation for exponents in
// [-7, 21), exponent notation ("1e+21", "1.5e-7") outside.
void appendNumber(std::string &out, double value)
{
    // NaN fails every comparison below, so it is caught first and written as JavaScript's String
    // gives it.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // A negative zero compares equal to 0 and JavaScript writes it as "0", so no sign is written
    // for it.
    if (value == 0) { // also -0
        out += '0';
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // The sign is written once here; everything below works on the magnitude.
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char buf[64];
    // std::to_chars with a format but no precision yields the shortest digits that read back to
    // the same double, which is what ECMAScript's shortest round-trip rule asks for.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // buf holds "d[.ddd]e(+|-)xx"
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t ePos = sci.find('e');
    std::string digits;
    digits.reserve(24);
    // The mantissa without its point: 1.25e+02 gives digits "125" and exponent 2.
    for (char c : sci.substr(0, ePos))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view expText = sci.substr(ePos + 1);
    if (!expText.empty() && expText.front() == '+')
        expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    const int k = static_cast<int>(digits.size());
    // The branches below pick the notation from n; k is the count of significant digits.
    const int n = exponent + 1; // value = 0.digits * 10^n
    // Whole numbers below 1e21: 1500 is digits "15", n = 4, k = 2, so "15" plus two zeros; 1e21
    // has n = 22 and falls to the exponent form "1e+21".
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
        // Exponent form: 1.5e-7 is digits "15", n = -6, giving "1.5e-7"; a single digit gets no
        // point, as in "1e+21".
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
    // Raw values are number texts the reader kept because they did not fit; from_chars picks the
    // nearest double.
    const auto res = std::from_chars(text, text + len, value);
    // from_chars leaves value unchanged when out of range, so the infinity is set here from the
    // sign of the text.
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
    // Integers are written exactly through appendInteger; only reals and raw numbers go through a
    // double.
    if (yyjson_is_uint(val)) {
        appendInteger(out, yyjson_get_uint(val));
        return;
    }
    if (yyjson_is_sint(val)) {
        appendInteger(out, yyjson_get_sint(val));
        return;
    }
    const double value = yyjson_is_raw(val) ? rawNumber(val) : yyjson_get_real(val);
    // String(Infinity) is "Infinity", but JSON.stringify writes null, hence the flag.
    if (forJson && !std::isfinite(value))
        out += "null";
    else
        appendNumber(out, value);
}

void appendScalarText(std::string &out, yyjson_val *val)
{
    // Strings go out without quotes, objects as String({}) gives them; null adds nothing, as a
    // null element in Array.prototype.join does, and a null read on its own also gives the empty
    // text.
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
    // Each frame holds its array's iterator and whether a separator is still due. Example:
    // [1,[],[2,3]] gives "1,,2,3", because the comma is written before a nested array is entered.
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
    // Bytes that need no escape are copied in runs; bytes of 0x80 and above pass through, so UTF-8
    // text stays as it is.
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

} // namespace

// Iterative for the same reason as appendText.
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

    // Scalars are written whole; a container writes its opening bracket and pushes a frame, and
    // the closing bracket is written by the loop below once that frame's iterator runs out.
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
    // Example: {"a":[1,2]} writes "{", then "\"a\":" and "[", then "1", ",2", "]" and finally "}".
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

QString textOf(yyjson_val *val)
{
    if (!val)
        return {};
    // A string value is converted straight from its UTF-8 bytes; every other type goes through
    // appendText.
    if (yyjson_is_str(val)) // the common case: no copy through std::string
        return QString::fromUtf8(yyjson_get_str(val), static_cast<qsizetype>(yyjson_get_len(val)));
    std::string out;
    appendText(out, val);
    return QString::fromStdString(out);
}

} // namespace vq::jsondoc
