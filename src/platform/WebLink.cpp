/*
 * Accepts text only when, trimmed, it parses strictly as a valid URL with scheme http or https and
 * a host.
 */
#include "platform/WebLink.h"

#include <QUrl>

namespace vq {

bool isWebLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace vq
