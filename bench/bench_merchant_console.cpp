// Closing the merchant console while the platform never answers the offline report: how long
// the close takes (the wait for the report is bounded by the console's option), next to the
// close with a platform that answers.
//
// Usage: bench_merchant_console [rounds, default 5] (offscreen: QT_QPA_PLATFORM=offscreen).
#include "BenchSupport.h"
#include "SimServer.h"
#include "session/AppContext.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/console/MerchantConsole.h"
#include "platform/os/ProgramLocator.h"
#include "ui/Prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Reports no processes, no image path and no main window, so the console finds no outside program
// running.
class NothingRuns final : public vq::ProgramLocator
{
public:
    QList<Process> processes() const override { return {}; }
    QString imagePath(qint64) const override { return {}; }
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }
};

// Milliseconds the close of one console takes.
double closeOnce(const vq::AppContext &context, int offlineWaitMs)
{
    vq::MerchantConsoleOptions options;
    options.locator = std::make_shared<NothingRuns>();
    // Bounds how long the close waits for the offline report.
    options.offlineReportWaitMs = offlineWaitMs;
    // `QPointer` goes null once the console is deleted; the loop below relies on that.
    QPointer<vq::MerchantConsole> console = new vq::MerchantConsole(context, options);
    bool checked = false;
    QObject::connect(console.data(), &vq::MerchantConsole::versionChecked, [&checked] { checked = true; });
    console->show();
    // Waits until the console has finished its version check, so its startup traffic is over
    // before the close is timed.
    while (!checked)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QElapsedTimer timer;
    timer.start();
    // Times only the `close()` call itself, including any wait it makes for the offline report.
    console->close();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The next round starts only after the console object is gone.
    while (console)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    vq::sim::SimOptions simOptions;
    simOptions.seedDemo = true;
    vq::sim::SimServer platform(simOptions);
    if (!vq::bench::startAndLogIn(platform, QStringLiteral("shop"), QStringLiteral("shop123")))
        return 1;

    vq::bench::SilentPrompts prompts;
    vq::AppContext context;
    context.prompts = &prompts;
    // Points the console at the emulator on loopback.
    context.config.host = QStringLiteral("127.0.0.1");
    context.config.port = QString::number(platform.port());

    const int waitMs = 300;
    std::vector<double> answered;
    std::vector<double> hanging;
    for (int i = 0; i < rounds; ++i) {
        // Removes the previous round's hang, so the answered close meets a platform that replies.
        platform.control().clearFaults("/api/sh/API_Offline_number");
        answered.push_back(closeOnce(context, waitMs));
        // The offline report now never gets an answer, so the close can finish only through the
        // 300 ms bound.
        platform.control().setFault("/api/sh/API_Offline_number", {vq::sim::FaultKind::Hang, 0, 0});
        hanging.push_back(closeOnce(context, waitMs));
    }
    // `rounds` is at least 1, so neither vector is empty here.
    const auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("close, platform answers:        worst %.1f ms over %d\n", worst(answered), rounds);
    std::printf("close, platform never answers:  worst %.1f ms over %d (offline wait %d ms)\n",
        worst(hanging), rounds, waitMs);
    return 0;
}
