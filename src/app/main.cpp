#include "app/Application.h"
#include "app/QuitOnSignal.h"
#include "ui/Version.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Options are read before the GUI starts, so "--help" works without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    vq::ClientConfig config = vq::ClientConfig::load(vq::ClientConfig::defaultPath());
    QString error;
    QString help;
    bool helpRequested = false;
    if (!vq::ClientConfig::fromArguments(arguments, config, error, helpRequested, help)) {
        std::fprintf(stderr, "vq: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    if (helpRequested) {
        help.replace(QStringLiteral("<executable_name>"), QStringLiteral("vq"));
        std::printf("%s\n\n%s", vq::versionLine().toLocal8Bit().constData(), help.toLocal8Bit().constData());
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vq"));
    QApplication::setApplicationVersion(vq::versionLine());
    vq::quitOnTerminationSignals();
    vq::Application client(config);
    client.start();
    return QApplication::exec();
}
