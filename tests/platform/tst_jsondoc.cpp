/*
 * Qt Test suite for vq::JsonDoc, which parses strict JSON from bytes or text and reads values by
 * path. The suite checks four things: which documents parse; what textAt, countAt, jsonAt and
 * subDoc return for each path; the compact JSON that toJson writes; and how the document behaves
 * when default-constructed, cleared, after a failed parse, copied or moved. The raw-byte entry
 * points parseReply and fromReply are checked against decoding with vq::decodeReply and then
 * calling parse. Most slots are data-driven, where each *_data slot fills a table and its matching
 * slot runs once per row. A few slots build very large or very deep inputs to test size and
 * nesting limits.
 */
#include "platform/Codecs.h"
#include "platform/JsonDoc.h"

#include <QTest>

using namespace Qt::StringLiterals;
using vq::JsonDoc;

namespace {

// Returns the document even when parsing fails. A bad fixture then shows up as a warning with its
// first 200 bytes and as empty reads in the checks that follow, rather than stopping the test.
JsonDoc parsed(const QByteArray &json)
{
    JsonDoc doc;
    if (!doc.parse(json))
        qWarning("test document did not parse: %s", json.left(200).constData());
    return doc;
}

// A platform-like list reply: rows with ids, Chinese names, money values and nested parts.
QByteArray makeBigReply(int rows)
{
    // The header's "count" holds the row count, so the test can compare it with countAt("data").
    // For row i, the price is i % 100 followed by ".50", the phone number ends in 1000 + i % 9000,
    // and "sl" is i % 7. For example, i = 123 gives price 23.50, and i = 124 gives sl 5. The name
    // holds an escaped slash, which reads back as a plain "/".
    QByteArray out = R"({"code":0,"msg":"ok","count":)" + QByteArray::number(rows) + R"(,"data":[)";
    for (int i = 0; i < rows; ++i) {
        if (i)
            out += ',';
        out += R"({"id":)" + QByteArray::number(i) + R"(,"entry_name":"项目)" + QByteArray::number(i)
            + R"(号 微信\/QQ验证","price":)" + QByteArray::number(i % 100) + ".50" + R"(,"phone":"1380000)"
            + QByteArray::number(1000 + i % 9000)
            + R"(","tags":["短信","语音"],"extra":{"zs_name":"专属通道","sl":)" + QByteArray::number(i % 7)
            + R"(},"note":null})";
    }
    // Closes the "data" array and then the root object.
    out += "]}";
    return out;
}

} // namespace

class TestJsonDoc final : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the slots in declaration order, and it runs each *_data slot before its partner
    // to build that partner's rows.
    void paths_data();
    void paths();
    void numbers_data();
    void numbers();
    void textForms_data();
    void textForms();
    void countAt_data();
    void countAt();
    void validDocuments_data();
    void validDocuments();
    void invalidDocuments_data();
    void invalidDocuments();
    void toJson_data();
    void toJson();
    void replyEdgeCases();
    void emptyRoots();
    void textOverloadAndBom();
    void replyFromBytes_data();
    void replyFromBytes();
    void subDocIsIndependent();
    void jsonAt_data();
    void jsonAt();
    void copiesAndMoves();
    void longArrayLoops();
    void deepNesting();
    void bigReply();
};

// Shared fixture for the path tests. It holds keys that differ only in case ("code" and "Code"),
// keys with a dot, a quote, non-ASCII text or no characters at all, and a name given twice
// ("dup"). It also has arrays at two depths.
static const QByteArray kReply = R"({
    "code": 0, "msg": "获取成功", "Code": 7,
    "data": [
        {"id": 11, "entry_name": "淘宝", "url": "http://a/1"},
        {"id": 12, "entry_name": "京东", "a.b": "dotted", "it's": "quote", "名称": "中文键"},
        {"id": 13, "entry_name": "拼多多"}
    ],
    "user": {"token": "t0k", "data": [{"url": "u0"}, {"url": "u1"}, {"url": "u2"}]},
    "dup": 1, "dup": 2, "": "empty key"
})";

