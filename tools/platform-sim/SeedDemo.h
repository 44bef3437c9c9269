#pragma once

namespace vq::sim {

class SimStore;

// Base data every platform has (the country list). Idempotent.
void ensurePlatformDefaults(SimStore &store);

// The demo world: buyer "demo"/"demo123", merchant "shop"/"shop123" with numbers online,
// some 60 projects, channels, demands, card secrets and history. Does nothing when the
// store already holds the demo accounts.
void seedDemo(SimStore &store);

} // namespace vq::sim
