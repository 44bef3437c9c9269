/*
 * Reads the device list of a window-reading program. open() finds the list, in the matching
 * process when a locator is given, and records its row count. read() calls open again, then reads
 * the port and phone of every counted row, and keeps a complete reading as lastRows for the
 * record-file poller. The list, count and last rows sit behind one mutex, so count() and
 * lastRows() can be called while a read is running.
 */
#include "merchant/windowbridge/WindowDeviceSource.h"

#include "platform/Clock.h"

#include <QMutexLocker>

namespace vq {

WindowDeviceSource::WindowDeviceSource(
    std::shared_ptr<ForeignListView> lists, const WindowVariant &variant, ProgramLocator *locator)
    : m_lists(std::move(lists))
    , m_variant(variant)
    , m_locator(locator)
{ }

bool WindowDeviceSource::open(std::stop_token stop)
{
    ListLocation location = m_variant.list;
    if (m_locator) {
        // The first process whose exe name matches, ignoring case, gives the pid and the
        // compatibility-layer flag. With no match, the variant's own location is used as it
        // stands.
        for (const ProgramLocator::Process &process : m_locator->processes()) {
            if (process.exeName.compare(m_variant.exe, Qt::CaseInsensitive) == 0) {
                location.pid = process.pid;
                location.windowsCompat = process.kind == ProgramLocator::Kind::WindowsCompat;
                break;
            }
        }
    }
    std::shared_ptr<ForeignList> list = m_lists ? m_lists->locate(location, stop) : nullptr;
    const int rows = list ? list->rowCount() : -1;
    // A failed open leaves the previous list and count untouched, which is what read() falls back
    // on.
    if (rows <= 0)
        return false;
    QMutexLocker lock(&m_mutex);
    m_list = std::move(list);
    m_count = rows;
    return true;
}

int WindowDeviceSource::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_count;
}

DeviceReading WindowDeviceSource::read(std::stop_token stop)
{
    // The result is ignored: when the list is not found again, the read goes on with the list and
    // count held from before.
    open(stop);
    std::shared_ptr<ForeignList> list;
    DeviceReading reading;
    {
        QMutexLocker lock(&m_mutex);
        list = m_list;
        reading.count = m_count;
    }
    // The list may have lost rows since its count was taken (or be gone): those read as empty.
    const int available = list ? qMin(reading.count, list->rowCount()) : 0;
    // Rows at or past `available` are appended empty, so the reading always has `count` entries.
    // Each row is followed by rowPauseMs; at DingDing's 500 ms, 20 rows take about 10 s.
    for (int row = 0; row < reading.count && !stop.stop_requested(); ++row) {
        DeviceEntry entry;
        if (row < available) {
            entry.port = list->cell(row, m_variant.portColumn);
            entry.phone = list->cell(row, m_variant.phoneColumn);
        }
        reading.entries.append(entry);
        if (m_variant.rowPauseMs > 0 && !Clock::instance().sleepFor(m_variant.rowPauseMs, stop))
            break;
    }
    // A read cut short by a stop is not a reading of the list.
    if (stop.stop_requested())
        return {};
    // Only a reading that ran to the end replaces lastRows.
    QMutexLocker lock(&m_mutex);
    m_lastRows = reading.entries;
    return reading;
}

QList<DeviceEntry> WindowDeviceSource::lastRows() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastRows;
}

} // namespace vq
