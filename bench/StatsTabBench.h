#pragma once

// What the "统计" tab costs forwarding: the same isolated SMS and bursts with the tab hidden and
// shown (redrawing once a second), by turns; and the statistics' disk cost per SMS next to the
// outbox's, both measured on this machine's disk in the same run.
#include "BenchSupport.h"
#include "merchant/console/stats/StatsTab.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/stats/PoolStats.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <vector>

namespace vq::bench {

struct BurstFigures
{
    double smsPerSecond = 0;
    double longestPauseMs = 0;
};

// `forwardP50` runs isolated SMS and answers their forward p50 (ms); `burst` runs one burst.
inline void statsTabCost(MerchantPipeline &pipeline, int rounds, int burstSize,
    const std::function<double()> &forwardP50, const std::function<BurstFigures()> &burst)
{
    StatsTab tab(pipeline, {});
    tab.resize(880, 500);
    std::vector<double> p50[2];
    std::vector<double> rate[2];
    double longestShown = 0;
    const qint64 eventsBefore = pipeline.stats().countedEvents();
    const qint64 storeBefore = pipeline.stats().storeMicros();
    for (int round = 0; round < rounds; ++round) {
        for (int shown = 0; shown < 2; ++shown) {
            tab.setVisible(shown == 1);
            p50[shown].push_back(forwardP50());
            const BurstFigures b = burst();
            rate[shown].push_back(b.smsPerSecond);
            if (shown)
                longestShown = std::max(longestShown, b.longestPauseMs);
        }
    }
    tab.hide();
    const double hiddenP50 = figuresOf(p50[0]).median;
    const double shownP50 = figuresOf(p50[1]).median;
    const double hiddenRate = figuresOf(rate[0]).median;
    const double shownRate = figuresOf(rate[1]).median;
    std::printf("stats tab shown: forward p50 %.2f ms, hidden %.2f ms (%+.1f %%; target within 5 %%: %s)\n",
        shownP50, hiddenP50, 100.0 * (shownP50 - hiddenP50) / hiddenP50,
        std::abs(shownP50 - hiddenP50) <= 0.05 * hiddenP50 ? "met" : "NOT met");
    std::printf("stats tab shown: burst %.0f SMS/s, hidden %.0f SMS/s (%+.1f %%; target within 5 %%: %s)\n",
        shownRate, hiddenRate, 100.0 * (shownRate - hiddenRate) / hiddenRate,
        std::abs(shownRate - hiddenRate) <= 0.05 * hiddenRate ? "met" : "NOT met");
    std::printf("stats tab shown: GUI thread's longest pause in a %d-SMS burst %.1f ms (target <= 16 ms: %s)\n",
        burstSize, longestShown, longestShown <= 16 ? "met" : "NOT met");

    // Disk: the statistics write one upsert per phone and minute per batch (two events per
    // SMS: its arrival and its answer); the outbox writes and removes every SMS.
    pipeline.stats().flushAndWait(5000);
    const double events = double(pipeline.stats().countedEvents() - eventsBefore);
    const double statsUs = double(pipeline.stats().storeMicros() - storeBefore) / std::max(1.0, events / 2);
    QTemporaryDir dir;
    SmsOutbox outbox(dir.filePath(QStringLiteral("outbox.sqlite")));
    constexpr int kCount = 2000;
    constexpr int kGroup = 8; // what a busy forwarder commits at once
    QElapsedTimer spent;
    spent.start();
    qint64 id = 1;
    for (int i = 0; i < kCount; i += kGroup) {
        QList<SmsOutbox::Entry> entries;
        QList<qint64> ids;
        for (int j = 0; j < kGroup; ++j, ++id) {
            entries.append(SmsOutbox::Entry{id, QStringLiteral("13900000001"), QStringLiteral("burst %1").arg(id)});
            ids.append(id);
        }
        outbox.addAll(entries);
        outbox.removeAll(ids);
    }
    const double outboxUs = double(spent.nsecsElapsed()) / 1e3 / kCount;
    std::printf("disk cost per SMS: statistics %.2f us (in batches, off the forward path), outbox %.2f us "
                "(write and removal in groups of %d) = %.2fx\n",
        statsUs, outboxUs, kGroup, outboxUs > 0 ? statsUs / outboxUs : 0.0);
}

} // namespace vq::bench