void TestJsonDoc::paths_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");

    // Each row gives the document, a path and the text that textAt must return. A null QString
    // stands for "no value".
    QTest::newRow("member") << kReply << u"msg"_s << u"获取成功"_s;
    // "code" reads 0 while "Code" reads 7, so name lookup does not fold case.
    QTest::newRow("member is case-sensitive") << kReply << u"code"_s << u"0"_s;
    QTest::newRow("other case") << kReply << u"Code"_s << u"7"_s;
    QTest::newRow("dotted chain") << kReply << u"user.token"_s << u"t0k"_s;
    QTest::newRow("index then member") << kReply << u"data[1].id"_s << u"12"_s;
    // A bracketed quoted name can follow an index directly, with no dot between them.
    QTest::newRow("index then quoted") << kReply << u"data[2]['entry_name']"_s << u"拼多多"_s;
    QTest::newRow("double quotes") << kReply << u"data[0][\"entry_name\"]"_s << u"淘宝"_s;
    QTest::newRow("chain, index, member") << kReply << u"user.data[2].url"_s << u"u2"_s;
    // Inside quotes the dot is part of the name, so "a.b" is one member name and not a chain.
    QTest::newRow("quoted name with a dot") << kReply << u"data[1]['a.b']"_s << u"dotted"_s;
    // The expected result shows that the inner quote belongs to the name. The name ends only at a
    // quote followed by the closing bracket.
    QTest::newRow("quoted name with a quote") << kReply << u"data[1]['it's']"_s << u"quote"_s;
    QTest::newRow("non-ASCII name") << kReply << u"data[1].名称"_s << u"中文键"_s;
    QTest::newRow("quoted name at the root") << kReply << u"['msg']"_s << u"获取成功"_s;
    // An empty quoted name selects the member whose key is the empty string.
    QTest::newRow("empty quoted name") << kReply << u"['']"_s << u"empty key"_s;
    // When a name appears twice, the later value is the one read, so "dup" gives 2, not 1.
    QTest::newRow("repeated name reads the last") << kReply << u"dup"_s << u"2"_s;
    // The index "01" is read as 1, so this row gives the second row's id.
    QTest::newRow("leading zeros in index") << kReply << u"data[01].id"_s << u"12"_s;
    // A path may start with an index when the root is an array.
    QTest::newRow("root array index") << QByteArray(R"([{"a":"x"},{"a":"y"}])") << u"[1].a"_s << u"y"_s;
    QTest::newRow("root array nested") << QByteArray(R"([[1,2],[3,4]])") << u"[1][0]"_s << u"3"_s;

    // No value: every one of these reads as the empty text.
    QTest::newRow("missing member") << kReply << u"nothing"_s << QString();
    // kReply's data has three rows, so index 3 is one past the end.
    QTest::newRow("index past the end") << kReply << u"data[3].id"_s << QString();
    // A member name applied to an array finds nothing; arrays are reached only by index.
    QTest::newRow("member of an array") << kReply << u"data.id"_s << QString();
    QTest::newRow("member of a scalar") << kReply << u"code.x"_s << QString();
    QTest::newRow("index into an object") << kReply << u"user[0]"_s << QString();
    QTest::newRow("index into a string") << kReply << u"msg[0]"_s << QString();
    QTest::newRow("member on root array") << QByteArray("[1]") << u"a"_s << QString();
    // An index too large for any integer type gives no value and does not wrap around to a small
    // number.
    QTest::newRow("huge index") << kReply << u"data[99999999999999999999999999]"_s << QString();

    // Malformed paths.
    QTest::newRow("negative index") << kReply << u"data[-1].id"_s << QString();
    QTest::newRow("open bracket") << kReply << u"data["_s << QString();
    QTest::newRow("unclosed index") << kReply << u"data[1"_s << QString();
    QTest::newRow("empty brackets") << kReply << u"data[]"_s << QString();
    QTest::newRow("letters in brackets") << kReply << u"data[a]"_s << QString();
    // Brackets must hold digits only; surrounding spaces make the path malformed.
    QTest::newRow("spaces in brackets") << kReply << u"data[ 1 ].id"_s << QString();
    QTest::newRow("double dot") << kReply << u"user..token"_s << QString();
    QTest::newRow("leading dot") << kReply << u".code"_s << QString();
    QTest::newRow("trailing dot") << kReply << u"user."_s << QString();
    QTest::newRow("junk after index") << kReply << u"data[1]id"_s << QString();
    // The value at "code" exists, but leftover characters make the whole path fail.
    QTest::newRow("junk after a found value") << kReply << u"code)"_s << QString();
    QTest::newRow("unclosed quote") << kReply << u"['msg"_s << QString();
    // An opening single quote must be closed by a single quote.
    QTest::newRow("mixed quotes") << kReply << u"['msg\"]"_s << QString();
    QTest::newRow("quote without bracket") << kReply << u"['msg'"_s << QString();
    QTest::newRow("space in name") << kReply << u"user. token"_s << QString();
    // A path made of a single unpaired surrogate must give an empty result without failing.
    QTest::newRow("lone surrogate") << kReply << QString(QChar(0xD800)) << QString();
}

void TestJsonDoc::paths()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QFETCH(QString, text);
    const JsonDoc doc = parsed(json);
    // An empty result is compared against a null QString; QString treats null and empty as equal
    // here.
    QCOMPARE(doc.textAt(path), text);
}

void TestJsonDoc::numbers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");

    // Each row gives a number document and the text expected for it. The text follows the
    // JavaScript number-to-text form: shortest round-trip digits, no trailing zeros, and no minus
    // sign on zero.
    QTest::newRow("zero") << QByteArray("0") << u"0"_s;
    QTest::newRow("minus zero") << QByteArray("-0") << u"0"_s;
    QTest::newRow("minus zero real") << QByteArray("-0.0") << u"0"_s;
    QTest::newRow("integer") << QByteArray("100") << u"100"_s;
    QTest::newRow("negative integer") << QByteArray("-42") << u"-42"_s;
    // Trailing zeros in the fraction are dropped, so 12.50 gives 12.5 and 10.00 gives 10.
    QTest::newRow("money 12.50") << QByteArray("12.50") << u"12.5"_s;
    QTest::newRow("10.00") << QByteArray("10.00") << u"10"_s;
    QTest::newRow("0.50") << QByteArray("0.50") << u"0.5"_s;
    // Exponents are applied before writing: 1.23e5 becomes 123000 and 123.456E2 becomes 12345.6.
    QTest::newRow("exponent integral") << QByteArray("1.23e5") << u"123000"_s;
    QTest::newRow("exponent fraction") << QByteArray("123.456E2") << u"12345.6"_s;
    QTest::newRow("0.1") << QByteArray("0.1") << u"0.1"_s;
    // The exact value of the double 0.1 + 0.2: shortest digits, not all of them.
    QTest::newRow("0.1+0.2") << QByteArray("0.3000000000000000444089209850062616169452667236328125")
                             << u"0.30000000000000004"_s;
    // 1e-6 is the smallest magnitude still written in plain digits. 1e-7 below switches to
    // exponent form, and so does 0.00000015, which becomes 1.5e-7.
    QTest::newRow("1e-6 plain") << QByteArray("1e-6") << u"0.000001"_s;
    QTest::newRow("small plain") << QByteArray("0.000001234") << u"0.000001234"_s;
    QTest::newRow("1e-7 exponent") << QByteArray("1e-7") << u"1e-7"_s;
    QTest::newRow("1.5e-7") << QByteArray("0.00000015") << u"1.5e-7"_s;
    // 1e20 is still written in full. At 1e21 the exponent form starts, with an explicit "+".
    QTest::newRow("1e20 plain") << QByteArray("1e20") << u"100000000000000000000"_s;
    QTest::newRow("1e21 exponent") << QByteArray("1e21") << u"1e+21"_s;
    QTest::newRow("1.5e300") << QByteArray("1.5e300") << u"1.5e+300"_s;
    QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << u"1.7976931348623157e+308"_s;
    QTest::newRow("smallest denormal") << QByteArray("5e-324") << u"5e-324"_s;
    QTest::newRow("negative exponent form") << QByteArray("-2.5e-10") << u"-2.5e-10"_s;
    // A value too small for a double becomes 0 rather than failing to parse.
    QTest::newRow("underflow") << QByteArray("1e-400") << u"0"_s;
    QTest::newRow("2^53") << QByteArray("9007199254740992") << u"9007199254740992"_s;
    // 2^53 + 1 cannot be held in a double, so it reads as the nearest value, 2^53.
    QTest::newRow("2^53+1 rounds") << QByteArray("9007199254740993") << u"9007199254740992"_s;
    // Integers beyond 2^53 are held as doubles. They print their shortest digits and then pad with
    // zeros: -9223372036854775808 gives -9223372036854776000.
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << u"-9223372036854776000"_s;
    QTest::newRow("uint64 max") << QByteArray("18446744073709551615") << u"18446744073709552000"_s;
    QTest::newRow("beyond 64 bits") << QByteArray("123456789012345678901") << u"123456789012345680000"_s;
    QTest::newRow("JS form of itself") << QByteArray("123456789012345680000") << u"123456789012345680000"_s;
    // Twenty-one nines round to the double 1e21, which is then printed in exponent form.
    QTest::newRow("21 digits to 1e21") << QByteArray("999999999999999999999") << u"1e+21"_s;
    // A value too large for a double becomes Infinity when read as text, rather than failing to
    // parse.
    QTest::newRow("beyond double range") << QByteArray("1e400") << u"Infinity"_s;
    QTest::newRow("beyond double range, negative") << QByteArray("-1e400") << u"-Infinity"_s;
    // Four hundred nines with no exponent overflow the same way as 1e400.
    QTest::newRow("long integer beyond double range") << (QByteArray(400, '9')) << u"Infinity"_s;
}

