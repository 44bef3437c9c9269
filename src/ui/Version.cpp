/*
 * Builds the version strings: a line combining the client version with the build-set release
 * version, and the release version alone.
 */
#include "ui/Version.h"

namespace vq {
QString versionLine()
{
    return QStringLiteral("vq %1 (build %2)").arg(QLatin1String(kClientVersion), QLatin1String(VQ_VERSION));
}

QString packageVersion()
{
    return QLatin1String(VQ_VERSION);
}
} // namespace vq
