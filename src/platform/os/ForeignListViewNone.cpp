// A build without a reader for other programs' windows.
#include "platform/os/ForeignListView.h"
#include "platform/os/ForeignListViewAtspi.h"

namespace vq {

std::shared_ptr<ForeignListView> ForeignListView::createForThisSystem()
{
    return nullptr;
}

int atspiReleasesOutsideLock()
{
    return 0;
}

} // namespace vq
