// SMS forwarding, end to end on this machine: the modem simulator pushes an SMS on the
// loopback channel, the merchant pipeline frames it, uploads it and logs it, the platform
// emulator receives it. Latency is measured from the push to the emulator's receipt (its
// journal time), next to a bare HTTP POST of the same upload. A burst then measures
// throughput and the longest pause of the GUI thread, which shows the log as it goes. Last,
// how long the forwarder takes to go while an upload waits for its retry (it should not wait).
//
// Usage: bench_merchant_forwarding [isolated-count, default 200] [burst-count, default 2000]
// (offscreen: QT_QPA_PLATFORM=offscreen). Numbers mean something in a Release build.
#include "ModemSim.h"
#include "SimServer.h"
#include "app/LoginFlow.h"
#include "app/ServerAddress.h"
#include "app/SessionState.h"
#include "merchant/bridge/LogBox.h"
#include "merchant/bridge/LogView.h"
#include "merchant/bridge/MerchantPipeline.h"
#include "merchant/bridge/MerchantRequests.h"
#include "merchant/bridge/ModemStream.h"
#include "merchant/bridge/SmsForwarder.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Figures
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Figures figuresOf(std::vector<double> values)
{
    Figures f;
    if (values.empty())
        return f;
    std::sort(values.begin(), values.end());
    f.median = values[values.size() / 2];
    f.p99 = values[std::min(values.size() - 1, size_t(double(values.size()) * 0.99))];
    f.max = values.back();
    return f;
}

void print(const char *what, const Figures &f, const char *unit)
{
    std::printf("%-52s median %8.2f %s   p99 %8.2f %s   max %8.2f %s\n", what, f.median, unit, f.p99, unit,
        f.max, unit);
}

// Runs the event loop until `done` holds; the GUI thread stays responsive meanwhile.
template <typename Done> void pumpUntil(Done done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int isolated = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int burst = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;

    vq::sim::SimOptions simOptions;
    simOptions.seedDemo = true;
    vq::sim::SimServer platform(simOptions);
    if (!platform.start()) {
        std::fprintf(stderr, "platform emulator did not start\n");
        return 1;
    }
    vq::ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(platform.port()), false);
    const vq::LoginOutcome login = vq::LoginFlow::login(
        vq::ServerAddress::baseUrl(), QStringLiteral("shop"), QStringLiteral("shop123"));
    vq::SessionState::setCurrent(login.session);
    QStringList phones;
    for (int i = 0; i < 20; ++i)
        phones.append(QStringLiteral("139000000%1").arg(i, 2, 10, QLatin1Char('0')));
    platform.control().putOnline(QStringLiteral("shop"), phones);
    const QByteArray uploadPath = "/api/sh/API_SMS_upload";
    const auto received = [&] { return platform.journal().entriesFor(uploadPath); };

    // 1. A bare HTTP POST of the same upload, on this thread.
    std::vector<double> bare;
    const vq::ApiClient api = vq::sessionApi();
    for (int i = 0; i < isolated; ++i) {
        QElapsedTimer t;
        t.start();
        vq::uploadSms(api, phones.at(i % phones.size()), QStringLiteral("bare %1").arg(i));
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    // 2. The pipeline, with the simulator pushing from its own thread.
    QThread modemThread;
    auto *modem = new vq::modemsim::ModemSim(vq::modemsim::ModemSimOptions{0});
    modem->moveToThread(&modemThread);
    modemThread.start();
    QMetaObject::invokeMethod(
        modem, [modem] { modem->start(); }, Qt::BlockingQueuedConnection);
    vq::MerchantPipeline::Options options;
    options.socketPort = modem->port();
    vq::MerchantPipeline pipeline(vq::ClientConfig{}, nullptr, nullptr, options);
    vq::LogView view(pipeline.log());
    view.resize(440, 400);
    view.show();
    pipeline.connectSocket(vq::SocketMode::Simulator);
    pumpUntil([&] { return modem->greetings() == 1; });

    std::vector<double> forwarded;
    for (int i = 0; i < isolated; ++i) {
        const qsizetype before = received().size();
        const qint64 pushed = QDateTime::currentMSecsSinceEpoch();
        QMetaObject::invokeMethod(modem, [modem, &phones, i] {
            modem->pushSms(
                QStringLiteral("1"), phones.at(i % phones.size()), QStringLiteral("isolated %1").arg(i));
        });
        pumpUntil([&] { return received().size() > before; });
        forwarded.push_back(double(received().last().time.toMSecsSinceEpoch() - pushed));
        pumpUntil([&] { return pipeline.forwarder().outstanding() == 0; });
    }

    // 3. A burst: everything written at once; the GUI thread shows the log meanwhile.
    qint64 longest = 0;
    QElapsedTimer gui;
    qint64 last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = gui.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    const qsizetype before = received().size();
    const qint64 finishedBefore = pipeline.forwarder().finished();
    gui.start();
    probe.start(1);
    const qint64 pushed = QDateTime::currentMSecsSinceEpoch();
    QMetaObject::invokeMethod(
        modem, [modem, &phones, burst] { modem->pushBurst(burst, phones, QStringLiteral("burst")); });
    pumpUntil([&] { return pipeline.forwarder().finished() - finishedBefore == burst; });
    const qint64 burstMs = gui.elapsed();
    probe.stop();
    std::vector<double> inBurst;
    const auto entries = received();
    for (qsizetype i = before; i < entries.size(); ++i)
        inBurst.push_back(double(entries.at(i).time.toMSecsSinceEpoch() - pushed));

    std::printf(
        "SMS forwarding, %d isolated SMS and a burst of %d (settle time for a quiet stream: %lld ms)\n",
        isolated, burst, qint64(vq::ModemStreamFramer::kSettleMs));
    print("bare HTTP POST (round trip)", figuresOf(bare), "ms");
    print("forwarded, isolated SMS (push -> emulator receipt)", figuresOf(forwarded), "ms");
    print("forwarded, burst (burst start -> emulator receipt)", figuresOf(inBurst), "ms");
    std::printf("burst: %d SMS in %lld ms (%.0f SMS/s); GUI thread's longest pause %lld ms\n", burst, burstMs,
        burstMs > 0 ? 1000.0 * burst / double(burstMs) : 0.0, longest);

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
