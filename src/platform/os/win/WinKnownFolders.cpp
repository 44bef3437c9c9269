#include "WinKnownFolders.h"

#include "WinText.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

namespace vq::win {

namespace {

std::string knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        result = narrow(path, wcslen(path));
    CoTaskMemFree(path); // owed even when the call fails
    return result;
}

} // namespace

std::string documentsFolder()
{
    return knownFolder(FOLDERID_Documents);
}

std::string desktopFolder()
{
    return knownFolder(FOLDERID_Desktop);
}

} // namespace vq::win