void TestJsonDoc::numbers()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);

    const JsonDoc doc = parsed(json);
    // The empty path addresses the root value itself.
    QCOMPARE(doc.textAt(QString()), text);
    // The JSON text of a number uses the same digits; JSON has no Infinity.
    const bool finite = !text.endsWith(u"Infinity"_s);
    // toJson writes infinite values as null, because JSON has no Infinity literal.
    QCOMPARE(doc.toJson(), finite ? text : u"null"_s);
    // Inside a document, through subDoc, as the callers read "code", "count" and "sl".
    const JsonDoc wrapped = parsed("{\"n\":" + json + "}");
    QCOMPARE(wrapped.textAt(u"n"_s), text);
    QCOMPARE(wrapped.subDoc(u"n"_s).toJson(), finite ? text : u"null"_s);
}

void TestJsonDoc::textForms_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");

    // Each row gives a value and its text form, which must be the same at the root and as a
    // member.
    QTest::newRow("string") << QByteArray(R"("验证码 1234")") << u"验证码 1234"_s;
    QTest::newRow("escapes resolved") << QByteArray(R"("a\\b\"c\/d\n\u4e2d")") << u"a\\b\"c/d\n中"_s;
    QTest::newRow("surrogate pair") << QByteArray(R"("\ud83d\ude00")") << u"😀"_s;
    // An escaped NUL stays inside the text and does not end it.
    QTest::newRow("embedded NUL") << QByteArray(R"("a\u0000b")") << u"a"_s + QChar(0) + u"b"_s;
    QTest::newRow("empty string") << QByteArray(R"("")") << QString();
    QTest::newRow("true") << QByteArray("true") << u"true"_s;
    QTest::newRow("false") << QByteArray("false") << u"false"_s;
    // Objects read as the fixed text "[object Object]", whatever their members.
    QTest::newRow("object") << QByteArray(R"({"a":1})") << u"[object Object]"_s;
    QTest::newRow("empty object") << QByteArray("{}") << u"[object Object]"_s;
    QTest::newRow("array") << QByteArray(R"([1,"a",true,2.50])") << u"1,a,true,2.5"_s;
    // In an array's text, null elements become empty entries between the commas.
    QTest::newRow("array with null") << QByteArray(R"([null,1,null])") << u",1,"_s;
    QTest::newRow("array with object")
        << QByteArray(R"([{"a":1},{}])") << u"[object Object],[object Object]"_s;
    // Nested arrays are joined recursively. [4,[]] becomes "4," (the empty inner array adds
    // nothing), so the whole array reads "1,2,3,4,,5".
    QTest::newRow("nested arrays flatten") << QByteArray(R"([[1,2],[3,[4,[]]],5])") << u"1,2,3,4,,5"_s;
    QTest::newRow("empty array") << QByteArray("[]") << QString();
    QTest::newRow("array of empty arrays") << QByteArray("[[],[]]") << u","_s;
    // Numbers inside an array use the same text form as at the root.
    QTest::newRow("array numbers") << QByteArray("[1e21,-0,1e-7,1e400]") << u"1e+21,0,1e-7,Infinity"_s;
}

void TestJsonDoc::textForms()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QCOMPARE(parsed(json).textAt(QString()), text);
    // The same value is wrapped as member "v" and read by path.
    QCOMPARE(parsed("{\"v\":" + json + "}").textAt(u"v"_s), text);
}

void TestJsonDoc::countAt_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("count");

    // Each row gives a path and the number of elements expected there. Anything that is not an
    // array counts as 0.
    QTest::newRow("array") << kReply << u"data"_s << 3;
    QTest::newRow("nested array") << kReply << u"user.data"_s << 3;
    // Objects are not counted, even though "user" has members.
    QTest::newRow("object is not counted") << kReply << u"user"_s << 0;
    QTest::newRow("string") << kReply << u"msg"_s << 0;
    QTest::newRow("missing") << kReply << u"nothing"_s << 0;
    QTest::newRow("null") << QByteArray(R"({"data":null})") << u"data"_s << 0;
    QTest::newRow("empty array") << QByteArray(R"({"data":[]})") << u"data"_s << 0;
    // An empty path counts the root array's direct elements, so [2,3] counts as one.
    QTest::newRow("root array") << QByteArray("[1,[2,3],4]") << QString() << 3;
    QTest::newRow("array in root array") << QByteArray("[1,[2,3],4]") << u"[1]"_s << 2;
    // A malformed path counts 0, the same as a missing value.
    QTest::newRow("malformed path") << kReply << u"data["_s << 0;
}

void TestJsonDoc::countAt()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QFETCH(int, count);
    QCOMPARE(parsed(json).countAt(path), count);
}

