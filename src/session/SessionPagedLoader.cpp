/*
 * Builds a paged loader whose client and page size are lambdas, so each load reads them afresh
 * from the current session.
 */
#include "session/SessionPagedLoader.h"

#include "session/SessionState.h"

namespace vq {

PagedLoader *sessionPagedLoader(PagedModel *model, QObject *parent)
{
    auto *loader = new PagedLoader(model, parent);
    loader->setApi([] { return sessionApi(); });
    loader->setPageSizeSource([] { return SessionState::current().pageSize; });
    return loader;
}

} // namespace vq
