#pragma once

#include <string>

// UTF-8 <-> UTF-16 for the Win32 calls; the rest of this folder speaks UTF-8.
namespace vq::win {

std::wstring widen(const std::string &utf8);
std::string narrow(const std::wstring &utf16);
std::string narrow(const wchar_t *utf16, size_t length);

} // namespace vq::win
