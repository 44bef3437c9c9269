// A build without a reader for other programs' windows.
#include "merchant/windowbridge/ForeignListView.h"

namespace vq {

std::shared_ptr<ForeignListView> ForeignListView::createForThisSystem()
{
    return nullptr;
}

} // namespace vq
