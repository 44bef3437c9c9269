// SMS forwarding, end to end on this machine: the modem simulator pushes an SMS on the
// loopback channel, the merchant pipeline frames it, uploads it and logs it, the platform
// emulator receives it. Latency is measured from the modem's write to the emulator's receipt,
// next to bare keep-alive POSTs of the same upload made between the SMS. Bursts, the client's
// and curl's by turns, then measure throughput, CPU and the longest pause of the GUI thread,
// which shows the log as it goes. Last,
// how long the forwarder takes to go while an upload waits for its retry (it should not wait).
// A flood of tiny SMS then shows the GUI thread's longest pause and the thread count when far
// more SMS arrive than the platform takes at once.
//
// Usage: bench_merchant_forwarding [isolated-count, default 200] [burst-count, default 2000]
//        [flood-count, default 100000; 0 skips the flood] [burst rounds, default 3]
// (offscreen: QT_QPA_PLATFORM=offscreen). Numbers mean something in a Release build.
#include "BenchSupport.h"
#include "HttpReference.h"
#include "StatsTabBench.h"
#include "ModemSim.h"
#include "SimReceipts.h"
#include "SimServer.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/bridge/ModemStream.h"
#include "merchant/bridge/SocketBridge.h"
#include "merchant/console/LogView.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "platform/Codecs.h"
#include "platform/FormBody.h"
#include "platform/UrlEncoding.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using vq::bench::Figures;
using vq::bench::figuresOf;
using vq::bench::pumpUntil;

void print(const char *what, const Figures &f, const char *unit)
{
    std::printf("%-52s median %8.2f %s   p99 %8.2f %s   max %8.2f %s\n", what, f.median, unit, f.p99, unit,
        f.max, unit);
}

// Arrivals of requests to one path at the emulator, timed on its own thread the moment the
// request is journaled (no polling that would lag or take a core).
class Receipts final
{
public:
    Receipts(QByteArray path, const QElapsedTimer &clock)
        : m_path(std::move(path))
        , m_clock(clock)
    {
        vq::sim::setReceiptObserver(&Receipts::observe, this);
    }
    ~Receipts() { vq::sim::setReceiptObserver(nullptr, nullptr); }

    // Time of the latest arrival on the clock (-1 after reset and before one).
    qint64 lastAt() const { return m_lastAt.load(); }
    int count() const { return m_count.load(); }
    void reset() { m_lastAt = -1; }

private:
    static void observe(void *context, const QByteArray &path)
    {
        auto *self = static_cast<Receipts *>(context);
        if (path != self->m_path)
            return;
        self->m_lastAt = self->m_clock.nsecsElapsed();
        ++self->m_count;
    }

    QByteArray m_path;
    const QElapsedTimer &m_clock;
    std::atomic<qint64> m_lastAt{-1};
    std::atomic<int> m_count{0};
};

// CPU time of the calling thread.
qint64 threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The reference for one upload: what a peer must do at least, a POST of the same form on a
// kept-alive connection (one curl handle throughout), round trip until the reply is read.
class BarePoster final
{
public:
    explicit BarePoster(const QByteArray &url)
        : m_h(curl_easy_init())
    {
        if (!m_h)
            return;
        curl_easy_setopt(m_h, CURLOPT_URL, url.constData());
        curl_easy_setopt(m_h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_h, CURLOPT_PROXY, "");
        curl_easy_setopt(
            m_h, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t count, void *) { return size * count; });
    }
    ~BarePoster() { curl_easy_cleanup(m_h); }
    BarePoster(const BarePoster &) = delete;
    BarePoster &operator=(const BarePoster &) = delete;

    // One POST; its round trip in ms (negative: it failed), its CPU added to `cpuNs`.
    double post(const QByteArray &body, qint64 *cpuNs = nullptr)
    {
        if (!m_h)
            return -1;
        curl_easy_setopt(m_h, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(m_h, CURLOPT_POSTFIELDS, body.constData());
        QElapsedTimer t;
        t.start();
        const qint64 cpu = threadCpuNs();
        const CURLcode rc = curl_easy_perform(m_h);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (cpuNs)
            *cpuNs += threadCpuNs() - cpu;
        return rc == CURLE_OK ? ms : -1;
    }

private:
    CURL *m_h;
};

