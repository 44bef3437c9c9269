#pragma once

#include "merchant/bridge/AccessTable.h"

#include <QString>
#include <chrono>
#include <optional>
#include <stop_token>

namespace vq {

struct AccessReadRequest
{
    QString file;
    QString table;
    // Keyed reads: records whose integer field `keyField` is above `after`, ascending by it.
    QString keyField;
    qint64 after = 0;
    std::optional<quint32> expectRows;
    quint32 limit = 0;
    // Only check that the file opens as an Access database.
    bool probe = false;
};

struct AccessReadResult
{
    std::optional<AccessTable> table;
    QString error;
    // The reader ran out of time or died (libmdb looping or crashing on the file).
    bool runaway = false;
    // The caller asked to stop: the reader was killed and its result dropped.
    bool stopped = false;
};

// Runs the reader process on one request and waits for it at most `timeout`. A reader that
// crashes, overruns the time-out (it is killed) or writes a broken stream gives an error and
// no table. A stop requested meanwhile kills the reader at once. Safe to call from any thread
// at the same time.
AccessReadResult runAccessReader(const AccessReadRequest &request, const QString &program,
    std::chrono::milliseconds timeout, std::stop_token stop = {});

} // namespace vq
