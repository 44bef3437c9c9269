// The client's HTTP layer against the platform emulator, next to bare libcurl doing the same
// POST in the same run: a kept-alive round trip one at a time, and a burst over several
// threads (throughput and the client's CPU per request, the emulator's threads left out).
//
// Usage: bench_http [sequential-count, default 500] [burst-count, default 2000] [threads, default 8]
// Numbers mean something in a Release build on a quiet machine.
#include "BenchSupport.h"
#include "HttpReference.h"
#include "SimServer.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "platform/HttpRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

void compare(const char *name, double value, double reference, const char *unit, const char *referenceName)
{
    std::printf("%s: %.3f %s (reference: %s %.3f %s, ratio %.2f)\n", name, value, unit, referenceName,
        reference, unit, reference > 0 ? value / reference : 0.0);
}

// The arguments the platform client gives every call.
vq::HttpRequestArgs platformArgs(const QString &url, const QByteArray &body, const QString &agent)
{
    vq::HttpRequestArgs args;
    args.url = url;
    args.method = 1;
    args.byteBody = body;
    args.extraHeaders = QStringLiteral("User-Agent: ") + agent;
    args.noRedirect = true;
    return args;
}

// One POST on a fresh easy handle (and so a fresh connection): what the client did before it
// kept connections.
double freshCurlPostMs(const QByteArray &url, const QByteArray &body)
{
    QElapsedTimer t;
    t.start();
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char *, size_t s, size_t n, void *) { return s * n; });
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    return double(t.nsecsElapsed()) / 1e6;
}

// The same POSTs through the client's HTTP layer, on `threads` threads at once.
bench::BurstResult clientBurst(const vq::HttpRequestArgs &args, int total, int threads)
{
    std::atomic_int next = 0;
    std::atomic_int ok = 0;
    const auto before = bench::threadCpu();
    const qint64 cpuBefore = bench::processCpuNs();
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            while (next.fetch_add(1) < total) {
                const vq::HttpResult result = vq::httpRequest(args);
                if (result.transportOk && result.status == 200)
                    ++ok;
            }
        });
    }
    for (std::thread &t : pool)
        t.join();
    bench::BurstResult result;
    result.wallNs = wall.nsecsElapsed();
    result.clientCpuNs = bench::processCpuNs() - cpuBefore
        - bench::cpuOfThreads(before, bench::threadCpu(), bench::peerThreadPrefixes());
    result.ok = ok;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int sequential = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int burst = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 8;

    vq::sim::SimOptions simOptions;
    simOptions.seedDemo = true;
    vq::sim::SimServer platform(simOptions);
    if (!vq::bench::startAndLogIn(platform, QStringLiteral("shop"), QStringLiteral("shop123")))
        return 1;
    const QString phone = QStringLiteral("13900000001");
    platform.control().putOnline(QStringLiteral("shop"), {phone});

    // One real upload gives the request every other measurement repeats byte for byte.
    const QByteArray path = "/api/sh/API_SMS_upload";
    vq::uploadSms(vq::sessionApi(), phone, QStringLiteral("【测试】验证码 123456"));
    const auto uploads = platform.journal().entriesFor(path);
    if (uploads.isEmpty()) {
        std::fprintf(stderr, "the upload did not arrive\n");
        return 1;
    }
    const vq::sim::SimRequest sample = uploads.last();
    const QByteArray url = vq::ServerAddress::baseUrl().toUtf8() + path;
    const QString agent = QString::fromUtf8(sample.header("User-Agent"));
    const vq::HttpRequestArgs args = platformArgs(QString::fromUtf8(url), sample.body, agent);

    std::printf(
        "HTTP layer against the platform emulator: %d sequential POSTs, a burst of %d over %d threads\n",
        sequential, burst, threads);

    // 1. One at a time on this thread.
    std::vector<double> client;
    for (int i = 0; i < sequential; ++i) {
        QElapsedTimer t;
        t.start();
        vq::httpRequest(args);
        client.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::vector<double> reused;
    {
        CURL *easy = curl_easy_init();
        curl_slist *list = nullptr;
        for (const auto &[name, value] : sample.headers) {
            if (name != "Host" && name != "Content-Length")
                list = curl_slist_append(list, QByteArray(name + ": " + value).constData());
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, sample.body.constData());
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION, +[](char *, size_t s, size_t n, void *) { return s * n; });
        for (int i = 0; i < sequential; ++i) {
            QElapsedTimer t;
            t.start();
            curl_easy_perform(easy);
            reused.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        curl_easy_cleanup(easy);
        curl_slist_free_all(list);
    }
    std::vector<double> fresh;
    for (int i = 0; i < sequential; ++i)
        fresh.push_back(freshCurlPostMs(url, sample.body));

    compare("kept-alive POST round trip p50", percentile(client, 0.5), percentile(reused, 0.5), "ms",
        "bare curl, reused handle");
    compare("kept-alive POST round trip p99", percentile(client, 0.99), percentile(reused, 0.99), "ms",
        "bare curl, reused handle");
    compare("new-connection POST round trip p50 (curl, a handle per request)", percentile(fresh, 0.5),
        percentile(reused, 0.5), "ms", "bare curl, reused handle");

    // 2. A burst over several threads, each with its own connection; the client and the
    // reference take turns, three rounds each, and the median round of each is shown.
    constexpr int kRounds = 3;
    std::vector<bench::BurstResult> clientRounds;
    std::vector<bench::BurstResult> referenceRounds;
    for (int round = 0; round < kRounds; ++round) {
        clientRounds.push_back(clientBurst(args, burst, threads));
        referenceRounds.push_back(bench::curlBurst(url, sample.headers, sample.body, burst, threads));
    }
    const auto median = [](std::vector<bench::BurstResult> rounds, qint64 bench::BurstResult::*field) {
        std::sort(
            rounds.begin(), rounds.end(), [field](const bench::BurstResult &a, const bench::BurstResult &b) {
                return a.*field < b.*field;
            });
        return rounds[rounds.size() / 2].*field;
    };
    const qint64 clientWall = median(clientRounds, &bench::BurstResult::wallNs);
    const qint64 referenceWall = median(referenceRounds, &bench::BurstResult::wallNs);
    int clientOk = 0;
    int referenceOk = 0;
    for (int round = 0; round < kRounds; ++round) {
        clientOk += clientRounds[round].ok;
        referenceOk += referenceRounds[round].ok;
    }
    std::printf("burst answered: %d of %d (reference: %d of %d)\n", clientOk, kRounds * burst, referenceOk,
        kRounds * burst);
    compare("burst throughput (median of 3)", 1e9 * burst / double(clientWall),
        1e9 * burst / double(referenceWall), "req/s", "bare curl");
    compare("client CPU per request (median of 3)",
        double(median(clientRounds, &bench::BurstResult::clientCpuNs)) / burst / 1e6,
        double(median(referenceRounds, &bench::BurstResult::clientCpuNs)) / burst / 1e6, "ms", "bare curl");

    platform.stop();
    return 0;
}
