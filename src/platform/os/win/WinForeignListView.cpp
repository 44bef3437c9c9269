/*
 * Reads the cells of a list-view control owned by another process. The constructor opens the owner
 * process and works out whether it needs the 32-bit item record. For each cell, cell reserves two
 * blocks inside that process (the item record and a text buffer), writes the record there, and
 * sends the get-text message so the list fills the buffer. It then reads the buffer back as UTF-8.
 * RemoteBlock frees each block on every return path, and a shared counter tracks how many blocks
 * are still held.
 */
#include "WinForeignListView.h"

#include "WinText.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <cstring>

namespace vq::win {

namespace {

// Each message waits at most two seconds and gives up early on a hung window. A frozen list
// therefore yields -1 rows or an empty cell instead of blocking the caller.
constexpr UINT kMessageTimeoutMs = 2000;
constexpr int kTextCapacity = 256; // characters
// 128 bytes covers both records itemTextRecord builds: 88 bytes in the 64-bit layout, 52 in the
// 32-bit one.
constexpr SIZE_T kRecordBytes = 128; // room for either layout of the item record

// Counts the blocks RemoteBlock holds at this moment, across all threads and readers.
std::atomic<int> g_outstanding{0};

// A block reserved in another process, released when it leaves scope.
class RemoteBlock
{
public:
    RemoteBlock(HANDLE process, SIZE_T size)
        : m_process(process)
        , m_address(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))
    {
        if (m_address)
            ++g_outstanding;
    }
    ~RemoteBlock()
    {
        if (m_address) {
            VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
            --g_outstanding;
        }
    }
    RemoteBlock(const RemoteBlock &) = delete;
    RemoteBlock &operator=(const RemoteBlock &) = delete;
    void *address() const { return m_address; }

private:
    HANDLE m_process;
    void *m_address;
};

bool is64BitSystem()
{
#if defined(_WIN64)
    return true;
#else
    BOOL wow = FALSE;
    // A 32-bit build is on a 64-bit system only when it runs under WOW64. A failed query counts as
    // a 32-bit system.
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
#endif
}

void put32(std::vector<unsigned char> &record, size_t at, std::uint32_t value)
{
    std::memcpy(record.data() + at, &value, sizeof value);
}

void put64(std::vector<unsigned char> &record, size_t at, std::uint64_t value)
{
    std::memcpy(record.data() + at, &value, sizeof value);
}

} // namespace

std::vector<unsigned char> itemTextRecord(bool wide, int row, int column, std::uint64_t buffer, int capacity)
{
    // Only the named fields are set and the rest stays zero. In the 64-bit layout the 8-byte
    // buffer address sits at 24, after alignment padding, and the capacity sits at 32.
    std::vector<unsigned char> record(wide ? 88 : 52, 0);
    put32(record, 0, LVIF_TEXT);
    put32(record, 4, std::uint32_t(row));
    put32(record, 8, std::uint32_t(column));
    if (wide) {
        put64(record, 24, buffer);
        put32(record, 32, std::uint32_t(capacity));
    } else {
        put32(record, 20, std::uint32_t(buffer));
        put32(record, 24, std::uint32_t(capacity));
    }
    return record;
}

int remoteBlocksOutstanding()
{
    return g_outstanding.load();
}

RemoteListView::RemoteListView(std::uintptr_t listWindow)
    : m_window(listWindow)
{
    HWND window = reinterpret_cast<HWND>(listWindow);
    DWORD pid = 0;
    if (!window || !GetWindowThreadProcessId(window, &pid) || pid == 0)
        return;
    m_process = OpenProcess(
        PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
        pid);
    if (!m_process)
        return;
    // A 32-bit list owner on a 64-bit system reads the 32-bit record; everyone else the
    // record of the system's width.
    BOOL wow = FALSE;
    // True selects the 32-bit record. That is always the case on a 32-bit system, and on a 64-bit
    // system it holds when the owner runs under WOW64.
    m_wow64Target = !is64BitSystem() || (IsWow64Process(m_process, &wow) && wow);
}

RemoteListView::~RemoteListView()
{
    if (m_process)
        CloseHandle(m_process);
}

int RemoteListView::rowCount() const
{
    HWND window = reinterpret_cast<HWND>(m_window);
    if (!window || !IsWindow(window))
        return -1;
    DWORD_PTR count = 0;
    // count is only used when the send succeeds; a failed or timed-out send gives -1.
    if (!SendMessageTimeoutW(window, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &count))
        return -1;
    return int(count);
}

std::string RemoteListView::cell(int row, int column) const
{
    HWND window = reinterpret_cast<HWND>(m_window);
    if (!m_process || row < 0 || column < 0 || !IsWindow(window))
        return {};
    DWORD exitCode = 0;
    // A process that has ended still has an open handle here, but its list can no longer answer,
    // so the read is not attempted.
    if (!GetExitCodeProcess(m_process, &exitCode) || exitCode != STILL_ACTIVE)
        return {};

    RemoteBlock record(m_process, kRecordBytes);
    RemoteBlock text(m_process, kTextCapacity * sizeof(wchar_t));
    if (!record.address() || !text.address())
        return {};

    // The buffer address written into the record is the text block's address inside the owner
    // process, since that is where the list writes. `wide` is the inverse of m_wow64Target.
    const std::vector<unsigned char> bytes = itemTextRecord(
        !m_wow64Target, row, column, reinterpret_cast<std::uintptr_t>(text.address()), kTextCapacity);
    SIZE_T done = 0;
    if (!WriteProcessMemory(m_process, record.address(), bytes.data(), bytes.size(), &done)
        || done != bytes.size())
        return {};
    // The buffer starts empty, so a list that answers nothing reads as the empty text.
    const wchar_t nothing = 0;
    if (!WriteProcessMemory(m_process, text.address(), &nothing, sizeof nothing, &done))
        return {};

    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, LVM_GETITEMTEXTW, WPARAM(row),
            reinterpret_cast<LPARAM>(record.address()), SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length))
        return {};

    // The whole buffer is read back whatever length the message returned. The last character is
    // then forced to zero so that wcsnlen stops inside the buffer.
    wchar_t buffer[kTextCapacity] = {};
    if (!ReadProcessMemory(m_process, text.address(), buffer, sizeof buffer, &done) || done != sizeof buffer)
        return {};
    buffer[kTextCapacity - 1] = 0;
    return narrow(buffer, wcsnlen(buffer, kTextCapacity));
}

} // namespace vq::win