void TestJsonDoc::validDocuments_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("compact");

    // Each row gives input that must parse and the compact JSON that toJson writes back for it.
    QTest::newRow("number root") << QByteArray("0") << u"0"_s;
    QTest::newRow("string root") << QByteArray(R"("x")") << u"\"x\""_s;
    QTest::newRow("true root") << QByteArray("true") << u"true"_s;
    QTest::newRow("false root") << QByteArray("false") << u"false"_s;
    QTest::newRow("empty array") << QByteArray("[]") << u"[]"_s;
    QTest::newRow("empty object") << QByteArray("{}") << u"{}"_s;
    // Spaces, tabs, carriage returns and newlines between tokens are all dropped from the output.
    QTest::newRow("all whitespace kinds")
        << QByteArray(" \t\r\n{ \"a\" :\t[ 1 ,\n2 ] }\r\n") << u"{\"a\":[1,2]}"_s;
    QTest::newRow("null inside") << QByteArray("[null]") << u"[null]"_s;
    QTest::newRow("empty key") << QByteArray(R"({"":1})") << u"{\"\":1}"_s;
    QTest::newRow("exponent forms") << QByteArray("[1E2,1e+2,-1.5E-3]") << u"[100,100,-0.0015]"_s;
    // A number too large for a double parses but is written as null.
    QTest::newRow("huge number") << QByteArray("[1e999]") << u"[null]"_s;
    QTest::newRow("raw UTF-8") << QByteArray("[\"中文\xF0\x9F\x98\x80\"]") << u"[\"中文😀\"]"_s;
    // The character 0x7F is written as itself; only control characters are escaped.
    QTest::newRow("DEL is not escaped") << QByteArray("\"\x7F\"") << u"\"\x7F\""_s;
}

void TestJsonDoc::validDocuments()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, compact);
    JsonDoc doc;
    QVERIFY(doc.parse(json));
    QCOMPARE(doc.toJson(), compact);
}

void TestJsonDoc::invalidDocuments_data()
{
    QTest::addColumn<QByteArray>("json");

    // Each row is input that parse must reject.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("whitespace") << QByteArray(" \n\t");
    // A bare null root is rejected even though it is valid JSON, and surrounding spaces do not
    // change this.
    QTest::newRow("null root") << QByteArray("null");
    QTest::newRow("null root with spaces") << QByteArray(" null ");
    QTest::newRow("HTML page") << QByteArray("<html><head><title>502 Bad Gateway</title></head></html>");
    QTest::newRow("truncated") << QByteArray(R"({"code":0,"msg":"o)");
    QTest::newRow("unclosed object") << QByteArray(R"({"code":0)");
    QTest::newRow("trailing comma in object") << QByteArray(R"({"a":1,})");
    QTest::newRow("trailing comma in array") << QByteArray("[1,]");
    QTest::newRow("line comment") << QByteArray("// c\n{}");
    QTest::newRow("block comment") << QByteArray("{/* c */}");
    QTest::newRow("NaN") << QByteArray("[NaN]");
    QTest::newRow("Infinity") << QByteArray("[Infinity]");
    QTest::newRow("-Infinity") << QByteArray("[-Infinity]");
    // A raw byte-order mark is rejected by parse. Only the reply decoding strips it, as
    // textOverloadAndBom shows.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}");
    QTest::newRow("single quotes") << QByteArray("{'a':1}");
    QTest::newRow("bare key") << QByteArray("{a:1}");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("leading plus") << QByteArray("+1");
    QTest::newRow("bare point") << QByteArray(".5");
    QTest::newRow("trailing point") << QByteArray("1.");
    QTest::newRow("empty exponent") << QByteArray("1e");
    QTest::newRow("hex") << QByteArray("0x10");
    QTest::newRow("missing comma") << QByteArray("[1 2]");
    // Exactly one root value is allowed; a second value or any other text after it fails.
    QTest::newRow("two values") << QByteArray("{}{}");
    QTest::newRow("junk after value") << QByteArray("{} x");
    QTest::newRow("bad literal") << QByteArray("tru");
    QTest::newRow("raw tab in string") << QByteArray("\"a\tb\"");
    QTest::newRow("raw newline in string") << QByteArray("\"a\nb\"");
    QTest::newRow("unknown escape") << QByteArray(R"("\x41")");
    QTest::newRow("short unicode escape") << QByteArray(R"("\u12")");
    // An escaped high surrogate with no low surrogate after it is rejected.
    QTest::newRow("lone surrogate escape") << QByteArray(R"("\ud800")");
    QTest::newRow("invalid UTF-8") << QByteArray("\"\xFF\"");
    QTest::newRow("overlong UTF-8") << QByteArray("\"\xC0\xAF\"");
    QTest::newRow("UTF-8 surrogate") << QByteArray("\"\xED\xA0\x80\"");
    QTest::newRow("truncated UTF-8") << QByteArray("\"\xE4\xB8\"");
    // The explicit length keeps the NUL byte in the array, so the NUL follows the closing brace.
    QTest::newRow("NUL after value") << QByteArray("{}\0", 3);
    QTest::newRow("NUL in string") << QByteArray("\"a\0b\"", 5);
    QTest::newRow("unbalanced close") << QByteArray("]");
    // Ten thousand opening brackets with no closing ones must fail cleanly without exhausting the
    // stack.
    QTest::newRow("unclosed deep") << QByteArray(10000, '[');
}

void TestJsonDoc::invalidDocuments()
{
    QFETCH(QByteArray, json);
    // Starting from a document that parsed shows that a failed parse also discards the previous
    // root.
    JsonDoc doc = parsed(R"({"msg":"before"})");
    QVERIFY(!doc.parse(json));
    // The root is now "no value": every read is empty, including the previous reply's.
    QCOMPARE(doc.textAt(u"msg"_s), QString());
    QCOMPARE(doc.textAt(QString()), QString());
    QCOMPARE(doc.toJson(), QString());
    // After a failed parse the document reports isEmpty, even though toJson gives an empty string
    // here rather than "{}".
    QVERIFY(doc.isEmpty());
}

