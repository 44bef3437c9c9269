#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace vq {

// One card's figures at the moment of a snapshot. Counts of the outcomes are today's.
struct CardFigures
{
    QString phone;
    int today = 0; // SMS received since local midnight
    int lastHour = 0; // in the last 60 minutes
    qint64 lastSmsMs = 0; // epoch ms of the last SMS kept (0: none in the last 7 days)
    int taken = 0;
    int unmatched = 0;
    int refused = 0;
    int waiting = 0; // received, not yet answered by the platform
};

// What the statistics tab draws, made on the statistics' thread.
struct PoolSnapshot
{
    qint64 atMs = 0; // epoch ms it was made at
    QHash<QString, CardFigures> cards;
    // SMS per minute of the last hour, the last entry being the current minute.
    QList<int> perMinute;
    qint64 currentMinute = 0; // epoch minutes
    // SMS per hour of the last 7 days, the last entry being the current hour.
    QList<int> perHour;
    qint64 currentHour = 0; // epoch hours
    int today = 0;
    int lastHour = 0;
    int waiting = 0;
    qint64 oldestWaitingMs = 0; // epoch ms the oldest waiting SMS arrived (0: none waits)
    qint64 lastPoolSmsMs = 0;
    qint64 sinceMs = 0; // when counting began for this account (the first run)
    int quietHours = 6;
    qint64 counted = 0; // events counted when it was made (tells a fresh snapshot from a late one)
};

} // namespace vq
