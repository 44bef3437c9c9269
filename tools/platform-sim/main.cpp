// vq-platform-sim: the Platform API on the local machine, for trying the client without the
// real platform and for integration tests.
#include "SeedDemo.h"
#include "SimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

namespace {

// Written only by onSignal; a volatile sig_atomic_t is the type a signal handler may set while the
// main loop polls it.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vq-platform-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local emulator of the Platform API (listens on 127.0.0.1)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("TCP port (0: any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("SQLite file, or :memory:."),
        QStringLiteral("FILE"), QStringLiteral(":memory:"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"), QStringLiteral("Seed data set (demo)."), QStringLiteral("NAME"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"), QStringLiteral("Answer /_sim/ control requests and faults."));
    const QCommandLineOption hostTokenOption(QStringLiteral("host-token"),
        QStringLiteral("Token of the hall supply listing /app/user/getItemList."), QStringLiteral("T"));
    const QCommandLineOption projectsOption(QStringLiteral("projects"),
        QStringLiteral("Add N bulk projects to the catalogue (big-list trials)."), QStringLiteral("N"));
    parser.addOptions({portOption, dbOption, seedOption, controlOption, hostTokenOption, projectsOption});
    parser.process(app);

    vq::sim::SimOptions options;
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // A non-numeric value fails toUInt, and anything above 65535 cannot be a port; both exit with
    // 2.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "vq-platform-sim: bad --port\n");
        return 2;
    }
    options.port = quint16(port);
    options.dbPath = parser.value(dbOption);
    options.control = parser.isSet(controlOption);
    options.hostToken = parser.value(hostTokenOption);
    // Only the name "demo" is known; any other seed name exits with 2 before the server starts.
    if (parser.isSet(seedOption)) {
        if (parser.value(seedOption) != QLatin1String("demo")) {
            std::fprintf(stderr, "vq-platform-sim: the only seed is \"demo\"\n");
            return 2;
        }
        options.seedDemo = true;
    }

    vq::sim::SimServer server(options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "vq-platform-sim: %s\n", qPrintable(error));
        return 1;
    }
    // Bulk projects go into the running server's store after start(); a non-numeric or
    // non-positive count is ignored, since toInt gives 0 on failure.
    if (parser.isSet(projectsOption)) {
        const int projects = parser.value(projectsOption).toInt();
        if (projects > 0)
            vq::sim::seedBulkProjects(server.store(), projects);
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The base URL is printed as one line and flushed at once, because stdout to a pipe is
    // block-buffered and a script waiting for the line would otherwise not see it while the server
    // runs.
    std::printf("%s\n", qPrintable(server.baseUrl()));
    std::fflush(stdout);

    // The server runs in its own threads; this thread only waits for a stop signal.
    while (!g_stop) {
        // Polls the flag every 100 ms, so a signal ends the wait within one pause; then the server
        // is stopped and the process exits 0.
        struct timespec pause
        {
            0, 100 * 1000 * 1000
        };
        nanosleep(&pause, nullptr);
    }
    server.stop();
    return 0;
}
