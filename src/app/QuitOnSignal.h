#pragma once

namespace vq {

// SIGINT, SIGTERM and SIGHUP end the program through the normal quit path (consoles close,
// numbers are reported offline, workers stop) instead of killing it mid-request.
void quitOnTerminationSignals();

} // namespace vq
