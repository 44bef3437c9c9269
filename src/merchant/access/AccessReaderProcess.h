#pragma once

#include "merchant/access/AccessTable.h"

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

// Where the reader program lives for a program whose executable is in `appDir`.
struct AccessReaderLayout
{
    // From the folder of the installed executables to the reader ("../libexec/vq/vq-mdb-reader").
    QString installed;
    // The build tree, and the reader in it; only programs inside that tree use it.
    QString buildTree;
    QString buildReader;
};

// The layout this build was configured for.
AccessReaderLayout accessReaderLayout();

// The reader beside the program, else the one of the installed layout, else (for a program in
// the build tree, or with no `appDir` known) the build's own. An installed program never runs
// a reader from a build folder, which may be stale or writable by others; when none is there,
// the installed path is returned so the spawn error names where it was looked for.
QString locateAccessReader(const QString &appDir, const AccessReaderLayout &layout = accessReaderLayout());

} // namespace vq
