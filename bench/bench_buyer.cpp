// The buyer console under load: fills "取码_列表" with many rows and runs one poll scan over
// the waiting ones against the platform emulator, measuring time and the GUI thread's longest
// stall (the largest gap between ticks of a 1 ms timer on the GUI thread).
// The 1000 ms wait before each poll runs on a manual clock that a driver thread moves on as
// soon as the worker sleeps, so the scan time is the client's and the emulator's own cost.
// Usage: bench_buyer [rows, default 5000] [waiting rows, default 200]
#include "BenchSupport.h"
#include "SimServer.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "buyer/CodePollWorker.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "platform/Background.h"
#include "platform/Clock.h"
#include "ui/Prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace vq;

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    const int waiting = argc > 2 ? std::clamp(atoi(argv[2]), 1, rows) : 200;

    sim::SimOptions options;
    options.seedDemo = true;
    sim::SimServer server(options);
    if (!bench::startAndLogIn(server, QStringLiteral("demo"), QStringLiteral("demo123")))
        return 1;

    ManualClock clock;
    Clock::setInstance(&clock);
    bench::SilentPrompts prompts;
    AppContext context;
    context.prompts = &prompts;
    auto *console = new UserConsole(context);
    bool passed = false;
    QObject::connect(console, &UserConsole::versionChecked, console, [&passed](bool ok) { passed = ok; });
    console->show();
    console->hideAnnouncement();
    QElapsedTimer waitTimer;
    waitTimer.start();
    while (!passed && waitTimer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!passed || !console->pollWorker()) {
        std::fprintf(stderr, "version check failed\n");
        return 1;
    }
    TakenNumberModel *model = console->takenNumbers();
    bench::StallProbe probe;
    settle(200);

    // 1. Fill: one batch of rows, every (rows / waiting)-th one left waiting.
    QList<TakenNumber> numbers;
    numbers.reserve(rows);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < rows; ++i) {
        TakenNumber n;
        n.phone = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        n.price = QStringLiteral("0.80");
        n.region = QStringLiteral("广东深圳");
        n.orderId = QString::number(900000 + i);
        n.channel = QStringLiteral("大厅号");
        n.takenAt = now;
        n.takenAtMs = clock.nowMs();
        numbers.append(n);
    }
    const int stride = rows / waiting;
    probe.reset();
    QElapsedTimer fillTimer;
    fillTimer.start();
    const quint64 first = model->append(numbers);
    // The rows that are not polled: half have their code (each announces it, as a burst of
    // arriving codes would), half were released.
    for (int i = 0; i < rows; ++i) {
        if (i % stride == 0 && i / stride < waiting)
            continue;
        const quint64 serial = first + quint64(i);
        if (i % 2 == 0)
            model->applyPoll(
                {serial, true, QStringLiteral("123456"), QStringLiteral("【QQ】验证码 123456"), false});
        else
            model->setFinalText(serial, TakenNumberModel::kReleasedText);
    }
    const double fillMs = double(fillTimer.nsecsElapsed()) / 1e6;
    settle(300);
    const double fillStall = probe.longestMs();
    std::printf("fill: %d rows (%d waiting) in %.1f ms; longest GUI stall %.1f ms\n", model->rowCount(),
        model->waitingRows()->size(), fillMs, fillStall);

    // 2. One poll scan over the waiting rows.
    int applied = 0;
    QObject::connect(console->pollWorker(), &CodePollWorker::polled, console, [&applied] { ++applied; });
    std::atomic<bool> driving{true};
    std::thread driver([&] {
        while (driving.load()) {
            if (clock.sleepers() == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            // One step per wait: the next step only after the emulator has this poll.
            const qsizetype polled = server.journal().entriesFor("/api/user/quma").size();
            clock.advance(CodePollWorker::kPollWaitMs);
            while (driving.load() && server.journal().entriesFor("/api/user/quma").size() == polled)
                std::this_thread::yield();
        }
    });
    probe.reset();
    QElapsedTimer scanTimer;
    scanTimer.start();
    while (applied < waiting && scanTimer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double scanMs = double(scanTimer.nsecsElapsed()) / 1e6;
    driving = false;
    driver.join();
    const double scanStall = probe.longestMs();
    const int polls = int(server.journal().entriesFor("/api/user/quma").size());
    std::printf("scan: %d waiting rows polled (%d requests) in %.1f ms (%.2f ms per row, 1000 ms waits "
                "excluded); longest GUI stall %.1f ms\n",
        applied, polls, scanMs, scanMs / std::max(1, applied), scanStall);
    std::printf("balance requests during the fill's %d arriving codes: %d\n", (rows - waiting + 1) / 2,
        int(server.journal().entriesFor("/api/user/balance").size()) - 1);

    Shutdown::request();
    delete console;
    Clock::setInstance(nullptr);
    server.stop();
    return applied == waiting ? 0 : 1;
}
