// A stand-in for the modem-pool programs that are read from their windows: one top-level
// window per program, titled and laid out as the reader expects, each with a real list-view
// control of known rows. Usage: vq_lvhost <variant> <ready-event-name> [<rows-file>]
//   variant: coolcard | dingding | powermms | coolcard-vb
// The ready event is set once the window and its rows exist; the host then runs until closed.
// With a rows file (UTF-8, one "port,phone" line per row) the list shows those rows instead,
// follows the file as it changes, and the window closes when the file says "quit".
// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT_PTR kRowsTimer = 1;
HWND g_list = nullptr;
HWND g_frame = nullptr;
std::wstring g_rowsFile;
std::string g_rowsSeen;
int g_phoneColumn = 0;

std::string readFile(const std::wstring &path)
{
    std::string bytes;
    if (FILE *file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, n);
        fclose(file);
    }
    return bytes;
}

std::wstring widen(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    std::wstring text(
        size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), int(text.size()));
    return text;
}

void setCell(int row, int column, std::wstring text)
{
    LVITEMW sub{};
    sub.iSubItem = column;
    sub.pszText = text.data();
    SendMessageW(g_list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
}

// The rows file as it is now: the list follows it, "quit" closes the window.
void followRowsFile()
{
    const std::string bytes = readFile(g_rowsFile);
    if (bytes == g_rowsSeen)
        return;
    g_rowsSeen = bytes;
    if (bytes.rfind("quit", 0) == 0) {
        DestroyWindow(g_frame);
        return;
    }
    SendMessageW(g_list, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    size_t from = 0;
    while (from < bytes.size()) {
        size_t end = bytes.find('\n', from);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = bytes.substr(from, end - from);
        from = end + 1;
        const size_t comma = line.find(',');
        if (line.empty() || comma == std::string::npos)
            continue;
        std::wstring port = widen(line.substr(0, comma));
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = port.data();
        SendMessageW(g_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        setCell(row, g_phoneColumn, widen(line.substr(comma + 1)));
        ++row;
    }
}

struct Layout
{
    const wchar_t *title;
    const wchar_t *windowClass;
    std::vector<int> childPath; // n-th child at each step, the list at the end
    int columns;
    int phoneColumn;
};

LRESULT CALLBACK frameProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_TIMER && w == kRowsTimer) {
        followRowsFile();
        return 0;
    }
    if (message == WM_DESTROY && window == g_frame)
        PostQuitMessage(0);
    return DefWindowProcW(window, message, w, l);
}

void registerClass(const wchar_t *name)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = frameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
}

// n-1 plain children before the one that leads on, and one after, so that child order matters.
HWND placeChild(HWND parent, int n, bool last, int rows, const Layout &layout)
{
    for (int i = 1; i < n; ++i)
        CreateWindowExW(
            0, L"STATIC", L"decoy", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    HWND child;
    if (last) {
        child = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 600, 300,
            parent, nullptr, nullptr, nullptr);
        g_list = child;
        for (int c = 0; c < layout.columns; ++c) {
            std::wstring head = L"列" + std::to_wstring(c);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.cx = 60;
            column.pszText = head.data();
            SendMessageW(child, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&column));
        }
        for (int r = 0; r < rows && g_rowsFile.empty(); ++r) {
            std::wstring port = L"COM" + std::to_wstring(r + 3);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = r;
            item.pszText = port.data();
            SendMessageW(child, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            for (int c = 1; c < layout.columns; ++c) {
                std::wstring text = c == layout.phoneColumn
                    ? (r == 2 ? std::wstring() : L"1380013800" + std::to_wstring(r))
                    : L"中文" + std::to_wstring(r) + L"-" + std::to_wstring(c);
                LVITEMW sub{};
                sub.iSubItem = c;
                sub.pszText = text.data();
                SendMessageW(child, LVM_SETITEMTEXTW, WPARAM(r), reinterpret_cast<LPARAM>(&sub));
            }
        }
    } else {
        child = CreateWindowExW(
            0, L"STATIC", L"panel", WS_CHILD | WS_VISIBLE, 0, 0, 600, 300, parent, nullptr, nullptr, nullptr);
    }
    CreateWindowExW(
        0, L"STATIC", L"after", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    return child;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3)
        return 2;
    const std::wstring variant = argv[1];
    Layout layout;
    if (variant == L"coolcard")
        layout = {L"酷卡 短信猫 v5", L"VqHostFrame", {4, 1}, 5, 3};
    else if (variant == L"coolcard-vb")
        layout = {L"酷卡 99 专业版", L"ThunderRT6FormDC", {4, 1}, 5, 3};
    else if (variant == L"dingding")
        layout = {L"叮叮摩卡4G版 2.0", L"VqHostFrame", {7, 1, 1, 1, 1, 1, 1}, 12, 10};
    else if (variant == L"powermms")
        layout = {L"嘻唰唰 群发平台", L"VqHostFrame", {4, 1}, 5, 3};
    else
        return 2;

    if (argc > 3)
        g_rowsFile = argv[3];
    g_phoneColumn = layout.phoneColumn;

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    registerClass(layout.windowClass);
    registerClass(L"VqHostDecoy");

    HWND frame = g_frame = CreateWindowExW(0, layout.windowClass, layout.title, WS_OVERLAPPEDWINDOW, 0, 0,
        700, 400, nullptr, nullptr, nullptr, nullptr);
    HWND parent = frame;
    for (size_t i = 0; i < layout.childPath.size(); ++i)
        parent = placeChild(parent, layout.childPath[i], i + 1 == layout.childPath.size(), 4, layout);
    if (!g_rowsFile.empty()) {
        followRowsFile();
        SetTimer(frame, kRowsTimer, 200, nullptr);
    }
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);

    // A window that matches the title but leads to no list: created last, so it comes
    // first among the top-level windows and the reader must go on past it.
    HWND decoy = CreateWindowExW(0, L"VqHostDecoy", layout.title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
        nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(
        0, L"STATIC", L"only", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, decoy, nullptr, nullptr, nullptr);
    ShowWindow(decoy, SW_SHOW);

    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (ready) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
