// One SMS upload's work on the client's side, next to bare libcurl POSTing the same request on
// a kept-alive handle: a driver for instruction-count profilers (valgrind --tool=callgrind),
// whose counts repeat even on a busy machine, and a rough CPU figure without one.
//
// Usage: bench_upload_cpu [client|curl|both, default both] [uploads, default 2000]
// Under callgrind, collect only the measured loop:
//   valgrind --tool=callgrind --toggle-collect='*clientUploads*' bench_upload_cpu client 2000
//   valgrind --tool=callgrind --toggle-collect='*curlUploads*' bench_upload_cpu curl 2000
// and divide the collected instructions by the count.
#include "BenchSupport.h"
#include "HttpReference.h"
#include "SimServer.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/pipeline/MerchantRequests.h"

#include <QCoreApplication>
#include <cstdio>
#include <ctime>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What a forwarding worker does per SMS: the session's client, the upload, the reply's verdict.
[[gnu::noinline]] int clientUploads(const QString &phone, const QStringList &contents)
{
    int answered = 0;
    for (const QString &content : contents) {
        const vq::ApiReply reply = vq::uploadSms(vq::sessionApi(), phone, content);
        // Taken or refused (the demo phone has no order waiting) is read the same way.
        if (vq::classifyUploadReply(reply) != vq::UploadVerdict::RetryLater && reply.status == 200)
            ++answered;
    }
    return answered;
}

// The same requests with bare libcurl: one handle, the same header lines and bodies.
[[gnu::noinline]] int curlUploads(CURL *easy, const QList<QByteArray> &bodies)
{
    int ok = 0;
    for (const QByteArray &body : bodies) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
        long status = 0;
        if (curl_easy_perform(easy) == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
            && status == 200)
            ++ok;
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("both");
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;

    vq::sim::SimOptions simOptions;
    simOptions.seedDemo = true;
    vq::sim::SimServer platform(simOptions);
    if (!vq::bench::startAndLogIn(platform, QStringLiteral("shop"), QStringLiteral("shop123")))
        return 1;
    const QString phone = QStringLiteral("13900000001");
    platform.control().putOnline(QStringLiteral("shop"), {phone});

    QStringList contents;
    for (int i = 0; i < count; ++i)
        contents.append(QStringLiteral("【测试】验证码 %1").arg(100000 + i));
    // A first upload makes the connection and gives the request curl repeats.
    const QByteArray path = "/api/sh/API_SMS_upload";
    vq::uploadSms(vq::sessionApi(), phone, contents.first());
    const auto uploads = platform.journal().entriesFor(path);
    if (uploads.isEmpty()) {
        std::fprintf(stderr, "the upload did not arrive\n");
        return 1;
    }
    const vq::sim::SimRequest sample = uploads.last();

    if (mode == "client" || mode == "both") {
        const qint64 cpu = threadCpuNs();
        const int answered = clientUploads(phone, contents);
        std::printf("client upload CPU: %.1f us per SMS (%d of %d answered 200)\n",
            double(threadCpuNs() - cpu) / count / 1e3, answered, count);
    }
    if (mode == "curl" || mode == "both") {
        // The bodies the client sent, byte for byte apart from the text.
        QList<QByteArray> bodies;
        const QByteArray prefix = sample.body.left(sample.body.indexOf("content=") + 8);
        const QByteArray suffix = sample.body.mid(sample.body.indexOf("&token="));
        for (int i = 0; i < count; ++i)
            bodies.append(prefix + QByteArray::number(i) + suffix);
        const QByteArray url = vq::ServerAddress::baseUrl().toUtf8() + path;
        CURL *easy = curl_easy_init();
        curl_slist *list = nullptr;
        for (const auto &[name, value] : sample.headers) {
            if (name.compare("Host", Qt::CaseInsensitive) != 0
                && name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                list = curl_slist_append(list, QByteArray(name + ": " + value).constData());
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t n, void *) { return size * n; });
        // VQ_BENCH_CURL_OPTIONS: a bit mask of the client's own options to add to the
        // reference, to see what each costs (1 progress callback, 2 header callback, 4 time-outs,
        // 8 size cap, 16 pre-request callback, 32 direct connection and HTTP/1.1).
        const int extra = qEnvironmentVariableIntValue("VQ_BENCH_CURL_OPTIONS");
        if (extra & 1) {
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(
                easy, CURLOPT_XFERINFOFUNCTION, +[](void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; });
        }
        if (extra & 2)
            curl_easy_setopt(
                easy, CURLOPT_HEADERFUNCTION, +[](char *, size_t size, size_t n, void *) { return size * n; });
        if (extra & 4) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 15L);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 60000L);
        }
        if (extra & 8)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(16 * 1024 * 1024));
        if (extra & 16)
            curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, +[](void *, char *, char *, int, int) { return 0; });
        if (extra & 32) {
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 4L);
        }
        curl_easy_perform(easy); // the connection, made once
        const qint64 cpu = threadCpuNs();
        const int ok = curlUploads(easy, bodies);
        std::printf("curl upload CPU: %.1f us per request (%d of %d answered 200)\n",
            double(threadCpuNs() - cpu) / count / 1e3, ok, count);
        curl_easy_cleanup(easy);
        curl_slist_free_all(list);
    }
    platform.stop();
    return 0;
}
