// What keeping every SMS on disk costs: the outbox's add + remove per SMS, next to one upload
// to the platform emulator (a bare keep-alive POST) and to a forward's median latency (push
// at the modem simulator -> receipt at the emulator), with the outbox in the path and without.
//
// Usage: bench_outbox [outbox-count, default 5000] [forward-count, default 200]
// (offscreen: QT_QPA_PLATFORM=offscreen). Numbers mean something in a Release build.
#include "BenchSupport.h"
#include "ModemSim.h"
#include "SimReceipts.h"
#include "SimServer.h"
#include "session/ServerAddress.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/MerchantRequests.h"
#include "platform/FormBody.h"
#include "platform/UrlEncoding.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <curl/curl.h>
#include <vector>

namespace {

using vq::bench::Figures;
using vq::bench::figuresOf;
using vq::bench::pumpUntil;

// The outbox alone: an SMS kept (add) and let go (remove), as the forwarder does for each.
void outboxCost(int count, std::vector<double> *adds, std::vector<double> *removes, std::vector<double> *both)
{
    // The database file sits in a fresh temporary directory that QTemporaryDir removes when the
    // function returns, so each run starts from an empty outbox.
    QTemporaryDir dir;
    vq::SmsOutbox outbox(dir.filePath(QStringLiteral("outbox.sqlite")));
    // If the outbox does not open, the three vectors stay empty and main goes on to the upload and
    // forward parts.
    if (!outbox.isOpen()) {
        std::fprintf(stderr, "outbox did not open: %s\n", qPrintable(outbox.errorText()));
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Each text carries its own code, 100000 + i, so no two stored rows have the same content.
        const QString content = QStringLiteral("【某平台】您的验证码是%1，5分钟内有效。").arg(100000 + i);
        // One timer spans both calls: the add time is read first, and the remove time is the total
        // minus it. For example, 40000 ns in all with 30000 ns at the add gives add 30 us and
        // remove 10 us.
        QElapsedTimer t;
        t.start();
        // add writes the new row's id through the pointer, and remove then lets that same row go.
        qint64 id = 0;
        outbox.add(QStringLiteral("13900000001"), content, &id);
        const qint64 added = t.nsecsElapsed();
        outbox.remove(id);
        const qint64 total = t.nsecsElapsed();
        // Nanoseconds divided by 1e3 give microseconds, the unit main prints for the outbox
        // figures.
        adds->push_back(double(added) / 1e3);
        removes->push_back(double(total - added) / 1e3);
        both->push_back(double(total) / 1e3);
    }
}

// One upload as a peer does it at least: the same form POSTed on a kept-alive connection.
std::vector<double> bareKeepAlivePosts(const QByteArray &url, const QList<QByteArray> &bodies)
{
    std::vector<double> times;
    // When no handle can be made, an empty vector comes back.
    CURL *h = curl_easy_init();
    if (!h)
        return times;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // NOSIGNAL keeps libcurl from using signals, and the empty PROXY ignores any proxy set in the
    // environment, so each POST goes straight to the emulator.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // The write callback accepts and drops every reply byte; without it, libcurl would write reply
    // bodies to stdout.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char *, size_t size, size_t count, void *) { return size * count; });
    constexpr int kWarmUp = 5;
    // The first kWarmUp passes resend the first body untimed to open and warm the connection, so
    // bodies must not be empty. With 200 bodies, the loop runs 205 times and keeps at most 200
    // samples.
    for (qsizetype i = 0; i < bodies.size() + kWarmUp; ++i) {
        const QByteArray &body = bodies.at(i < kWarmUp ? 0 : i - kWarmUp);
        // POSTFIELDS does not copy the data, so the body's bytes must stay alive through
        // curl_easy_perform; the caller's list keeps them alive.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
        QElapsedTimer t;
        t.start();
        // Only successful transfers after the warm-up are kept, in milliseconds (ns / 1e6), so a
        // failed POST just leaves one sample fewer.
        if (curl_easy_perform(h) == CURLE_OK && i >= kWarmUp)
            times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    curl_easy_cleanup(h);
    return times;
}

// Upload arrivals, timed on the emulator's thread the moment each is journaled.
class Receipts final
{
public:
    // m_clock is a reference, so the timer passed in must outlive this object. The destructor
    // unregisters the observer, so no callback reaches a destroyed object.
    explicit Receipts(const QElapsedTimer &clock)
        : m_clock(clock)
    {
        vq::sim::setReceiptObserver(&Receipts::observe, this);
    }
    ~Receipts() { vq::sim::setReceiptObserver(nullptr, nullptr); }
    qint64 lastAt() const { return m_lastAt.load(); }
    int count() const { return m_count.load(); }

private:
    // Both counters are atomics because observe runs on the emulator's thread while forwards reads
    // them on the main thread. Paths other than the upload return before touching either counter.
    static void observe(void *context, const QByteArray &path)
    {
        auto *self = static_cast<Receipts *>(context);
        if (path != "/api/sh/API_SMS_upload")
            return;
        // lastAt is stored before count rises, so once a caller sees the count go up, lastAt
        // already holds that arrival's time.
        self->m_lastAt = self->m_clock.nsecsElapsed();
        ++self->m_count;
    }
    const QElapsedTimer &m_clock;
    std::atomic<qint64> m_lastAt{-1};
    std::atomic<int> m_count{0};
};

// One SMS at a time through a fresh pipeline: push at the modem simulator -> emulator receipt.
std::vector<double> forwards(vq::modemsim::ModemSim *modem, const QStringList &phones, int count,
    bool durable, const QString &outboxPath, int round)
{
    // Each call builds its own pipeline; only the durable runs are given the outbox path.
    vq::MerchantPipeline::Options options;
    options.socketPort = modem->port();
    options.durable = durable;
    options.outboxPath = outboxPath;
    vq::MerchantPipeline pipeline(vq::ClientConfig{}, nullptr, nullptr, options);
    // Waiting for the modem simulator's greetings to rise past their earlier value keeps the
    // connection setup out of every timed SMS.
    const int greetings = modem->greetings();
    pipeline.connectSocket(vq::SocketMode::Simulator);
    pumpUntil([&] { return modem->greetings() > greetings; });

    std::vector<double> times;
    // The clock starts before Receipts is built, so receipt times and start share one origin.
    QElapsedTimer clock;
    clock.start();
    Receipts receipts(clock);
    for (int i = 0; i < count; ++i) {
        const int before = receipts.count();
        const qint64 start = clock.nsecsElapsed();
        // Round, mode and index all go into the text, so each SMS in the whole run differs.
        const QString text = QStringLiteral("round %1 %2 sms %3").arg(round).arg(durable).arg(i);
        // The push is queued to the modem's own thread. Phone and text are captured by value, and
        // phones must not be empty because of the modulo.
        QMetaObject::invokeMethod(modem, [modem, phone = phones.at(i % phones.size()), text] {
            modem->pushSms(QStringLiteral("1"), phone, text);
        });
        // The next SMS starts only after its upload has arrived and the forwarder has nothing
        // outstanding, so pushes never overlap.
        pumpUntil([&] { return receipts.count() > before && pipeline.forwarder().outstanding() == 0; });
        // A sample is kept only when exactly one receipt arrived; with more, lastAt could belong
        // to a later upload.
        if (receipts.count() == before + 1)
            times.push_back(double(receipts.lastAt() - start) / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Counts under 10 are raised to 10; atoi reads a non-numeric argument as 0, which also becomes
    // 10.
    const int outboxCount = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    const int forwardCount = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;

    // 1. The outbox alone.
    std::vector<double> adds, removes, both;
    outboxCost(outboxCount, &adds, &removes, &both);
    const Figures add = figuresOf(adds), remove = figuresOf(removes), kept = figuresOf(both);

    // 2. One upload, bare.
    vq::sim::SimOptions simOptions;
    simOptions.seedDemo = true;
    vq::sim::SimServer platform(simOptions);
    if (!vq::bench::startAndLogIn(platform, QStringLiteral("shop"), QStringLiteral("shop123")))
        return 1;
    const QStringList phones = vq::bench::putShopPhonesOnline(platform, QStringLiteral("139000002"));
    const vq::ApiClient api = vq::sessionApi();
    // The bodies are built before timing, so encoding stays out of the POST figures.
    QList<QByteArray> bodies;
    for (int i = 0; i < forwardCount; ++i) {
        vq::FormBody body;
        body.add(QStringLiteral("iphone"), phones.at(i % phones.size()));
        body.addEncoded(QStringLiteral("content"), vq::urlEncodeUtf8(QStringLiteral("bare %1").arg(i)));
        body.add(QStringLiteral("token"), api.token());
        body.addEncoded(QStringLiteral("sign"), api.sign());
        bodies.append(body.text().toUtf8());
    }
    const Figures post = figuresOf(bareKeepAlivePosts(
        (vq::ServerAddress::baseUrl() + QStringLiteral("/api/sh/API_SMS_upload")).toUtf8(), bodies));

    // 3. Forwards with and without the outbox, in alternating rounds (the machine's mood
    // falls on both alike).
    QThread modemThread;
    auto *modem = new vq::modemsim::ModemSim(vq::modemsim::ModemSimOptions{0});
    modem->moveToThread(&modemThread);
    modemThread.start();
    // start runs on the modem's thread and blocks until it is done, so port() is ready before the
    // first forwards call reads it.
    QMetaObject::invokeMethod(
        modem, [modem] { modem->start(); }, Qt::BlockingQueuedConnection);
    QTemporaryDir dir;
    std::vector<double> withOutbox, without;
    constexpr int kRounds = 4;
    // Rounds alternate without and with the outbox, each taking forwardCount / kRounds SMS: the
    // default 200 gives 50 per round, and 203 still gives 50, since integer division drops the
    // remainder.
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<double> a = forwards(modem, phones, forwardCount / kRounds, false, {}, round);
        without.insert(without.end(), a.begin(), a.end());
        // Every durable round opens the same file in dir, so later rounds reuse the file that
        // earlier rounds wrote.
        const std::vector<double> b = forwards(modem, phones, forwardCount / kRounds, true,
            dir.filePath(QStringLiteral("outbox.sqlite")), round);
        withOutbox.insert(withOutbox.end(), b.begin(), b.end());
    }
    // The modem is deleted on its own thread, and the call blocks until that is done, before the
    // thread is told to quit.
    QMetaObject::invokeMethod(
        modem, [modem] { delete modem; }, Qt::BlockingQueuedConnection);
    modemThread.quit();
    modemThread.wait();
    platform.stop();

    const Figures fwd = figuresOf(withOutbox), bare = figuresOf(without);
    std::printf("outbox add: p50 %.1f us, p99 %.1f us (%d SMS)\n", add.median, add.p99, outboxCount);
    std::printf("outbox remove: p50 %.1f us, p99 %.1f us\n", remove.median, remove.p99);
    std::printf("outbox add + remove per SMS: p50 %.1f us, p99 %.1f us (reference: bare keep-alive POST p50 "
                "%.1f us, ratio %.3f)\n",
        kept.median, kept.p99, post.median * 1e3, post.median > 0 ? kept.median / (post.median * 1e3) : 0.0);
    std::printf("forward p50 with the outbox: %.3f ms, p99 %.3f ms (reference: without %.3f ms, p99 %.3f ms; "
                "ratio %.2f) (%zu + %zu SMS)\n",
        fwd.median, fwd.p99, bare.median, bare.p99, bare.median > 0 ? fwd.median / bare.median : 0.0, withOutbox.size(),
        without.size());
    // share is the outbox's part of a forward: 30 us against a 1.5 ms median gives 30 / 1500 =
    // 0.02, under the 0.10 target.
    const double share = fwd.median > 0 ? kept.median / (fwd.median * 1e3) : 0.0;
    std::printf(
        "outbox cost per SMS: %.1f us (reference: forward p50 %.1f us, ratio %.3f; target < 0.10: %s)\n",
        kept.median, fwd.median * 1e3, share, share < 0.10 ? "met" : "NOT met");
    return 0;
}
