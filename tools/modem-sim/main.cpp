// vq-modem-sim: a stand-in modem-pool program for the merchant console. It pushes SMS on
// the loopback channel (127.0.0.1:16908) as it is told on stdin or on a control port, and
// lays out a program folder whose copies of this executable the console detects.
#include "ModemSim.h"
#include "app/QuitOnSignal.h"
#include "ProgramFolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cstdio>

namespace {

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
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
        QStringLiteral("With --layout: copy this executable into DIR under NAME "
                       "(新酷卡.exe, 酷网通.exe, 模拟上线.exe, ...). Repeatable."),
        QStringLiteral("NAME"));
    parser.addOptions({portOption, controlOption, chatterOption, layoutOption, asOption});
    parser.process(app);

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
    bool controlOk = true;
    const uint controlPort = parser.isSet(controlOption) ? parser.value(controlOption).toUInt(&controlOk) : 0;
    if (!ok || port > 65535 || !chatterOk || !controlOk || controlPort > 65535) {
        std::fprintf(stderr, "vq-modem-sim: bad option value\n");
        return 2;
    }

    vq::modemsim::ModemSimOptions options;
    options.port = quint16(port);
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

    // Commands on stdin, one per line; at its end the program keeps serving.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString reply = sim.execute(line);
            if (!reply.isEmpty())
                printLine(QStringLiteral("> ") + reply);
        }
    });
    return QCoreApplication::exec();
}
