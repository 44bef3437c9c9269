// vq-merchant-child: the merchant side's SMS path as a process of its own, for trials from
// outside (kill it, stop it, start it again). It logs in as a merchant with the login window's
// request, builds the merchant pipeline with its outbox at a given file, connects the socket
// bridge in simulator mode to a modem program on 127.0.0.1 and runs until it is stopped.
//
// Every line of the merchant log goes to stdout as "log: TEXT" (status bracket included); once
// the modem program is connected, "ready" (or "another copy" when another process forwards for
// the same merchant with the same outbox, and nothing is connected). SIGTERM/SIGINT end it through the normal
// path (the outbox keeps what was not answered); SIGKILL ends it anywhere.
//
// Usage: vq-merchant-child --host H --port P --user U --password W --outbox FILE --modem-port N
#include "session/LoginFlow.h"
#include "app/QuitOnSignal.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "platform/Background.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_outMutex;

void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(g_outMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vq-merchant-child"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The merchant SMS path as a separate process (trials)."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Platform host."),
        QStringLiteral("H"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Platform port."), QStringLiteral("P"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("Merchant account."),
        QStringLiteral("U"), QStringLiteral("shop"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Its password."),
        QStringLiteral("W"), QStringLiteral("shop123"));
    const QCommandLineOption outboxOption(
        QStringLiteral("outbox"), QStringLiteral("The outbox file."), QStringLiteral("FILE"));
    const QCommandLineOption modemOption(QStringLiteral("modem-port"),
        QStringLiteral("Port of the modem program's SMS channel."), QStringLiteral("N"),
        QStringLiteral("16908"));
    parser.addOptions({hostOption, portOption, userOption, passwordOption, outboxOption, modemOption});
    parser.process(app);

    bool modemOk = false;
    const uint modemPort = parser.value(modemOption).toUInt(&modemOk);
    if (!parser.isSet(portOption) || !parser.isSet(outboxOption) || !modemOk || modemPort == 0
        || modemPort > 65535) {
        std::fprintf(stderr, "vq-merchant-child: need --port, --outbox and a valid --modem-port\n");
        return 2;
    }

    vq::ClientConfig config;
    config.host = parser.value(hostOption);
    config.port = parser.value(portOption);
    vq::ServerAddress::set(config.host, config.port, false);
    const vq::LoginOutcome login = vq::LoginFlow::login(
        vq::ServerAddress::baseUrl(), parser.value(userOption), parser.value(passwordOption));
    if (login.kind != vq::LoginOutcome::Kind::Merchant) {
        std::fprintf(stderr, "vq-merchant-child: login refused: %s\n", qPrintable(login.message));
        return 1;
    }
    vq::SessionState::setCurrent(login.session);
    printLine(QStringLiteral("logged in"));

    vq::quitOnTerminationSignals();
    int status = 0;
    {
        vq::MerchantPipeline::Options options;
        options.socketPort = quint16(modemPort);
        options.durable = true;
        options.outboxPath = parser.value(outboxOption);
        vq::MerchantPipeline pipeline(config, nullptr, nullptr, options);
        // What the pipeline logged while it was built (the outbox's leftovers), then every line.
        for (const QString &line : pipeline.log().text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            printLine(QStringLiteral("log: ") + line);
        pipeline.log().setLineObserver([&](const vq::LogBox::Line &line) {
            const QString text = line.text.trimmed();
            printLine(QStringLiteral("log: ") + text);
            if (text == QStringLiteral("模拟链接成功"))
                printLine(QStringLiteral("ready"));
            else if (text.startsWith(QStringLiteral("模拟链接失败")))
                QMetaObject::invokeMethod(
                    &app, [] { QCoreApplication::exit(3); }, Qt::QueuedConnection);
        });
        // As the console's detection does: another copy forwarding for this merchant keeps
        // the modem program to itself.
        if (pipeline.forwardingAllowed({}))
            pipeline.connectSocket(vq::SocketMode::Simulator);
        else
            printLine(QStringLiteral("another copy"));
        status = QCoreApplication::exec();
        pipeline.log().setLineObserver({});
    } // as the client closes: the pipeline goes first (uploads in flight stay in the outbox)
    vq::Shutdown::requestAndWait();
    printLine(QStringLiteral("stopped"));
    return status;
}
