#pragma once

#include "SimMessage.h"

#include <QList>
#include <mutex>

namespace vq::sim {

// Every raw request the emulator received, oldest first (control requests excluded).
// Safe to use from any thread.
class SimJournal final
{
public:
    explicit SimJournal(int capacity = 10000);

    void append(const SimRequest &request);
    QList<SimRequest> entries() const;
    // Requests to one path, oldest first.
    QList<SimRequest> entriesFor(const QByteArray &path) const;
    int size() const;
    void clear();

    // {"requests":[{"time","method","path","query","headers":[[name,value],...],
    //   "head_base64","body_base64"}]}
    QByteArray toJson() const;

private:
    mutable std::mutex m_mutex;
    QList<SimRequest> m_entries;
    int m_capacity;
};

} // namespace vq::sim
