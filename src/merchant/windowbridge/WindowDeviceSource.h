#pragma once

#include "merchant/bridge/DeviceSource.h"
#include "merchant/windowbridge/WindowVariant.h"
#include "platform/os/ProgramLocator.h"

#include <QMutex>
#include <memory>

namespace vq {

// The devices of a window-reading program: every row of its list, in list order, port and
// phone from the variant's columns, an empty phone where the row has none.
//
// When the list cannot be found again, a read keeps the previous row count and reads the
// cells of the list found last; once the program is gone they are empty, so the number sync
// finds no number and stops. Rows the list no longer has read as empty.
class WindowDeviceSource final : public DeviceSource
{
public:
    // With a locator the program's process is found first, so that a reader can tell a Windows
    // program under a compatibility layer and read it there.
    WindowDeviceSource(std::shared_ptr<ForeignListView> lists, const WindowVariant &variant,
        ProgramLocator *locator = nullptr);

    // Finds the list and takes its row count; false when there is no list or it has no rows.
    bool open(std::stop_token stop);
    int count() const;

    DeviceReading read(std::stop_token stop) override;

    // The rows of the latest read (the upload table's rows), for the record file poller.
    QList<DeviceEntry> lastRows() const;

private:
    std::shared_ptr<ForeignListView> m_lists;
    const WindowVariant &m_variant;
    ProgramLocator *m_locator;
    mutable QMutex m_mutex;
    std::shared_ptr<ForeignList> m_list; // the list found last
    int m_count = 0;
    QList<DeviceEntry> m_lastRows;
};

} // namespace vq