void TestJsonDoc::toJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("compact");

    // Each row gives input and the exact compact text that toJson must produce.
    QTest::newRow("member order kept") << QByteArray(R"({ "b" : 1, "a" : 2, "c" : {"z":0,"y":[]} })")
                                       << uR"({"b":1,"a":2,"c":{"z":0,"y":[]}})"_s;
    QTest::newRow("short escapes") << QByteArray(R"("\"\\\/\b\f\n\r\t")") << uR"("\"\\/\b\f\n\r\t")"_s;
    QTest::newRow("control characters lower-case")
        << QByteArray(R"("\u0000\u0001\u001F\u000B")") << uR"("\u0000\u0001\u001f\u000b")"_s;
    QTest::newRow("non-ASCII as characters") << QByteArray(R"("\u00e9\u4E2D\u2028")") << u"\"é中\u2028\""_s;
    QTest::newRow("keys escaped too") << QByteArray(R"({"a\"b\n":1})") << uR"({"a\"b\n":1})"_s;
    QTest::newRow("numbers in JS form") << QByteArray("[1.0,12.50,1e21,1E-7,-0,1e400,123456789012345678901]")
                                        << u"[1,12.5,1e+21,1e-7,0,null,123456789012345680000]"_s;
    QTest::newRow("literals") << QByteArray("[true,false,null]") << u"[true,false,null]"_s;
    QTest::newRow("nested empties") << QByteArray("[[],{},[{}],{\"a\":[]}]") << uR"([[],{},[{}],{"a":[]}])"_s;
    // toJson keeps both copies of a repeated name, while textAt reads only the last.
    QTest::newRow("repeated names kept") << QByteArray(R"({"a":1,"a":2})") << uR"({"a":1,"a":2})"_s;
}

void TestJsonDoc::toJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, compact);
    const JsonDoc doc = parsed(json);
    QCOMPARE(doc.toJson(), compact);

    // The compact text reads back to the same document.
    JsonDoc again;
    QVERIFY(again.parse(compact));
    QCOMPARE(again.toJson(), compact);
}

void TestJsonDoc::replyEdgeCases()
{
    // "code" as the number 0 and as the text "0": the same text, different JSON.
    const JsonDoc number = parsed(R"({"code":0,"msg":"ok","data":{"balance":"12.50"}})");
    const JsonDoc text = parsed(R"({"code":"0","msg":"ok"})");
    QCOMPARE(number.textAt(u"code"_s), u"0"_s);
    QCOMPARE(text.textAt(u"code"_s), u"0"_s);
    QCOMPARE(number.subDoc(u"code"_s).toJson(), u"0"_s);
    QCOMPARE(text.subDoc(u"code"_s).toJson(), u"\"0\""_s);
    // A money value sent as text keeps its digits.
    QCOMPARE(number.textAt(u"data.balance"_s), u"12.50"_s);

    // With "data" null, a member of it and "data" itself both read as empty.
    const JsonDoc nullData = parsed(R"({"code":1,"msg":"token失效","data":null})");
    QCOMPARE(nullData.textAt(u"data.token"_s), QString());
    QCOMPARE(nullData.textAt(u"data"_s), QString());

    // Five rows, so index 4 is the last one and index 5 is past the end.
    const JsonDoc five = parsed(R"({"data":[{"id":1},{"id":2},{"id":3},{"id":4},{"id":5}]})");
    QCOMPARE(five.countAt(u"data"_s), 5);
    QCOMPARE(five.textAt(u"data[4].id"_s), u"5"_s);
    QCOMPARE(five.textAt(u"data[5].id"_s), QString());

    // An object at "data" counts 0 but reads as "[object Object]".
    const JsonDoc object = parsed(R"({"data":{"id":1}})");
    QCOMPARE(object.countAt(u"data"_s), 0);
    QCOMPARE(object.textAt(u"data"_s), u"[object Object]"_s);

    JsonDoc html;
    // The text overload rejects an HTML error page, and reads on the result are empty.
    QVERIFY(!html.parse(u"<!DOCTYPE html><html><body>302 Found</body></html>"_s));
    QCOMPARE(html.textAt(u"msg"_s), QString());

    // The escaped backslashes in the JSON read back as single backslashes.
    const JsonDoc backslash = parsed(R"({"msg":"C:\\pool\\sms.mdb"})");
    QCOMPARE(backslash.textAt(u"msg"_s), u"C:\\pool\\sms.mdb"_s);
}

void TestJsonDoc::emptyRoots()
{
    // Created and cleared: the empty object.
    JsonDoc doc;
    // A default-constructed document holds an empty object: toJson gives "{}" and the root reads
    // as "[object Object]".
    QVERIFY(doc.isEmpty());
    QCOMPARE(doc.toJson(), u"{}"_s);
    QCOMPARE(doc.textAt(QString()), u"[object Object]"_s);
    QCOMPARE(doc.textAt(u"code"_s), QString());
    QCOMPARE(doc.countAt(QString()), 0);

    QVERIFY(doc.parse(QByteArray("[1]")));
    QVERIFY(!doc.isEmpty());
    // clear goes back to the empty object, so an index into the former array root finds nothing.
    doc.clear();
    QVERIFY(doc.isEmpty());
    QCOMPARE(doc.toJson(), u"{}"_s);
    QCOMPARE(doc.textAt(u"[0]"_s), QString());

    // After a failed parse: no value at all.
    QVERIFY(!doc.parse(QByteArray("null")));
    QVERIFY(doc.isEmpty());
    QCOMPARE(doc.toJson(), QString());
    QCOMPARE(doc.textAt(QString()), QString());
    QCOMPARE(doc.subDoc(QString()).toJson(), u"{}"_s);

    // A parsed empty object counts as empty too; a parsed empty array does not.
    QVERIFY(parsed("{}").isEmpty());
    // An empty array is a real value, so the document is not empty.
    QVERIFY(!parsed("[]").isEmpty());

    // A new parse replaces the root.
    QVERIFY(doc.parse(QByteArray(R"({"a":1})")));
    QVERIFY(doc.parse(QByteArray(R"({"b":2})")));
    // The second parse replaced the first root entirely, so member "a" is gone.
    QCOMPARE(doc.textAt(u"a"_s), QString());
    QCOMPARE(doc.textAt(u"b"_s), u"2"_s);
}

