// Times the reply path of a big list reply: parse from the bytes (next to yyjson reading the
// same bytes alone, and the old decode + parse), per-row reads, counting and writing back to
// JSON. Usage: bench_jsondoc [megabytes, default 10]
#include "platform/Codecs.h"
#include "platform/JsonDoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <yyjson.h>

using namespace Qt::StringLiterals;

namespace {

// Builds one row object whose values vary with `i`, so no two rows are alike. It mixes in
// non-ASCII text, an escaped slash, a `\n` escape, a 17-digit double, a null, a nested array and a
// nested object. For example, i = 3 gives id 100003, price 3.3 and state 0.
QByteArray row(int i)
{
    return R"({"id":)" + QByteArray::number(100000 + i) + R"(,"entry_name":"项目)" + QByteArray::number(i)
        + R"(号 微信\/QQ验证","price":)" + QByteArray::number(i % 97) + "." + QByteArray::number(i % 10)
        + R"(,"phone":"138)" + QByteArray::number(10000000 + i) + R"(","state":)" + QByteArray::number(i % 3)
        + R"(,"sms":"【某某网】您的验证码是)" + QByteArray::number(100000 + i % 900000)
        + R"(，5分钟内有效。\n请勿泄露","ratio":)" + QByteArray::number(i * 1e-7, 'g', 17)
        + R"(,"tags":["短信","语音",)" + QByteArray::number(i % 5)
        + R"(],"extra":{"zs_name":"专属通道","sl":)" + QByteArray::number(i % 7) + R"(},"note":null})";
}

// Appends whole rows until the size reaches `targetBytes`, so the reply overshoots by less than
// one row plus the closing `]}`. The number of rows comes back through `rows`.
QByteArray buildReply(qsizetype targetBytes, int &rows)
{
    QByteArray out = R"({"code":0,"msg":"ok","count":@@@@@@@@,"data":[)";
    // Leaves room for the row that crosses the target and for the closing bytes, so the append
    // loop grows into memory it already has.
    out.reserve(targetBytes + 4096);
    rows = 0;
    while (out.size() < targetBytes) {
        // Puts a comma only between rows; the first row has none.
        if (rows)
            out += ',';
        out += row(rows++);
    }
    out += "]}";
    // Pads the count to the eight characters of the placeholder. For example, 12345 becomes "
    // 12345", and the leading spaces are valid JSON whitespace.
    out.replace("@@@@@@@@", QByteArray::number(rows).rightJustified(8, ' '));
    return out;
}

// Best of a few runs: the machine is shared, the minimum is the least disturbed.
double bestMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // `runs` must be at least 1, or `min_element` would return the end iterator. Every caller here
    // passes 5 or 1.
    return *std::min_element(times.begin(), times.end());
}

void report(const char *what, double ms, double megabytes = 0)
{
    // Converts milliseconds to seconds for the rate. For example, 10 MB in 20 ms gives 500 MB/s.
    if (megabytes > 0)
        std::printf("%-34s %9.2f ms  %8.1f MB/s\n", what, ms, megabytes / (ms / 1000));
    else
        std::printf("%-34s %9.2f ms\n", what, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number reads as 0 and is raised to the 0.1 MB floor.
    const double targetMb = argc > 1 ? std::max(0.1, QByteArray(argv[1]).toDouble()) : 10.0;
    constexpr int runs = 5;

    int rows = 0;
    const QByteArray body = buildReply(qsizetype(targetMb * 1024 * 1024), rows);
    const double mb = double(body.size()) / (1024 * 1024);
    std::printf("reply: %.2f MB, %d rows, best of %d runs\n", mb, rows, runs);
#ifndef NDEBUG
    std::printf("note: not a Release build; timings are not representative\n");
#endif

    // Every timed result is folded into `sink` and printed at the end, so the timed work has a use
    // that cannot be dropped.
    qsizetype sink = 0;
    QString text;
    report("decodeReply", bestMs(runs, [&] { text = vq::decodeReply(body); }), mb);

    vq::JsonDoc doc;
    // The reference: yyjson alone on the same bytes, with the reader's flags. Taken in turns
    // with the reply parse, so both see the same machine.
    double rawMs = 1e300;
    double replyMs = 1e300;
    // Ten alternating single runs; each side keeps its own minimum.
    for (int i = 0; i < 2 * runs; ++i) {
        rawMs = std::min(rawMs, bestMs(1, [&] {
            // The cast is needed because yyjson takes a mutable pointer. Without the in-situ flag,
            // it reads the buffer without writing to it.
            yyjson_doc *raw = yyjson_read_opts(const_cast<char *>(body.constData()), std::size_t(body.size()),
                YYJSON_READ_BIGNUM_AS_RAW, nullptr, nullptr);
            sink += raw != nullptr;
            yyjson_doc_free(raw);
        }));
        replyMs = std::min(replyMs, bestMs(1, [&] { sink += doc.parseReply(body); }));
    }
    report("raw yyjson", rawMs, mb);
    report("parseReply (bytes)", replyMs, mb);
    // The old path decodes the bytes to text first, then parses that text.
    const double oldMs = bestMs(runs, [&] { sink += doc.parse(vq::decodeReply(body)); });
    std::printf("reply parse: %.2f ms (reference: raw yyjson %.2f ms, ratio %.2fx; target <= 1.3x)\n",
        replyMs, rawMs, replyMs / rawMs);
    std::printf("reply parse through text (before): %.2f ms (reference: raw yyjson %.2f ms, ratio %.2fx)\n",
        oldMs, rawMs, oldMs / rawMs);
    report("parse (text)", bestMs(runs, [&] { sink += doc.parse(text); }), mb);
    report("parse (UTF-8 bytes)", bestMs(runs, [&] { sink += doc.parse(body); }), mb);
    report("decodeReply + parse", oldMs, mb);
    // Parses the bytes once more through the reply path, so the reads below see a document built
    // the way handlers get it.
    sink += doc.parseReply(body);

    // Each tail follows "data[i". For example, row 7 gives "data[7].id" and
    // "data[7]['entry_name']". Four tails per row is why the rate divides by 4 × rows.
    const QString paths[] = {u"].id"_s, u"]['entry_name']"_s, u"].price"_s, u"].extra.sl"_s};
    const double readMs = bestMs(runs, [&] {
        // A fresh copy has no row index yet, as in a handler's first loop over a reply.
        const vq::JsonDoc fresh(doc);
        for (int i = 0; i < rows; ++i) {
            const QString prefix = u"data["_s + QString::number(i);
            for (const QString &tail : paths)
                sink += fresh.textAt(prefix + tail).size();
        }
    });
    std::printf("%-34s %9.2f ms  %8.0f ns/read\n", "textAt, 4 paths over all rows", readMs,
        readMs * 1e6 / (4.0 * rows));

    const int countCalls = 100000;
    const double countMs = bestMs(runs, [&] {
        for (int i = 0; i < countCalls; ++i)
            sink += doc.countAt(u"data"_s);
    });
    std::printf(
        "%-34s %9.2f ms  %8.0f ns/call\n", "countAt(\"data\") x100000", countMs, countMs * 1e6 / countCalls);

    QString json;
    report("toJson", bestMs(runs, [&] { json = doc.toJson(); }), mb);
    // Each run builds a sub-document of the data array and reads a count from it, so the copy is
    // timed together with one read.
    report("subDoc(\"data\")", bestMs(runs, [&] { sink += doc.subDoc(u"data"_s).countAt(QString()); }), mb);

    std::printf("(checksum %lld, JSON %lld chars)\n", static_cast<long long>(sink),
        static_cast<long long>(json.size()));
    return 0;
}
