// vq-modem-sim: a stand-in modem-pool program for the merchant console. It pushes SMS on
// the loopback channel (127.0.0.1:16908) as it is told on stdin or on a control port, and
// lays out a program folder whose copies of this executable the console detects.
#include "ModemSim.h"
#include "ProgramFolder.h"
#include "WindowProgram.h"
#include "app/QuitOnSignal.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>

namespace {

// Writes in the local 8-bit encoding and flushes at once, so a process reading the pipe gets each
// journal line or reply as soon as it is made.
void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Commands on stdin, one per line, each answered with a line; at its end the program keeps
// serving.
template <typename Execute> void readCommands(QSocketNotifier &input, QObject *context, Execute execute)
{
    // Bytes of a line that has no newline yet wait here between reads. It is shared because the
    // lambda holding it is copied into the connection. Example: a read of "rows 3\nphone 0" runs
    // "rows 3" and keeps "phone 0" until its newline arrives.
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(&input, &QSocketNotifier::activated, context, [&input, pending, execute] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error turns the notifier off so it stops firing on a closed
        // stdin. The event loop, window and servers keep running.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending->append(buffer, n);
        qsizetype end;
        while ((end = pending->indexOf('\n')) >= 0) {
            // Trimming also drops a trailing carriage return, so CRLF-ended lines work as well.
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            const QString reply = execute(line);
            if (!reply.isEmpty())
                printLine(QStringLiteral("> ") + reply);
        }
    });
}

// Started under the name of a window-reading program (CoolCard.exe, 叮叮摩卡.exe, PowerMMS.exe),
// the simulator plays that program: its window with the table of SIM slots, its SMS files.
int runWindowProgram(int argc, char *argv[], const vq::modemsim::WindowProgramKind &kind)
{
    QApplication app(argc, argv);
    // The "close" command closes the only window; without this the application would quit along
    // with it.
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for ") + kind.exe
        + QStringLiteral(": a window with its SIM slots. Commands on stdin:\n")
        + vq::modemsim::WindowProgram::help());
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
        QStringLiteral("Number of SIM slots in the table."), QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(rowsOption);
    parser.process(app);
    bool ok = false;
    const int rows = parser.value(rowsOption).toInt(&ok);
    if (!ok || rows < 0) {
        std::fprintf(stderr, "vq-modem-sim: bad option value\n");
        return 2;
    }
    // The program's folder is the one holding this executable, which is where a layout puts its
    // copies and where the program's SMS files go.
    vq::modemsim::WindowProgram program(kind, QCoreApplication::applicationDirPath(), rows);
    QObject::connect(&program, &vq::modemsim::WindowProgram::journaled, &app, printLine);
    // Queued, so the quit runs only after execute has returned and the "bye" reply has been
    // printed.
    QObject::connect(&program, &vq::modemsim::WindowProgram::quitRequested, &app, &QCoreApplication::quit,
        Qt::QueuedConnection);
    QString error;
    if (!program.start(&error)) {
        std::fprintf(stderr, "vq-modem-sim: %s\n", qPrintable(error));
        return 1;
    }
    vq::quitOnTerminationSignals();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    readCommands(input, &app, [&program](const QString &line) { return program.execute(line); });
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // When the file name this process was started under matches a window program (letter case
    // ignored), the process becomes that program and never parses the modem-pool options.
    if (argc > 0) {
        if (const auto *kind
            = vq::modemsim::windowProgramKind(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()))
            return runWindowProgram(argc, argv, *kind);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vq-modem-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in modem-pool program: pushes SMS to the merchant console over 127.0.0.1.\n"
                       "Commands on stdin (and on the control port):\n")
        + vq::modemsim::ModemSim::help());
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port of the SMS channel (0: any)."), QStringLiteral("N"), QStringLiteral("16908"));
    const QCommandLineOption controlOption(QStringLiteral("control-port"),
        QStringLiteral("Also take commands on this TCP port (0: any)."), QStringLiteral("N"));
    const QCommandLineOption chatterOption(QStringLiteral("chatter"),
        QStringLiteral("Send a device or send-report message every N ms (0: never)."), QStringLiteral("N"),
        QStringLiteral("15000"));
    const QCommandLineOption layoutOption(QStringLiteral("layout"),
        QStringLiteral("Lay out a program folder (Data/ with the Access files) and exit."),
        QStringLiteral("DIR"));
    const QCommandLineOption asOption(QStringLiteral("as"),
        QStringLiteral(
            "With --layout: copy this executable into DIR under NAME "
            "(新酷卡.exe, 酷网通.exe, 模拟上线.exe, CoolCard.exe, 叮叮摩卡.exe, PowerMMS.exe). "
            "Started under one of the last three names, it plays that program's window. Repeatable."),
        QStringLiteral("NAME"));
    parser.addOptions({portOption, controlOption, chatterOption, layoutOption, asOption});
    parser.process(app);

    // Layout only copies files and exits without starting any server.
    if (parser.isSet(layoutOption)) {
        QString error;
        const QString folder = parser.value(layoutOption);
        if (!vq::modemsim::layOutProgramFolder(
                folder, QCoreApplication::applicationFilePath(), parser.values(asOption), &error)) {
            std::fprintf(stderr, "vq-modem-sim: %s\n", qPrintable(error));
            return 1;
        }
        printLine(QStringLiteral("laid out %1").arg(QFileInfo(folder).absoluteFilePath()));
        return 0;
    }

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    bool chatterOk = false;
    const int chatter = parser.value(chatterOption).toInt(&chatterOk);
    // Starts out true because toUInt is called only when --control-port is given.
    bool controlOk = true;
    const uint controlPort = parser.isSet(controlOption) ? parser.value(controlOption).toUInt(&controlOk) : 0;
    // Ports are parsed as uint and checked against 65535 before the quint16 casts below, which
    // would otherwise wrap; 70000, for example, would become 4464.
    if (!ok || port > 65535 || !chatterOk || !controlOk || controlPort > 65535) {
        std::fprintf(stderr, "vq-modem-sim: bad option value\n");
        return 2;
    }

    vq::modemsim::ModemSimOptions options;
    options.port = quint16(port);
    // Follows whether the option is present, so --control-port 0 still asks for a control server,
    // on any free port.
    options.control = parser.isSet(controlOption);
    options.controlPort = quint16(controlPort);
    options.chatterMs = chatter;
    vq::modemsim::ModemSim sim(options);
    QObject::connect(&sim, &vq::modemsim::ModemSim::journaled, &app, printLine);
    QObject::connect(
        &sim, &vq::modemsim::ModemSim::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "vq-modem-sim: %s\n", qPrintable(error));
        return 1;
    }
    vq::quitOnTerminationSignals();

    // Stdin commands go through the same execute as the control port.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    readCommands(input, &app, [&sim](const QString &line) { return sim.execute(line); });
    return QCoreApplication::exec();
}