void TestJsonDoc::textOverloadAndBom()
{
    const QByteArray body = R"({"code":0,"msg":"登录成功","data":{"token":"abc"}})";
    JsonDoc fromText;
    // vq::decodeReply turns the raw body into text, which is passed to the QString overload of
    // parse.
    QVERIFY(fromText.parse(vq::decodeReply(body)));
    QCOMPARE(fromText.textAt(u"msg"_s), u"登录成功"_s);

    // A reply with a byte-order mark parses like one without once decoded.
    JsonDoc withBom;
    QVERIFY(withBom.parse(vq::decodeReply("\xEF\xBB\xBF" + body)));
    QCOMPARE(withBom.toJson(), fromText.toJson());

    // Text after a NUL is not part of the reply.
    JsonDoc withNul;
    // The byte array's explicit length keeps the NUL and the text after it, which the decoding
    // then drops.
    QVERIFY(withNul.parse(vq::decodeReply(body + QByteArray("\0<garbage", 10))));
    QCOMPARE(withNul.textAt(u"data.token"_s), u"abc"_s);

    // Malformed UTF-8 in a body becomes U+FFFD on decoding and still parses.
    JsonDoc replaced;
    QVERIFY(replaced.parse(vq::decodeReply("{\"msg\":\"a\xFF\"}")));
    QCOMPARE(replaced.textAt(u"msg"_s), u"a\uFFFD"_s);

    // A text with an unpaired surrogate never crashes the parser.
    JsonDoc lone;
    // The return value is not checked; the call only has to finish without failing.
    lone.parse(u"{\"msg\":\""_s + QChar(0xD800) + u"\"}"_s);
}

// A reply parsed from its bytes reads exactly as the decoded reply text did.
void TestJsonDoc::replyFromBytes_data()
{
    // Each row is a raw body, the paths to compare, whether the body parses, and the text expected
    // at the first path. A null QString in the last column skips that last check.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("first"); // text at the first path

    const QByteArray body = R"({"code":0,"msg":"登录成功","data":{"token":"abc","list":[1,"二",3.50]}})";
    const QStringList common{u"msg"_s, u"code"_s, u"data.token"_s, u"data.list"_s, u"data"_s, QString()};
    // The shared paths cover a string, a number, a nested member, an array, an object and the
    // root.
    QTest::newRow("plain") << body << common << true << u"登录成功"_s;
    QTest::newRow("byte-order mark") << ("\xEF\xBB\xBF" + body) << common << true << u"登录成功"_s;
    // The text's decoding drops a second mark as well, but no third.
    QTest::newRow("two marks") << ("\xEF\xBB\xBF\xEF\xBB\xBF" + body) << common << true << u"登录成功"_s;
    // A third mark is left in the text, where parse rejects it as it would any raw mark.
    QTest::newRow("three marks") << ("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" + body) << common << false
                                 << QString();
    QTest::newRow("two marks, invalid byte")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF{\"msg\":\"\xFF\"}") << common << true << u"\uFFFD"_s;
    QTest::newRow("three marks, invalid byte")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"msg\":\"\xFF\"}") << common << false
        << QString();
    // A body that is only a mark decodes to nothing and fails like an empty one.
    QTest::newRow("only a mark") << QByteArray("\xEF\xBB\xBF") << common << false << QString();
    QTest::newRow("empty") << QByteArray() << common << false << QString();
    QTest::newRow("nul after the reply")
        << (body + QByteArray("\0{garbage", 9)) << common << true << u"登录成功"_s;
    // The body ends at the NUL, so the string "a is never closed and parsing fails.
    QTest::newRow("nul inside a text")
        << QByteArray("{\"msg\":\"a\0b\"}", 13) << common << false << QString();
    // Everything after the NUL is dropped, leaving just the mark, so parsing fails.
    QTest::newRow("mark then nul") << QByteArray("\xEF\xBB\xBF\0{}", 6) << common << false << QString();
    QTest::newRow("invalid byte in a text")
        << QByteArray("{\"msg\":\"a\xFF\"}") << common << true << u"a\uFFFD"_s;
    // The two bytes of the overlong sequence each become U+FFFD, giving two replacement
    // characters.
    QTest::newRow("overlong slash") << QByteArray("{\"msg\":\"\xC0\xAF\"}") << common << true
                                    << u"\uFFFD\uFFFD"_s;
    // From here on, rows with a null expected text only check that parseReply agrees with decoding
    // plus parse.
    QTest::newRow("encoded surrogate")
        << QByteArray("{\"msg\":\"x\xED\xA0\x80y\"}") << common << true << QString();
    QTest::newRow("cut sequence") << QByteArray("{\"msg\":\"\xE6\x97\"}") << common << true << QString();
    QTest::newRow("past U+10FFFF") << QByteArray("{\"msg\":\"\xF4\x90\x80\x80\"}") << common << true
                                   << QString();
    // The bad byte changes the first name, so it no longer matches "msg" and "msg" reads the
    // second member's 2.
    QTest::newRow("invalid byte in a name")
        << QByteArray("{\"ms\xFFg\":1,\"msg\":2}") << common << true << u"2"_s;
    // The bad byte sits outside any string, where its replacement character breaks the syntax, so
    // parsing fails.
    QTest::newRow("invalid byte outside texts")
        << QByteArray("{\"msg\":1\xFF}") << common << false << QString();
    QTest::newRow("four-byte character")
        << QByteArray("{\"msg\":\"\xF0\x9F\x98\x80\"}") << common << true << u"\U0001F600"_s;
    QTest::newRow("escaped pair") << QByteArray(R"({"msg":"\ud83d\ude00"})") << common << true
                                  << u"\U0001F600"_s;
    // An escaped lone surrogate still fails when the body is parsed from bytes.
    QTest::newRow("escaped lone surrogate")
        << QByteArray(R"({"msg":"a\ud800b"})") << common << false << QString();
    // A noncharacter is valid UTF-8 and is kept as is.
    QTest::newRow("noncharacter") << QByteArray("{\"msg\":\"\xEF\xBF\xBF\"}") << common << true
                                  << QString(QChar(0xFFFF));
    QTest::newRow("mark starting a text") << QByteArray("{\"msg\":\"\xEF\xBB\xBFx\"}") << common << true
                                          << u"x"_s; // a text read drops a leading mark
    // A mark inside a string, after other text, is kept as the character U+FEFF.
    QTest::newRow("mark inside a text")
        << QByteArray("{\"msg\":\"a\xEF\xBB\xBF\"}") << common << true << u"a"_s + QChar(0xFEFF);
    const QStringList numbers{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    // This row has its own paths, one for each member. The first, 123456789012345678901, must read
    // in the same shortest form as at the root.
    QTest::newRow("big numbers") << QByteArray(
        R"({"a":123456789012345678901,"b":1e400,"c":-1e400,"d":9007199254740993,"e":-0.0,"f":1.5e-7})")
                                 << numbers << true << u"123456789012345680000"_s;
    // A repeated member keeps its last value. "data" ends up as 2, so "data.token" finds nothing.
    QTest::newRow("duplicated members")
        << QByteArray(R"({"msg":"first","msg":"last","data":{"token":1},"data":2})") << common << true
        << u"last"_s;
    QTest::newRow("null root") << QByteArray("null") << common << false << QString();
    QTest::newRow("html page") << QByteArray("<html>302 Found</html>") << common << false << QString();
    // An array root with surrounding spaces. The root path reads as the flattened list of all
    // elements, nested ones included.
    QTest::newRow("array root") << QByteArray(" [1,[2,3],\"四\"] ") << QStringList{QString(), u"[1]"_s}
                                << true << u"1,2,3,四"_s;
}

