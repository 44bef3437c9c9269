/*
 * Loads, saves and parses the client's settings. A table pairs each INI key with a pointer to a
 * QString member, so load and save walk the same list for the text keys; https and the reply limit
 * are handled by hand. fromArguments builds the option set and parses it. It loads --config into
 * the given config first and then lets --server and --https override it.
 */
#include "session/ClientConfig.h"

#include <QCommandLineParser>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace vq {

namespace {

// One INI key and the ClientConfig member it fills, given as a pointer to member.
struct Key
{
    const char *name;
    QString ClientConfig::*field;
};

// Adding a text setting here makes both load and save handle it; the --config help text lists the
// keys separately and must be kept in step by hand.
const Key kTextKeys[] = {
    {"server/host", &ClientConfig::host},
    {"server/port", &ClientConfig::port},
    {"pages/buyerDownload", &ClientConfig::buyerDownloadUrl},
    {"pages/merchantDownload", &ClientConfig::merchantDownloadUrl},
    {"pages/telegramGroup", &ClientConfig::telegramGroupUrl},
    {"accounts/test", &ClientConfig::testAccount},
    {"accounts/special", &ClientConfig::specialAccount},
    {"supplySearch/host", &ClientConfig::supplySearchHost},
    {"supplySearch/token", &ClientConfig::supplySearchToken},
    {"modem/databasePassword", &ClientConfig::modemDbPassword},
};

} // namespace

QString ClientConfig::supplySearchAddress() const
{
    if (!supplySearchHost.isEmpty())
        return supplySearchHost;
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
}

QString ClientConfig::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/vq/client.ini");
}

ClientConfig ClientConfig::load(const QString &path)
{
    ClientConfig config;
    // A missing file reads as no keys, so every default stays.
    const QSettings ini(path, QSettings::IniFormat);
    for (const Key &key : kTextKeys) {
        const QString name = QLatin1String(key.name);
        // Only keys that are present replace a default; a key present with an empty value does set
        // its field to the empty text.
        if (ini.contains(name))
            config.*key.field = ini.value(name).toString();
    }
    if (ini.contains(QStringLiteral("server/https")))
        config.useHttps = ini.value(QStringLiteral("server/https")).toBool();
    if (ini.contains(QStringLiteral("limits/platformReplyMiB"))) {
        bool ok = false;
        // Example: 5000 is clamped to kMaxReplyMiB, 1024.
        const int mib = ini.value(QStringLiteral("limits/platformReplyMiB")).toInt(&ok);
        // A bad value keeps the default rather than leaving replies unbounded.
        if (ok && mib >= 1)
            config.platformReplyMiB = std::min(mib, kMaxReplyMiB);
    }
    return config;
}

void ClientConfig::save(const QString &path) const
{
    // The folder is created first, because QSettings cannot write the file into a directory that
    // does not exist; the file is written when ini is destroyed.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    // Every key is written, defaults included, so the saved file lists every setting.
    for (const Key &key : kTextKeys)
        ini.setValue(QLatin1String(key.name), this->*key.field);
    ini.setValue(QStringLiteral("server/https"), useHttps);
    ini.setValue(QStringLiteral("limits/platformReplyMiB"), platformReplyMiB);
}

bool ClientConfig::fromArguments(const QStringList &arguments, ClientConfig &config, QString &error,
    bool &helpRequested, QString &helpText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Desktop client of the VQ SMS-verification platform."));
    const QCommandLineOption helpOption(
        {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    // Answered by main() before anything else; listed here for "--help".
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Show the version."));
    // The defaults shown in the help come from the config passed in, so they reflect whatever the
    // caller has already set.
    const QCommandLineOption serverOption(QStringLiteral("server"),
        QStringLiteral("Platform server as HOST or HOST:PORT (default %1:%2).").arg(config.host, config.port),
        QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption httpsOption(
        QStringLiteral("https"), QStringLiteral("Talk to the platform over https."));
    const QCommandLineOption configOption(QStringLiteral("config"),
        QStringLiteral("Client settings file (default %1). Keys: server/host, server/port, server/https, "
                       "pages/buyerDownload, pages/merchantDownload, pages/telegramGroup, accounts/test, "
                       "accounts/special, supplySearch/host, supplySearch/token, modem/databasePassword, "
                       "limits/platformReplyMiB (largest platform reply taken, default 16).")
            .arg(defaultPath()),
        QStringLiteral("FILE"));
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addOption(serverOption);
    parser.addOption(httpsOption);
    parser.addOption(configOption);
    // The help text is taken before parsing, so it is available even when parsing fails.
    helpText = parser.helpText();
    helpRequested = false;
    // An unknown option or a missing option value fails here, with the parser's message.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // --help returns at once; no other option is applied.
    if (parser.isSet(helpOption)) {
        helpRequested = true;
        return true;
    }
    if (parser.isSet(configOption))
        config = load(parser.value(configOption));
    if (parser.isSet(serverOption)) {
        const QString server = parser.value(serverOption);
        // Examples: "host:8443" splits into host and port 8443; "[::1]" stays whole with an empty
        // port; "[::1]:8080" splits at the last colon, keeping the brackets in the host.
        const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
        // A bracketed IPv6 address keeps its colons; only a trailing ":PORT" splits.
        if (colon > 0 && !server.endsWith(QLatin1Char(']'))) {
            bool ok = false;
            const int port = server.mid(colon + 1).toInt(&ok);
            // A non-number, including an empty text after the colon, or a port outside 1 to 65535
            // fails, e.g. "host:0".
            if (!ok || port <= 0 || port > 65535) {
                error = QStringLiteral("--server: bad port in %1").arg(server);
                return false;
            }
            config.host = server.left(colon);
            // The port is stored re-formatted from the number, so "08080" is stored as "8080".
            config.port = QString::number(port);
        } else {
            config.host = server;
            // A server given without a port clears the port, so the base URL carries none.
            config.port.clear();
        }
        // Reached only with an empty --server value, since a split needs at least one character
        // before the colon.
        if (config.host.isEmpty()) {
            error = QStringLiteral("--server: empty host");
            return false;
        }
    }
    // --https can only turn https on; off comes from the file or the default.
    if (parser.isSet(httpsOption))
        config.useHttps = true;
    return true;
}

} // namespace vq
