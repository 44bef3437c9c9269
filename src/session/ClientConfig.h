#pragma once

#include <QString>
#include <QStringList>

namespace vq {

// The client's own settings: where the platform is and the few fixed addresses and names.
// Read from an INI file in the user's configuration folder (defaults below when a key is
// missing) and overridable on the command line. Distinct from the per-user "vq.ini".
struct ClientConfig
{
    QString host = QStringLiteral("127.0.0.1");
    QString port = QStringLiteral("8080");
    bool useHttps = false;
    // Download pages opened when the version check finds an outdated client.
    QString buyerDownloadUrl = QStringLiteral("http://127.0.0.1:8080/sy/download.html");
    QString merchantDownloadUrl = QStringLiteral("http://127.0.0.1:8080/sy/kashang.html");
    QString telegramGroupUrl;
    QString testAccount;
    QString specialAccount;
    // Host (and port) of the platform's web site serving the hall supply listing; empty means
    // the platform host itself (supplySearchAddress()).
    QString supplySearchHost;
    QString supplySearchToken = QStringLiteral("9c1b7e3a5d2f80461e9ab3c7d05f2e68");
    QString modemDbPassword = QStringLiteral("qv5827");
    // Largest platform reply taken, in MiB (1 to kMaxReplyMiB). A longer reply fails like a
    // broken connection; raise it only for an account whose lists really are that large.
    int platformReplyMiB = 16;
    static constexpr int kMaxReplyMiB = 1024;
    qint64 platformReplyBytes() const { return qint64(platformReplyMiB) * 1024 * 1024; }
    // supplySearchHost, or host[:port] of the platform when none is set.
    QString supplySearchAddress() const;

    // ~/.config/vq/client.ini (the platform's configuration folder + "vq/client.ini").
    static QString defaultPath();
    // Missing file or keys keep the defaults.
    static ClientConfig load(const QString &path);
    void save(const QString &path) const;

    // Applies "--server HOST[:PORT]", "--https" and "--config FILE" (FILE is loaded first,
    // the other two override it). Returns false with `error` set on bad usage;
    // `helpRequested` is set for "--help".
    static bool fromArguments(const QStringList &arguments, ClientConfig &config, QString &error,
                              bool &helpRequested, QString &helpText);
};

} // namespace vq
