#pragma once

#include <string>

// The user's folders from the known-folder API, UTF-8; the empty text when the system has none.
namespace vq::win {

std::string documentsFolder();
std::string desktopFolder();

} // namespace vq::win