void TestJsonDoc::replyFromBytes()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, paths);
    QFETCH(bool, parses);
    QFETCH(QString, first);

    JsonDoc before;
    // The reference result: decode the body to text, then parse it.
    const bool beforeParsed = before.parse(vq::decodeReply(body));
    JsonDoc fromBytes;
    // parseReply on the raw bytes must succeed or fail exactly when the reference does.
    QCOMPARE(fromBytes.parseReply(body), beforeParsed);
    QCOMPARE(beforeParsed, parses);
    // fromReply builds a document directly from the bytes and must write the same JSON as the
    // reference.
    const JsonDoc made = JsonDoc::fromReply(body);

    QCOMPARE(fromBytes.toJson(), before.toJson());
    QCOMPARE(made.toJson(), before.toJson());
    QCOMPARE(fromBytes.isEmpty(), before.isEmpty());
    // Every read on every path must match the reference, whether or not the body parsed.
    for (const QString &path : paths) {
        QCOMPARE(fromBytes.textAt(path), before.textAt(path));
        QCOMPARE(fromBytes.countAt(path), before.countAt(path));
        QCOMPARE(fromBytes.subDoc(path).toJson(), before.subDoc(path).toJson());
    }
    if (!first.isNull())
        QCOMPARE(fromBytes.textAt(paths.first()), first);
}

// The JSON text of a value in place, as its sub-document would write it.
void TestJsonDoc::jsonAt_data()
{
    // Each row gives a path and the JSON text that jsonAt must return for it. A null QString means
    // no value.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("json");
    QTest::newRow("number") << QStringLiteral("code") << QStringLiteral("0");
    QTest::newRow("text") << QStringLiteral("msg") << QStringLiteral(R"("好")");
    QTest::newRow("null") << QStringLiteral("n") << QStringLiteral("null");
    QTest::newRow("empty object") << QStringLiteral("e") << QStringLiteral("{}");
    // The text keeps the nesting of the value at that path, and 1.50 is written as 1.5.
    QTest::newRow("nested") << QStringLiteral("data.list[1]") << QStringLiteral("[1.5,true]");
    // A missing value and a malformed path both give an empty text.
    QTest::newRow("missing") << QStringLiteral("nothing") << QString();
    QTest::newRow("malformed path") << QStringLiteral("data[") << QString();
}

void TestJsonDoc::jsonAt()
{
    QFETCH(QString, path);
    QFETCH(QString, json);
    JsonDoc doc;
    QVERIFY(doc.parse(QByteArray(R"({"code":0,"msg":"好","n":null,"e":{},"data":{"list":[0,[1.50,true]]}})")));
    QCOMPARE(doc.jsonAt(path), json);
    // The comparison with subDoc runs only where jsonAt found a value. Where it finds none, jsonAt
    // is empty but subDoc writes "{}".
    if (!json.isEmpty() && json != QLatin1String("null"))
        QCOMPARE(doc.jsonAt(path), doc.subDoc(path).toJson());
}

void TestJsonDoc::subDocIsIndependent()
{
    JsonDoc doc = parsed(kReply);
    // Sub-documents are taken first, and the source is then cleared and parsed again with other
    // content.
    const JsonDoc row = doc.subDoc(u"data[1]"_s);
    const JsonDoc whole = doc.subDoc(QString());
    // An index past the end gives an empty sub-document, which writes "{}".
    const JsonDoc missing = doc.subDoc(u"data[9]"_s);
    // A null value gives a sub-document that writes "null" and reads as empty text.
    const JsonDoc nullValue = parsed(R"({"a":null})").subDoc(u"a"_s);
    const JsonDoc big = parsed(R"({"n":123456789012345678901})").subDoc(u"n"_s);

    doc.clear();
    QVERIFY(doc.parse(QByteArray(R"({"data":[]})")));

    // Each sub-document still reads its own values after the source has changed, so it does not
    // depend on the source afterwards.
    QCOMPARE(row.textAt(u"entry_name"_s), u"京东"_s);
    QCOMPARE(row.textAt(u"['a.b']"_s), u"dotted"_s);
    QCOMPARE(whole.textAt(u"user.data[0].url"_s), u"u0"_s);
    QCOMPARE(whole.countAt(u"data"_s), 3);
    QVERIFY(missing.isEmpty());
    QCOMPARE(missing.toJson(), u"{}"_s);
    QCOMPARE(nullValue.toJson(), u"null"_s);
    QCOMPARE(nullValue.textAt(QString()), QString());
    // A large integer keeps its number text form inside a sub-document.
    QCOMPARE(big.textAt(QString()), u"123456789012345680000"_s);
}

