#pragma once

#include "platform/os/ProgramLocator.h"

namespace vq {

// The Linux locator over a proc tree (normally "/proc"), taking only the processes whose real
// and effective user is `uid`.
std::unique_ptr<ProgramLocator> makeLinuxProgramLocator(const QString &procRoot, uint uid);

} // namespace vq
