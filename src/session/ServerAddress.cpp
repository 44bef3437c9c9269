/*
 * Holds the platform address for the whole process behind one mutex, so any thread can read it
 * while another thread changes it. set rebuilds the base URL together with its parts under the
 * same lock, so a reader never sees a URL that disagrees with the host, port or scheme.
 */
#include "session/ServerAddress.h"

#include <QMutex>
#include <QMutexLocker>

namespace vq {

namespace {

struct Values
{
    QString host;
    QString port;
    bool useHttps = false;
    QString baseUrl;
    QString siteDomain;
};

QMutex g_addressMutex;
Values g_values;

// Copies every value under the lock, so each getter returns one field of a consistent copy.
Values snapshot()
{
    QMutexLocker lock(&g_addressMutex);
    return g_values;
}

} // namespace

QString ServerAddress::buildBaseUrl(const QString &host, const QString &port, bool useHttps)
{
    QString url = useHttps ? QStringLiteral("https://") : QStringLiteral("http://");
    url += host;
    if (!port.isEmpty())
        url += QLatin1Char(':') + port;
    return url;
}

void ServerAddress::set(const QString &host, const QString &port, bool useHttps)
{
    QMutexLocker lock(&g_addressMutex);
    g_values.host = host;
    g_values.port = port;
    g_values.useHttps = useHttps;
    g_values.baseUrl = buildBaseUrl(host, port, useHttps);
}

void ServerAddress::setSiteDomain(const QString &siteDomain)
{
    QMutexLocker lock(&g_addressMutex);
    g_values.siteDomain = siteDomain;
}

QString ServerAddress::host() { return snapshot().host; }
QString ServerAddress::port() { return snapshot().port; }
bool ServerAddress::useHttps() { return snapshot().useHttps; }
QString ServerAddress::baseUrl()
{
    // Read for every request: one string, not a copy of every value.
    QMutexLocker lock(&g_addressMutex);
    return g_values.baseUrl;
}
QString ServerAddress::siteDomain() { return snapshot().siteDomain; }

QString ServerAddress::textFileUrl(const QString &path)
{
    return baseUrl() + path;
}

QString ServerAddress::sitePageUrl(const QString &path)
{
    // Site pages are always built with http, whatever useHttps says.
    return QStringLiteral("http://") + siteDomain() + path;
}

} // namespace vq