std::vector<double> bareKeepAlivePosts(const QByteArray &url, const QList<QByteArray> &bodies, qint64 *cpuNs)
{
    std::vector<double> times;
    BarePoster poster(url);
    constexpr int kWarmUp = 5; // the connection is made once; what is measured is its reuse
    for (int i = 0; i < kWarmUp; ++i)
        poster.post(bodies.value(0));
    for (const QByteArray &body : bodies) {
        if (const double ms = poster.post(body, cpuNs); ms >= 0)
            times.push_back(ms);
    }
    return times;
}

struct Isolated
{
    std::vector<double> forwards; // push -> emulator receipt
    std::vector<double> posts; // the bare POST, warm
    std::vector<double> pausedPosts; // the bare POST after a grace-long pause
};

// One SMS at a time, pushed by the simulator, from its write until the emulator holds the
// upload; then until the forwarder is idle. The emulator notes the receipt itself. Next to
// each, on the same connection to the same emulator at the same moment, the references: a
// bare POST right after another one, and one after a quiet spell as long as the grace (what a
// peer pays when a request follows a pause: idle cores wake slower than busy ones on many
// machines).
Isolated isolatedForwards(vq::modemsim::ModemSim *modem, vq::MerchantPipeline &pipeline,
    const QStringList &phones, const QByteArray &url, const QList<QByteArray> &bodies)
{
    Isolated result;
    QElapsedTimer clock;
    clock.start();
    Receipts receipts("/api/sh/API_SMS_upload", clock);
    BarePoster poster(url);
    for (int i = 0; i < 5; ++i)
        poster.post(bodies.value(0));
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        poster.post(bodies.at(i)); // the one before: the next is back-to-back
        if (const double ms = poster.post(bodies.at(i)); ms >= 0)
            result.posts.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(vq::ModemStreamFramer::kGraceMs));
        if (const double ms = poster.post(bodies.at(i)); ms >= 0)
            result.pausedPosts.push_back(ms);

        const int before = receipts.count();
        receipts.reset();
        std::atomic<qint64> start{-1};
        QMetaObject::invokeMethod(modem, [modem, &phones, &clock, &start, i] {
            start = clock.nsecsElapsed(); // the modem program writes now
            modem->pushSms(
                QStringLiteral("1"), phones.at(i % phones.size()), QStringLiteral("isolated %1").arg(i));
        });
        pumpUntil([&] { return receipts.count() > before && pipeline.forwarder().outstanding() == 0; });
        if (receipts.count() == before + 1 && start >= 0)
            result.forwards.push_back(double(receipts.lastAt() - start) / 1e6);
    }
    return result;
}

