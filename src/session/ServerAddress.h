#pragma once

#include <QString>

namespace vq {

// The platform's address, set once when the login window is created and read by every
// request afterwards. Reads are safe from any thread.
class ServerAddress final
{
public:
    // Scheme + host, then ":" + port when a port is given.
    static QString buildBaseUrl(const QString &host, const QString &port, bool useHttps);

    static void set(const QString &host, const QString &port, bool useHttps);
    static void setSiteDomain(const QString &siteDomain);

    static QString host();
    static QString port();
    static bool useHttps();
    static QString baseUrl();
    static QString siteDomain();

    // Address of a plain text file on the platform server ("/yuming.txt", "/banben.txt").
    // It shares the scheme and port of the platform address, so a server on a non-default
    // port or behind https serves its text files too.
    static QString textFileUrl(const QString &path);

    // Address of a page of the platform's web site ("/sy", "/user"), opened in a browser.
    static QString sitePageUrl(const QString &path);

    ServerAddress() = delete;
};

} // namespace vq