void TestJsonDoc::copiesAndMoves()
{
    JsonDoc original = parsed(R"({"a":"one"})");
    // Copies taken by construction and by assignment must keep "one" after the original parses new
    // content.
    JsonDoc copy(original);
    JsonDoc assigned;
    assigned = original;
    QVERIFY(original.parse(QByteArray(R"({"a":"two"})")));
    QCOMPARE(copy.textAt(u"a"_s), u"one"_s);
    QCOMPARE(assigned.textAt(u"a"_s), u"one"_s);
    QCOMPARE(original.textAt(u"a"_s), u"two"_s);

    // Moves carry the current content, "two", along to the new object.
    JsonDoc moved(std::move(original));
    QCOMPARE(moved.textAt(u"a"_s), u"two"_s);
    JsonDoc moveAssigned;
    moveAssigned = std::move(moved);
    QCOMPARE(moveAssigned.textAt(u"a"_s), u"two"_s);

    // A moved-from document is still safe to use and to reuse.
    QCOMPARE(moved.textAt(u"a"_s), QString()); // NOLINT(bugprone-use-after-move)
    // The moved-from document can parse again and read its new root.
    QVERIFY(moved.parse(QByteArray("[3]")));
    QCOMPARE(moved.textAt(u"[0]"_s), u"3"_s);

    // Assignment of a document to itself, through a reference, must leave its content intact.
    auto &self = copy;
    copy = self;
    QCOMPARE(copy.textAt(u"a"_s), u"one"_s);
}

void TestJsonDoc::longArrayLoops()
{
    // Long arrays of objects are read through an index; reads must stay right in every
    // order, across several arrays, and after the document changes under the same object.
    QByteArray a = R"({"rows":[)";
    QByteArray b = R"({"rows":[)";
    for (int i = 0; i < 300; ++i) {
        // Document a holds 300 rows with ids 0 to 299, and b the same rows with ids 1000 to 1299.
        a += QByteArray(i ? "," : "") + R"({"id":)" + QByteArray::number(i) + "}";
        b += QByteArray(i ? "," : "") + R"({"id":)" + QByteArray::number(1000 + i) + "}";
    }
    a += R"(],"other":[)";
    for (int i = 0; i < 50; ++i)
        a += QByteArray(i ? "," : "") + "[" + QByteArray::number(-i) + "]";
    a += "]}";
    b += "]}";

    JsonDoc doc = parsed(a);
    for (int i = 0; i < 300; ++i)
        QCOMPARE(doc.textAt(u"rows[%1].id"_s.arg(i)), QString::number(i));
    // Walking down from 299 in steps of 7 reads the rows out of order and switches between the two
    // arrays. For i = 299 the "other" index is 299 % 50 = 49.
    for (int i = 299; i >= 0; i -= 7) {
        QCOMPARE(doc.textAt(u"rows[%1]['id']"_s.arg(i)), QString::number(i));
        QCOMPARE(doc.textAt(u"other[%1]"_s.arg(i % 50)), QString::number(-(i % 50)));
    }
    QCOMPARE(doc.textAt(u"rows[300].id"_s), QString());

    // After b replaces the content, row 250 must show b's id 1250 and not the 250 read earlier.
    QVERIFY(doc.parse(b));
    QCOMPARE(doc.textAt(u"rows[250].id"_s), u"1250"_s);
    // Assigning a new document and then clearing it must also change what the same path reads.
    doc = parsed(a);
    QCOMPARE(doc.textAt(u"rows[250].id"_s), u"250"_s);
    doc.clear();
    QCOMPARE(doc.textAt(u"rows[250].id"_s), QString());
}

void TestJsonDoc::deepNesting()
{
    // Far deeper than any call stack would allow a recursive reader or writer.
    constexpr int depth = 200000;
    // 200000 opening brackets, the number 1, and 200000 closing brackets.
    const QByteArray arrays = QByteArray(depth, '[') + "1" + QByteArray(depth, ']');
    JsonDoc doc;
    QVERIFY(doc.parse(arrays));
    // An array's text flattens every level, so the root reads as just "1".
    QCOMPARE(doc.textAt(QString()), u"1"_s);
    QCOMPARE(doc.countAt(u"[0]"_s), 1);
    // The input has no whitespace, so its compact form has exactly the same length.
    QCOMPARE(doc.toJson().size(), arrays.size());
    // Going two levels down removes two brackets from each end, four characters in all.
    QCOMPARE(doc.subDoc(u"[0][0]"_s).toJson().size(), arrays.size() - 4);

    QByteArray objects;
    for (int i = 0; i < depth; ++i)
        objects += "{\"a\":";
    // 200000 nested objects, each with member "a", and null at the innermost level.
    objects += "null" + QByteArray(depth, '}');
    QVERIFY(doc.parse(objects));
    // Three levels down is still an object, so it reads as "[object Object]".
    QCOMPARE(doc.textAt(u"a.a.a"_s), u"[object Object]"_s);
    // The compact output must match the input byte for byte.
    QCOMPARE(doc.toJson().toUtf8(), objects);
}

void TestJsonDoc::bigReply()
{
    constexpr int rows = 55000;
    const QByteArray body = makeBigReply(rows);
    // 55000 generated rows make a body of more than 8 MiB.
    QVERIFY(body.size() > 8 * 1024 * 1024);

    JsonDoc doc;
    QVERIFY(doc.parse(vq::decodeReply(body)));
    QCOMPARE(doc.countAt(u"data"_s), rows);
    QCOMPARE(doc.textAt(u"count"_s), QString::number(rows));
    // Every row is read by index, in order, to check that each read is right over the whole array.
    for (int i = 0; i < rows; ++i) {
        const QString row = u"data[%1]"_s.arg(i);
        QCOMPARE(doc.textAt(row + u".id"_s), QString::number(i));
    }
    // The last row, index 54999, with its escaped slash read back as "/".
    QCOMPARE(doc.textAt(u"data[54999]['entry_name']"_s), u"项目54999号 微信/QQ验证"_s);
    // Row 123 has price 123 % 100 = 23 followed by ".50", which reads as 23.5.
    QCOMPARE(doc.textAt(u"data[123].price"_s), u"23.5"_s);
    // The tags array reads as its elements joined with a comma.
    QCOMPARE(doc.textAt(u"data[123].tags"_s), u"短信,语音"_s);
    // Row 124 has sl = 124 % 7 = 5.
    QCOMPARE(doc.textAt(u"data[124].extra.sl"_s), u"5"_s);
    QCOMPARE(doc.textAt(u"data[124].note"_s), QString());

    // The large document must survive a round trip through toJson and parse unchanged.
    const QString compact = doc.toJson();
    JsonDoc again;
    QVERIFY(again.parse(compact));
    QCOMPARE(again.toJson(), compact);
}

// Runs the suite with a non-GUI application object.
QTEST_GUILESS_MAIN(TestJsonDoc)
#include "tst_jsondoc.moc"