// The socket bridge alone, on a thread of its own as in the pipeline: from a write on the
// loopback connection until the SMS reaches the sink. What it adds is the grace and a timer.
// (This thread keeps its events going: the bridge's log lines are shown here.)
std::vector<double> bridgeHandOns(int count)
{
    std::vector<double> times;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return times;
    vq::LogBox log;
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> handedOn{-1};
    QThread thread;
    auto *bridge = new vq::SocketBridge(
        log, [&](const QString &, const QString &) { handedOn = clock.nsecsElapsed(); }, server.serverPort());
    bridge->moveToThread(&thread);
    thread.start();
    bridge->connectClient(vq::SocketMode::Simulator);
    if (server.waitForNewConnection(5000)) {
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        const QString sep(QChar(0x2507));
        for (int i = 0; i < count; ++i) {
            const QByteArray message = vq::toGbk(QStringLiteral("+NEW_SMS:1") + sep
                + QStringLiteral("13900000000") + sep + QStringLiteral("2026-12-13 08:00:00") + sep
                + QString::number(i) + sep + QStringLiteral("验证码 ") + QString::number(i));
            handedOn = -1;
            const qint64 start = clock.nsecsElapsed();
            peer->write(message);
            peer->flush();
            pumpUntil([&] { return handedOn >= 0; }); // the sink notes the time itself
            times.push_back(double(handedOn - start) / 1e6);
        }
    }
    QMetaObject::invokeMethod(
        bridge, [bridge] { delete bridge; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return times;
}

void printAgainst(const char *what, double value, const char *reference, double referenceValue,
    const char *target, double targetValue)
{
    std::printf("%s: %.2f ms (reference: %s %.2f ms, %.2fx; %s %.2f ms: %s)\n", what, value, reference,
        referenceValue, referenceValue > 0 ? value / referenceValue : 0.0, target, targetValue,
        value <= targetValue ? "met" : "NOT met");
}

// The same upload POSTed by bare curl on as many threads as the forwarder has workers, each
// thread keeping its handle (and connection): what a peer must do for a burst. CPU is the
// process's minus the emulator's and the modem simulator's threads.
bench::BurstResult curlReferenceBurst(const vq::sim::SimRequest &sample, const QByteArray &url, int burst, int threads)
{
    // At the forwarder's workers' priority: the comparison is of the work done, not of who
    // gets the cores first.
    // The GUI thread meanwhile does what it did in the client's burst: its 1 ms stall probe
    // ticks and it looks for the end every 5 ms, so that CPU is on both sides of the ratio.
    bench::BurstResult curl;
    std::atomic_bool curlDone = false;
    vq::bench::StallProbe probe;
    std::jthread reference([&] {
        curl = bench::curlBurst(url, sample.headers, sample.body, burst, threads, vq::SmsForwarder::kWorkerNice);
        curlDone = true;
    });
    pumpUntil([&] { return curlDone.load(); }, 5);
    return curl;
}

struct ClientBurst
{
    qint64 wallNs = 0; // until the emulator held the last upload
    qint64 cpuNs = 0; // the client's threads
    double longestPauseMs = 0; // the GUI thread's
    std::vector<double> arrivals; // ms after the push, per SMS
    QHash<QByteArray, bench::ThreadCpu> threadsBefore;
    QHash<QByteArray, bench::ThreadCpu> threadsAfter;
};

// Everything written at once by the simulator; the GUI thread shows the log meanwhile.
ClientBurst clientBurst(vq::modemsim::ModemSim *modem, vq::MerchantPipeline &pipeline, const QStringList &phones,
    int burst, const std::function<QList<vq::sim::SimRequest>()> &received)
{
    ClientBurst result;
    const qsizetype before = received().size();
    const qint64 finishedBefore = pipeline.forwarder().finished();
    QElapsedTimer clock;
    vq::bench::StallProbe stalls;
    result.threadsBefore = bench::threadCpu();
    const qint64 cpuBefore = bench::processCpuNs();
    clock.start();
    stalls.reset();
    const qint64 pushed = QDateTime::currentMSecsSinceEpoch();
    // The burst lasts until the emulator holds its last upload (as curl's lasts until its last
    // answer); the GUI thread looks for the end only now and then, as it has other work.
    Receipts receipts("/api/sh/API_SMS_upload", clock);
    QMetaObject::invokeMethod(
        modem, [modem, &phones, burst] { modem->pushBurst(burst, phones, QStringLiteral("burst")); });
    pumpUntil([&] { return pipeline.forwarder().finished() - finishedBefore == burst; }, 5);
    result.wallNs = receipts.count() == burst ? receipts.lastAt() : clock.nsecsElapsed();
    result.threadsAfter = bench::threadCpu();
    result.cpuNs = bench::processCpuNs() - cpuBefore
        - bench::cpuOfThreads(result.threadsBefore, result.threadsAfter, bench::peerThreadPrefixes());
    result.longestPauseMs = stalls.longestMs();
    const auto entries = received();
    for (qsizetype i = before; i < entries.size(); ++i)
        result.arrivals.push_back(double(entries.at(i).time.toMSecsSinceEpoch() - pushed));
    return result;
}

// Where the client's CPU of the burst went, by thread name (the peers left out).
void printCpuByThread(const QHash<QByteArray, bench::ThreadCpu> &before,
    const QHash<QByteArray, bench::ThreadCpu> &after, int burst)
{
    QMap<QByteArray, qint64> byName;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!it->name.startsWith("vq-sim") && !it->name.startsWith("vq-modem"))
            byName[it->name] += it->ns - before.value(it.key()).ns;
    }
    std::printf("burst client CPU per SMS by thread:");
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (it.value() > 0)
            std::printf("  %s %.3f ms", it.key().constData(), double(it.value()) / burst / 1e6);
    }
    std::printf("\n");
}

// The emulator stands for the platform, a server elsewhere: its threads run below the
// client's here, so that on this machine's few cores they do not take the client's GUI thread's
// turn (curl's reference runs against the same emulator).
void lowerEmulatorThreads()
{
    const auto threads = bench::threadCpu();
    for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
        if (it->name.startsWith("vq-sim"))
            ::setpriority(PRIO_PROCESS, id_t(it.key().toLongLong()), 10);
    }
}

// Client threads (the peers' left out) alive now.
int clientThreads()
{
    int n = 0;
    const auto threads = bench::threadCpu();
    for (const bench::ThreadCpu &t : threads) {
        if (!t.name.startsWith("vq-sim") && !t.name.startsWith("vq-modem"))
            ++n;
    }
    return n;
}

