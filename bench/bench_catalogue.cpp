// The catalogue page "项目列表" with a big catalogue: the emulator holds 10,000 extra projects,
// all of them the demo buyer's favourites. Measures, through the page's own buttons:
//   - "我的收藏": all 10,000+ favourites in one list (the favourites reply is not paged);
//   - "搜索项目": one catalogue page over the 10,000 matches (the emulator caps a page at 500).
// For each: the time from the click until the rows are in the list (request on a worker
// included), the GUI thread's part of it (model reset, view update), and the GUI thread's
// longest stall (largest gap between ticks of a 1 ms timer on the GUI thread).
// Usage: bench_catalogue [projects, default 10000] [screenshot.png: the page after a search
// for "" at 20 a page]
#include "SeedDemo.h"
#include "BenchSupport.h"
#include "SimServer.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "buyer/UserConsole.h"
#include "buyer/pages/ProjectListPage.h"
#include "platform/paged/PagedLoader.h"
#include "ui/Prompts.h"
#include "ui/paged/PagedListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace vq;

namespace {

// CPU time of the calling thread: tells the GUI thread's own work from time it was preempted
// by other processes on a busy machine.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Run
{
    bool ok = false;
    int rows = 0;
    double totalMs = 0; // click to rows in the list
    double guiMs = 0; // the GUI thread's fill: model reset to the end of the view update
    double resetMs = 0; // of which the model reset with the view's own reaction to it
    double guiCpuMs = 0; // CPU time the GUI thread spent on the fill
    double stallMs = 0;
};

Run measure(ProjectListPage *page, QPushButton *button, bench::StallProbe &probe)
{
    Run run;
    PagedLoader *loader = page->loader();
    QElapsedTimer total;
    QElapsedTimer gui;
    double cpuStart = 0;
    bool done = false;
    const auto started
        = QObject::connect(loader->model(), &QAbstractItemModel::modelAboutToBeReset, page, [&] {
              gui.start();
              cpuStart = threadCpuMs();
          });
    const auto reset = QObject::connect(loader->model(), &QAbstractItemModel::modelReset, page,
        [&] { run.resetMs = double(gui.nsecsElapsed()) / 1e6; });
    const auto finished = QObject::connect(loader, &PagedLoader::loaded, page, [&] {
        // Paint the rows the user sees now, as part of the fill.
        page->listView()->table()->viewport()->repaint();
        run.guiMs = double(gui.nsecsElapsed()) / 1e6;
        run.guiCpuMs = threadCpuMs() - cpuStart;
        run.totalMs = double(total.nsecsElapsed()) / 1e6;
        done = true;
    });
    settle(100);
    probe.reset();
    total.start();
    button->click();
    QElapsedTimer timeout;
    timeout.start();
    while (!done && timeout.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle(100);
    run.stallMs = probe.longestMs();
    run.rows = loader->model()->rowCount();
    run.ok = done;
    QObject::disconnect(started);
    QObject::disconnect(finished);
    QObject::disconnect(reset);
    return run;
}

void report(const char *name, const Run &run)
{
    std::printf("%s: %.1f ms (reference: 50 ms, ratio %.2f) GUI fill of %d rows\n", name, run.guiMs,
        run.guiMs / 50.0, run.rows);
    std::printf("%s cpu: %.1f ms GUI-thread CPU time of the fill (wall time above includes preemption)\n",
        name, run.guiCpuMs);
    std::printf("%s reset: %.1f ms model reset and view update of it, before painting\n", name, run.resetMs);
    std::printf(
        "%s total: %.1f ms click to rows in the list (request and reply on a worker)\n", name, run.totalMs);
    std::printf("%s stall: %.1f ms (reference: 16 ms, ratio %.2f) longest GUI-thread gap\n", name,
        run.stallMs, run.stallMs / 16.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int projects = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;

    sim::SimOptions options;
    options.seedDemo = true;
    sim::SimServer server(options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "emulator: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 first = sim::seedBulkProjects(server.store(), projects);
    server.store().transaction([&] {
        return server.store().exec(
            "INSERT OR IGNORE INTO favourites (account_id, project_id) "
            "SELECT a.id, p.id FROM accounts a, projects p WHERE a.username = 'demo' AND p.id >= ?",
            {first});
    });
    if (!bench::logIn(server, QStringLiteral("demo"), QStringLiteral("demo123")))
        return 1;
    SessionState session = SessionState::current();
    session.pageSize = QStringLiteral("500");
    SessionState::setCurrent(session);

    bench::SilentPrompts prompts;
    AppContext context;
    context.prompts = &prompts;
    auto *console = new UserConsole(context);
    console->show();
    console->hideAnnouncement();
    console->findChild<QTabWidget *>(QStringLiteral("选择夹1"))->setCurrentIndex(2);
    auto *page = console->findChild<ProjectListPage *>();
    bench::StallProbe probe;
    settle(300);

    const Run favourites
        = measure(page, console->findChild<QPushButton *>(QStringLiteral("项目列表我的收藏")), probe);
    console->findChild<QLineEdit *>(QStringLiteral("项目列表搜索"))->setText(QStringLiteral("批量"));
    const Run search
        = measure(page, console->findChild<QPushButton *>(QStringLiteral("项目列表搜索按钮")), probe);
    if (!favourites.ok || !search.ok) {
        std::fprintf(stderr, "a load did not finish\n");
        return 1;
    }
    report("catalogue favourites fill", favourites);
    report("catalogue search page fill", search);
    if (argc > 2) {
        session.pageSize = QStringLiteral("20");
        SessionState::setCurrent(session);
        console->findChild<QLineEdit *>(QStringLiteral("项目列表搜索"))->clear();
        measure(page, console->findChild<QPushButton *>(QStringLiteral("项目列表搜索按钮")), probe);
        page->listView()->table()->scrollToTop();
        page->listView()->table()->selectRow(1);
        settle(300);
        if (!console->grab().save(QString::fromLocal8Bit(argv[2])))
            std::fprintf(stderr, "could not save %s\n", argv[2]);
    }
    delete console;
    server.stop();
    return 0;
}
