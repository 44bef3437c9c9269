#include "app/Application.h"
#include "app/QuitOnSignal.h"
#include "ui/Version.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <cstdio>

#ifndef VQ_APP_ID
#define VQ_APP_ID "vq"
#endif

namespace {

// "--version" needs neither the settings nor a display; "--" ends the options.
bool versionAsked(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return false;
        if (arguments[i] == QLatin1String("--version"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Options are read before the GUI starts, so "--help" works without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (versionAsked(arguments)) {
        std::printf("vq %s\n", vq::packageVersion().toLocal8Bit().constData());
        return 0;
    }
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
    // Lets the desktop match the windows to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VQ_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(VQ_APP_ID)));
    vq::quitOnTerminationSignals();
    vq::Application client(config);
    client.start();
    return QApplication::exec();
}
