/*
 * Converts text between UTF-8 and UTF-16 for Win32 calls in two passes: the first call only
 * measures the output, and the second fills a buffer of exactly that size.
 */
#include "WinText.h"

#include <windows.h>

namespace vq::win {

std::wstring widen(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    // A size of zero or less means the input could not be converted, so the caller gets the empty
    // text and never a partial one.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(const wchar_t *utf16, size_t length)
{
    if (!utf16 || length == 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16, int(length), out.data(), size, nullptr, nullptr);
    return out;
}

std::string narrow(const std::wstring &utf16)
{
    return narrow(utf16.data(), utf16.size());
}

} // namespace vq::win
