#pragma once

#include "session/AppContext.h"

namespace vq {

class MerchantConsole;

// Puts the merchant's business pages into the console ("项目列表", "专属列表", "API链接")
// and wires the console's menu items and header button that belong to them.
void attachBusinessPages(MerchantConsole &console, const AppContext &context);

} // namespace vq