// A flood of tiny SMS written at once, far more than the platform takes at once: the GUI
// thread (showing the log) must keep answering and the client's thread count stay bounded.
// Every SMS must reach the emulator once and give one log line.
void floodForwards(vq::modemsim::ModemSim *modem, vq::MerchantPipeline &pipeline, const QStringList &phones,
    int count)
{
    QElapsedTimer clock;
    clock.start();
    Receipts receipts("/api/sh/API_SMS_upload", clock);
    std::atomic<qint64> lines{0};
    // The SMS lines, with their status ("[匹配成功]..."); the bridge's notes are not counted.
    pipeline.log().setLineObserver([&lines](const vq::LogBox::Line &line) {
        if (line.text.startsWith(QLatin1Char('[')))
            ++lines;
    });
    const qint64 finishedBefore = pipeline.forwarder().finished();
    // Threads are counted from a thread of their own: reading /proc is no work of the GUI's.
    std::atomic<int> mostThreads{clientThreads()};
    std::jthread sampler([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            mostThreads = std::max(mostThreads.load(), clientThreads());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    vq::bench::StallProbe stalls;
    stalls.reset();
    const qint64 start = clock.nsecsElapsed();
    QMetaObject::invokeMethod(
        modem, [modem, &phones, count] { modem->pushBurst(count, phones, QStringLiteral("f")); });
    constexpr qint64 kGiveUpNs = 600LL * 1000 * 1000 * 1000;
    pumpUntil(
        [&] {
            return pipeline.forwarder().finished() - finishedBefore == count
                || clock.nsecsElapsed() - start > kGiveUpNs;
        },
        5);
    const qint64 wallNs = clock.nsecsElapsed() - start;
    const double longest = stalls.longestMs();
    sampler.request_stop();
    sampler.join();
    pipeline.log().setLineObserver({});
    const qint64 done = pipeline.forwarder().finished() - finishedBefore;
    if (done != count) // what is missing: still under way (and retried), or never handed on
        std::printf("flood: %lld SMS still under way, %lld uploads repeated\n",
            pipeline.forwarder().outstanding(), pipeline.forwarder().retries());
    std::printf("flood: %d tiny SMS in %.0f ms (%.0f SMS/s); uploads received %d, SMS log lines %lld, "
                "forwarded %lld: %s\n",
        count, double(wallNs) / 1e6, 1e9 * double(done) / double(std::max<qint64>(wallNs, 1)), receipts.count(),
        qint64(lines.load()), done,
        receipts.count() == count && lines.load() == count && done == count ? "each once" : "NOT each once");
    std::printf("flood GUI thread's longest pause: %.1f ms (reference: before 151 ms; target <= 16 ms: %s)\n",
        longest, longest <= 16.0 ? "met" : "NOT met");
    std::printf("flood client threads, most at once: %d (reference: before 31; forwarding workers %d)\n",
        mostThreads.load(), pipeline.forwarder().workers());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int isolated = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int burst = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const int flood = argc > 3 ? std::max(0, std::atoi(argv[3])) : 100000;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    vq::sim::SimOptions simOptions;
    simOptions.seedDemo = true;
    vq::sim::SimServer platform(simOptions);
    if (!vq::bench::startAndLogIn(platform, QStringLiteral("shop"), QStringLiteral("shop123")))
        return 1;
    const QStringList phones = vq::bench::putShopPhonesOnline(platform, QStringLiteral("139000000"));
    const bool lowerPeers = qEnvironmentVariableIsEmpty("VQ_BENCH_PEERS_AT_NORMAL_PRIORITY");
    if (lowerPeers)
        lowerEmulatorThreads();
    const QByteArray uploadPath = "/api/sh/API_SMS_upload";
    const auto received = [&] { return platform.journal().entriesFor(uploadPath); };

    // 1. The same upload through the client's request code, and as a bare keep-alive POST.
    std::vector<double> bare;
    const vq::ApiClient api = vq::sessionApi();
    QList<QByteArray> bareBodies;
    qint64 clientRequestCpuNs = 0;
    for (int i = 0; i < isolated; ++i) {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = threadCpuNs();
        // The whole of what the forwarder does per upload: the request and the reply's verdict.
        (void)vq::classifyUploadReply(
            vq::uploadSms(api, phones.at(i % phones.size()), QStringLiteral("bare %1").arg(i)));
        clientRequestCpuNs += threadCpuNs() - cpu;
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
        vq::FormBody body;
        body.add(QStringLiteral("iphone"), phones.at(i % phones.size()));
        body.addEncoded(QStringLiteral("content"), vq::urlEncodeUtf8(QStringLiteral("keep-alive %1").arg(i)));
        body.add(QStringLiteral("token"), api.token());
        body.addEncoded(QStringLiteral("sign"), api.sign());
        bareBodies.append(body.text().toUtf8());
    }
    const QByteArray url = (vq::ServerAddress::baseUrl() + QString::fromLatin1(uploadPath)).toUtf8();
    qint64 bareCpuNs = 0;
    const std::vector<double> keepAlive = bareKeepAlivePosts(url, bareBodies, &bareCpuNs);

    // 2. The pipeline, with the simulator pushing from its own thread.
    QThread modemThread;
    auto *modem = new vq::modemsim::ModemSim(vq::modemsim::ModemSimOptions{0});
    modem->moveToThread(&modemThread);
    modemThread.start();
    QMetaObject::invokeMethod(
        modem, [modem] { modem->start(); }, Qt::BlockingQueuedConnection);
    vq::MerchantPipeline::Options options;
    options.socketPort = modem->port();
    // The outbox in the path, as in the console, but not in the user's own data folder.
    QTemporaryDir outboxDir;
    options.outboxPath = outboxDir.filePath(QStringLiteral("outbox.sqlite"));
    vq::MerchantPipeline pipeline(vq::ClientConfig{}, nullptr, nullptr, options);
    vq::LogView view(pipeline.log());
    view.resize(440, 400);
    view.show();
    pipeline.connectSocket(vq::SocketMode::Simulator);
    pumpUntil([&] { return modem->greetings() == 1; });

    const Isolated single = isolatedForwards(modem, pipeline, phones, url, bareBodies);

    // 3. Bursts, the client's and curl's by turns, so that both meet the machine as it is.
    // Named so that its CPU is counted with the peers', not the client's.
    QMetaObject::invokeMethod(
        modem, [] { pthread_setname_np(pthread_self(), "vq-modem-sim"); }, Qt::BlockingQueuedConnection);
    const int workers = options.forwarding.workers;
    std::vector<ClientBurst> clientRounds;
    std::vector<bench::BurstResult> curlRounds;
    for (int round = 0; round < rounds; ++round) {
        clientRounds.push_back(clientBurst(modem, pipeline, phones, burst, received));
        curlRounds.push_back(curlReferenceBurst(received().last(), url, burst, workers));
    }

    std::printf("SMS forwarding, %d isolated SMS and %d bursts of %d (grace after a complete SMS: %lld ms; "
                "emulator threads %s)\n",
        isolated, rounds, burst, qint64(vq::ModemStreamFramer::kGraceMs),
        lowerPeers ? "at nice 10" : "at normal priority");
    print("client upload request (round trip)", figuresOf(bare), "ms");
    print("bare keep-alive POST, curl (round trip)", figuresOf(keepAlive), "ms");
    {
        const double client = double(clientRequestCpuNs) / std::max<size_t>(bare.size(), 1) / 1e3;
        const double curl = double(bareCpuNs) / std::max<size_t>(keepAlive.size(), 1) / 1e3;
        std::printf("client upload request CPU: %.1f us (reference: bare keep-alive POST, curl %.1f us, %.2fx)\n",
            client, curl, curl > 0 ? client / curl : 0.0);
    }
    print("forwarded, isolated SMS (modem's write -> emulator receipt)", figuresOf(single.forwards), "ms");
    print("  between them: bare keep-alive POST, curl", figuresOf(single.posts), "ms");
    print("  between them: bare POST after a grace-long pause", figuresOf(single.pausedPosts), "ms");
    {
        const Figures post = figuresOf(single.posts);
        const Figures sms = figuresOf(single.forwards);
        const double grace = double(vq::ModemStreamFramer::kGraceMs);
        printAgainst("single-SMS forward p50", sms.median, "bare keep-alive POST p50", post.median,
            "target 1.5x + grace", 1.5 * post.median + grace);
        printAgainst("single-SMS forward p99", sms.p99, "bare keep-alive POST p99", post.p99,
            "target 3x + grace", 3 * post.p99 + grace);
        // The SMS reaches the platform after the grace, a quiet spell in which the cores may
        // have gone idle: here the peer's POST after the same pause (for information; the
        // targets above stay as they are).
        const Figures paused = figuresOf(single.pausedPosts);
        printAgainst("single-SMS forward p50 (same pause before the POST)", sms.median,
            "bare keep-alive POST after the pause p50", paused.median, "1.5x + grace",
            1.5 * paused.median + grace);
    }
    {
        const Figures bridge = figuresOf(bridgeHandOns(isolated));
        const double grace = double(vq::ModemStreamFramer::kGraceMs);
        std::printf("socket bridge hand-on p50: %.2f ms (reference: grace %.0f ms, %.2fx)\n", bridge.median,
            grace, bridge.median / grace);
        std::printf("socket bridge hand-on p99: %.2f ms (reference: grace %.0f ms, %.2fx)\n", bridge.p99,
            grace, bridge.p99 / grace);
    }
    std::vector<double> throughputRatios;
    std::vector<double> cpuRatios;
    std::vector<double> pauses;
    for (int round = 0; round < rounds; ++round) {
        const ClientBurst &client = clientRounds[size_t(round)];
        const bench::BurstResult &curl = curlRounds[size_t(round)];
        const double rate = 1e9 * burst / double(std::max<qint64>(client.wallNs, 1));
        const double curlRate = 1e9 * burst / double(std::max<qint64>(curl.wallNs, 1));
        const double cpu = double(client.cpuNs) / burst / 1e6;
        const double curlCpu = double(curl.clientCpuNs) / burst / 1e6;
        throughputRatios.push_back(rate / curlRate);
        cpuRatios.push_back(curlCpu > 0 ? cpu / curlCpu : 0.0);
        pauses.push_back(client.longestPauseMs);
        std::printf("burst %d: %.0f SMS/s, curl %.0f req/s (%.2f); CPU per SMS %.3f ms, curl %.3f ms (%.2f); "
                    "GUI thread's longest pause %.1f ms\n",
            round + 1, rate, curlRate, throughputRatios.back(), cpu, curlCpu, cpuRatios.back(),
            client.longestPauseMs);
        if (curl.ok != burst)
            std::printf("(curl reference: %d of %d answered 200)\n", curl.ok, burst);
    }
    print("forwarded, burst (burst start -> emulator receipt)", figuresOf(clientRounds.front().arrivals), "ms");
    const double longest = *std::max_element(pauses.begin(), pauses.end());
    std::printf("burst GUI thread's longest pause, all rounds: %.1f ms (target <= 16 ms: %s)\n", longest,
        longest <= 16 ? "met" : "NOT met");
    std::printf("burst throughput, median of %d rounds: ratio %.2f to curl with %d threads with kept-alive "
                "handles at nice %d (target >= 1.0)\n",
        rounds, figuresOf(throughputRatios).median, workers, vq::SmsForwarder::kWorkerNice);
    std::printf("burst client CPU per SMS, median of %d rounds: ratio %.2f to curl (target <= 1.2)\n", rounds,
        figuresOf(cpuRatios).median);
    printCpuByThread(clientRounds.back().threadsBefore, clientRounds.back().threadsAfter, burst);

    // 3b. The same with the "统计" tab hidden and shown, by turns.
    vq::bench::statsTabCost(
        pipeline, rounds, burst,
        [&] { return figuresOf(isolatedForwards(modem, pipeline, phones, url, bareBodies).forwards).median; },
        [&] {
            const ClientBurst b = clientBurst(modem, pipeline, phones, burst, received);
            return vq::bench::BurstFigures{1e9 * burst / double(std::max<qint64>(b.wallNs, 1)), b.longestPauseMs};
        });

    if (flood > 0)
        floodForwards(modem, pipeline, phones, flood);

    // 4. Closing with uploads waiting for their retry: how long the forwarder takes to go.
    std::vector<double> teardown;
    for (int i = 0; i < 20; ++i) {
        vq::LogBox log;
        auto forwarder = std::make_unique<vq::SmsForwarder>(
            log, [](const QString &, const QString &, std::stop_token) { return vq::ApiReply{}; });
        forwarder->forward(phones.first(), QStringLiteral("never answered"));
        pumpUntil([&] { return forwarder->retries() > 0; });
        QElapsedTimer t;
        t.start();
        forwarder.reset();
        teardown.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    print("forwarder teardown with a retry pending", figuresOf(teardown), "ms");

    QMetaObject::invokeMethod(
        modem, [modem] { delete modem; }, Qt::BlockingQueuedConnection);
    modemThread.quit();
    modemThread.wait();
    platform.stop();
    return 0;
}
