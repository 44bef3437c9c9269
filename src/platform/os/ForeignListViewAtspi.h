#pragma once

namespace vq {

// How many libatspi objects this process released without holding the reader's lock; 0
// unless something is wrong. The library is not thread-safe and the window bridges read from
// threads of their own, so every release goes under the lock (a test watches this).
int atspiReleasesOutsideLock();

} // namespace vq
