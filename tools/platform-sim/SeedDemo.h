#pragma once

#include <QtGlobal>

namespace vq::sim {

class SimStore;

// Base data every platform has (the country list). Idempotent.
void ensurePlatformDefaults(SimStore &store);

// The demo world: buyer "demo"/"demo123", merchant "shop"/"shop123" with numbers online,
// some 60 projects, channels, demands, card secrets and history. Does nothing when the
// store already holds the demo accounts.
void seedDemo(SimStore &store);

// Adds `count` approved receive projects "批量项目N" (N from 1) after the highest id, each at
// 0.50, for benchmarks and paging tests of big catalogues. Returns the first new id.
qint64 seedBulkProjects(SimStore &store, int count);

} // namespace vq::sim
