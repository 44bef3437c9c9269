#pragma once

#include <QString>

namespace vq {

// A link from the platform or a user's file is opened or fetched only when it is a web
// address: http or https with a host. Anything else (a local file, a program's scheme, a
// bare word) is refused.
bool isWebLink(const QString &text);

} // namespace vq
