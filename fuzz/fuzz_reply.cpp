// Reply bytes -> decodeReply -> JsonDoc, with path reads and a write/read-back check, and the
// same bytes parsed directly (JsonDoc::fromReply) reading the same.
// Input layout: the reply, optionally followed by NUL-separated path texts (the reply ends
// at the first NUL anyway, so the fuzzer can vary replies and paths independently).
#include "platform/Codecs.h"
#include "platform/JsonDoc.h"

#include <QList>
#include <QRegularExpression>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using vq::JsonDoc;

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.left(2000).toUtf8().constData());
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                                                             \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            fail(#cond, detail);                                                                             \
    } while (false)

// Every path read must agree with the same read through a sub-document.
void readPath(const JsonDoc &doc, const QString &path)
{
    const QString text = doc.textAt(path);
    const int count = doc.countAt(path);
    const JsonDoc sub = doc.subDoc(path);
    const QString subJson = sub.toJson();
    if (subJson != u"{}"_s) { // something other than "nothing there" (or an empty object)
        FUZZ_CHECK(sub.textAt(QString()) == text, path);
        FUZZ_CHECK(sub.countAt(QString()) == count, path);
    } else {
        FUZZ_CHECK(count == 0, path);
    }
    FUZZ_CHECK(count >= 0, path);
    // The JSON text of any value reads back to itself; null and non-finite numbers write as
    // "null", which is not a document.
    if (subJson != u"null"_s) {
        JsonDoc again;
        FUZZ_CHECK(again.parse(subJson), subJson);
        FUZZ_CHECK(again.toJson() == subJson, subJson);
    }
}

QList<QString> pathsFor(const QByteArray &input, const QString &reply)
{
    QList<QString> paths
        = {QString(), u"code"_s, u"msg"_s, u"data"_s, u"data.token"_s, u"data[0]"_s, u"data[1].id"_s,
            u"data[0]['entry_name']"_s, u"data.data[2].url"_s, u"[0]"_s, u"[1][0]"_s, u"['msg']"_s};
    // Paths the fuzzer writes itself, after the reply.
    const QList<QByteArray> parts = input.split('\0');
    for (qsizetype i = 1; i < parts.size() && i <= 8; ++i)
        paths.append(QString::fromUtf8(parts[i]));
    // Member names from the reply, so paths reach into whatever the reply holds.
    static const QRegularExpression name(uR"re("([^"\\]{0,40})"\s*:)re"_s);
    QList<QString> names;
    for (auto it = name.globalMatch(reply); it.hasNext() && names.size() < 6;)
        names.append(it.next().captured(1));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &n = names[i];
        const QString &next = names[(i + 1) % names.size()];
        paths.append(n);
        paths.append(u"['"_s + n + u"']"_s);
        paths.append(n + u"[0]"_s);
        paths.append(n + u"."_s + next);
        paths.append(n + u"[1]['"_s + next + u"']"_s);
        paths.append(u"[0]."_s + n);
    }
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString reply = vq::decodeReply(input);

    JsonDoc doc;
    const bool ok = doc.parse(reply);
    const QString json = doc.toJson();
    FUZZ_CHECK(ok == !json.isEmpty(), reply);
    if (ok && json != u"null"_s) {
        JsonDoc again;
        FUZZ_CHECK(again.parse(json), json);
        FUZZ_CHECK(again.toJson() == json, json);
    }

    // The same reply handed over as bytes: strict UTF-8, no byte-order mark. When the bytes
    // parse, they are exactly the decoded text.
    const QByteArray replyBytes = input.left(input.indexOf('\0') < 0 ? input.size() : input.indexOf('\0'));
    JsonDoc fromBytes;
    if (fromBytes.parse(replyBytes)) {
        FUZZ_CHECK(ok, reply);
        FUZZ_CHECK(fromBytes.toJson() == json, json);
    }

    // The reply parsed from its bytes reads exactly as the decoded text does.
    const JsonDoc direct = JsonDoc::fromReply(input);
    FUZZ_CHECK(direct.toJson() == json, json);
    const QList<QString> paths = pathsFor(input, reply);
    for (const QString &path : paths) {
        FUZZ_CHECK(direct.textAt(path) == doc.textAt(path), path);
        FUZZ_CHECK(direct.countAt(path) == doc.countAt(path), path);
        readPath(doc, path);
    }

    // Copies and a cleared document behave like fresh ones.
    JsonDoc copy = doc;
    doc.clear();
    FUZZ_CHECK(doc.toJson() == u"{}"_s, reply);
    FUZZ_CHECK(copy.toJson() == json, json);
    return 0;
}
