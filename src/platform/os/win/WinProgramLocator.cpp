/*
 * Lists the current user's processes and finds windows by executable name or by title rules. Every
 * process lookup goes through openOwn. It compares the user SID in the process token with this
 * process's own SID, which ownUser caches once. Processes that cannot be opened or queried are
 * left out. Window searches take one EnumWindows list of top-level windows and then walk children
 * in GetWindow order. Text crosses the interface as UTF-8 and is compared after the system's
 * lowercase mapping.
 */
#include "WinProgramLocator.h"

#include "WinText.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <memory>

namespace vq::win {

namespace {

// Snapshot and open calls fail with different values, so both null and INVALID_HANDLE_VALUE count
// as no handle.
struct HandleCloser
{
    void operator()(HANDLE handle) const
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The SID of the user a token runs as, copied out of the token.
std::vector<unsigned char> tokenUser(HANDLE token)
{
    DWORD size = 0;
    // This call passes no buffer and only asks for the size. It is expected to fail, so only
    // `size` is checked.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.data());
    const DWORD sidLength = GetLengthSid(user->User.Sid);
    const auto *sid = static_cast<const unsigned char *>(user->User.Sid);
    // The SID points into `buffer`, which goes away on return, so its bytes are copied out.
    return {sid, sid + sidLength};
}

const std::vector<unsigned char> &ownUser()
{
    // Computed on the first call only. If this process's token cannot be read, the SID stays empty
    // for the life of the process, and isOwn then rejects every process.
    static const std::vector<unsigned char> sid = [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return std::vector<unsigned char>();
        Handle guard(token);
        return tokenUser(token);
    }();
    return sid;
}

bool isOwn(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    Handle guard(token);
    const std::vector<unsigned char> sid = tokenUser(token);
    // The emptiness check stops two unreadable tokens from comparing equal.
    return !sid.empty() && sid == ownUser();
}

Handle openOwn(DWORD pid)
{
    // The limited query right is enough for both the token and the image name. When the process is
    // not this user's, the handle closes as `process` goes out of scope.
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process || !isOwn(process.get()))
        return nullptr;
    return process;
}

std::wstring lower(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), DWORD(text.size()));
    return text;
}

std::wstring windowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return {};
    // The extra character leaves room for the terminating null that GetWindowTextW writes. The
    // result is cut to what was actually copied, because the title can change between the two
    // calls.
    std::wstring text(size_t(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

std::wstring className(HWND window)
{
    wchar_t name[256] = {};
    const int got = GetClassNameW(window, name, 256);
    return std::wstring(name, size_t(got > 0 ? got : 0));
}

std::vector<HWND> topLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

} // namespace

bool containsIgnoringCase(const std::string &text, const std::string &part)
{
    return lower(widen(text)).find(lower(widen(part))) != std::wstring::npos;
}

std::vector<ProcessEntry> processes()
{
    std::vector<ProcessEntry> list;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE)
        return list;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        // Process id 0 is skipped. Each other entry opens its process to check the owner, so one
        // snapshot costs one open per process.
        if (entry.th32ProcessID == 0 || !openOwn(entry.th32ProcessID))
            continue;
        list.push_back({entry.th32ProcessID, narrow(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH))});
    }
    return list;
}

std::uint32_t findProcess(const std::string &exeName)
{
    // An empty name finds nothing instead of matching the first process.
    const std::wstring wanted = lower(widen(exeName));
    if (wanted.empty())
        return 0;
    for (const ProcessEntry &p : processes())
        if (lower(widen(p.exeName)) == wanted)
            return p.pid;
    return 0;
}

std::string imagePath(std::uint32_t pid)
{
    Handle process = openOwn(pid);
    if (!process)
        return {};
    // 32768 characters covers the longest extended path. On success, `size` comes back as the
    // number of characters written, without the null.
    std::wstring path(32768, L'\0');
    DWORD size = DWORD(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size))
        return {};
    path.resize(size);
    return narrow(path);
}

std::uintptr_t mainWindow(const std::string &exeName)
{
    const DWORD pid = findProcess(exeName);
    if (pid == 0)
        return 0;
    // Only the first process with that name is looked at. Its first visible top-level window in
    // enumeration order wins.
    for (HWND window : topLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid && IsWindowVisible(window))
            return reinterpret_cast<std::uintptr_t>(window);
    }
    return 0;
}

std::uintptr_t nthChild(std::uintptr_t window, int n)
{
    if (!window || n < 1)
        return 0;
    HWND child = GetWindow(reinterpret_cast<HWND>(window), GW_CHILD);
    // Example: with n = 3, the loop takes the first child and then makes two next-sibling steps.
    // If the siblings run out first, the result is 0.
    for (int i = 1; child && i < n; ++i)
        child = GetWindow(child, GW_HWNDNEXT);
    return reinterpret_cast<std::uintptr_t>(child);
}

std::uintptr_t findWindow(const WindowPlace &place)
{
    const std::vector<HWND> windows = topLevelWindows();
    for (const TitleRule &rule : place.titles) {
        const std::wstring title = lower(widen(rule.title));
        const std::wstring windowClass = widen(rule.windowClass);
        for (HWND window : windows) {
            // An empty title part matches every window. The class comparison is exact, with letter
            // case counting.
            if (!IsWindow(window) || lower(windowText(window)).find(title) == std::wstring::npos)
                continue;
            if (!windowClass.empty() && className(window) != windowClass)
                continue;
            std::uintptr_t at = reinterpret_cast<std::uintptr_t>(window);
            // A path that breaks off moves on to the next window under the same rule, not to the
            // next rule.
            for (int step : place.childPath) {
                at = nthChild(at, step);
                if (!at)
                    break;
            }
            if (at)
                return at;
        }
    }
    return 0;
}

} // namespace vq::win
