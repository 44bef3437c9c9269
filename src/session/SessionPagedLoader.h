#pragma once

#include "platform/paged/PagedLoader.h"

namespace vq {

// A paged loader of the logged-in session: its requests go to the session's platform with its
// token, and its page count uses the session's page size, both read at each load (a new login
// changes them).
PagedLoader *sessionPagedLoader(PagedModel *model, QObject *parent = nullptr);

} // namespace vq
