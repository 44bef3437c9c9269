// A build without the accessibility bus: native programs' windows cannot be read.
#include "platform/os/ForeignListView.h"
#include "platform/os/ForeignListViewAtspi.h"
#include "platform/os/ForeignListViewWine.h"

namespace vq {

std::shared_ptr<ForeignListView> makeAtspiListView()
{
    return nullptr;
}

int atspiReleasesOutsideLock()
{
    return 0;
}

} // namespace vq
