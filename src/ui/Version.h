#pragma once

#include <QString>

namespace vq {
// The client version the buyer console checks against "/banben.txt".
inline constexpr const char *kClientVersion = "4.0";
QString versionLine();
// The version of the release (and of the package that carries it), set by the build.
QString packageVersion();
} // namespace vq
