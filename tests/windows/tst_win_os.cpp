// Tests of the Windows halves of the OS layer, run under Wine by scripts/test-windows.sh.
//   tst_win_os                 all self-contained tests; the list-view ones need vq_lvhost.exe
//                              beside this program
//   tst_win_os seal FILE TEXT  writes the protected TEXT into FILE
//   tst_win_os open FILE       prints "opened:" and what FILE opens to
// Exit code: the number of failed checks.
#include "WinForeignListView.h"
#include "WinKnownFolders.h"
#include "WinProgramLocator.h"
#include "WinSecret.h"
#include "WinText.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace vq::win;

namespace {

// Every failed check adds one here; `run` compares it before and after a test to print PASS or
// FAIL, and `wmain` returns the final count as the exit code.
int g_failures = 0;
// Set by `run` before each test, so every FAIL line names the test it came from.
const char *g_test = "";

// Stringizes the condition and passes the source line, so a failure prints the expression exactly
// as written; `bool(...)` lets pointers and integers be checked too.
#define CHECK(condition) check(bool(condition), #condition, __LINE__)
#define CHECK_EQ(actual, expected) checkEqual((actual), (expected), #actual, __LINE__)

void check(bool ok, const char *what, int line)
{
    if (!ok) {
        ++g_failures;
        std::printf("FAIL %s line %d: %s\n", g_test, line, what);
    }
}

// Needs only `operator==` and stream output for both types; the values are printed in quotes, so
// an empty string shows as "".
template <typename A, typename B>
void checkEqual(const A &actual, const B &expected, const char *what, int line)
{
    if (!(actual == expected)) {
        ++g_failures;
        std::ostringstream out;
        out << "FAIL " << g_test << " line " << line << ": " << what << " is \"" << actual
            << "\", expected \"" << expected << "\"";
        std::printf("%s\n", out.str().c_str());
    }
}

// A test counts as failed if any of its checks failed, even if it kept running after the first
// one.
void run(const char *name, const std::function<void()> &test)
{
    g_test = name;
    const int before = g_failures;
    test();
    std::printf("%s %s\n", g_failures == before ? "PASS" : "FAIL", name);
    std::fflush(stdout);
}

// Reads four bytes in this machine's byte order through `memcpy`, which works at any alignment;
// there is no bounds check, so callers keep `at + 4` within the vector.
std::uint32_t read32(const std::vector<unsigned char> &bytes, size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

std::uint64_t read64(const std::vector<unsigned char> &bytes, size_t at)
{
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// Cuts the module path at its last slash or backslash; with neither present, `substr(0, npos)`
// returns the whole path.
std::wstring ownFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

bool sameTextIgnoringCase(const std::string &a, const std::string &b)
{
    // Both sides go through `widen`, so the comparison is ordinal and case-blind on the wide text.
    return CompareStringOrdinal(widen(a).c_str(), -1, widen(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// One program stand-in, started from a copy of the host under the program's executable name.
struct Host
{
    // Stays zeroed until a process starts; `stop` treats a null `hProcess` as nothing to end.
    PROCESS_INFORMATION info{};
    std::wstring path;

    // Copies `vq_lvhost.exe` into `hosts-<variant>` under the program's name, so the process shows
    // up under that name. It then passes the variant and an event name on the command line and
    // waits up to 20 s for the host to signal readiness. A folder that already exists is reused,
    // and the copy overwrites any earlier one.
    bool start(const std::wstring &exeName, const std::wstring &variant)
    {
        const std::wstring folder = ownFolder() + L"\\hosts-" + variant;
        CreateDirectoryW(folder.c_str(), nullptr);
        path = folder + L"\\" + exeName;
        if (!CopyFileW((ownFolder() + L"\\vq_lvhost.exe").c_str(), path.c_str(), FALSE))
            return false;
        const std::wstring event = L"vq-lvhost-ready-" + variant;
        // Manual-reset and unsignalled, and created before the process starts, so a signal sent
        // early is not lost.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        std::wstring command = L"\"" + path + L"\" " + variant + L" " + event;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        const bool started = CreateProcessW(
            path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
        // If the process started but never signalled, `info` still holds its handles, so the
        // destructor's `stop` still ends it.
        const bool ok = started && WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
        CloseHandle(ready);
        return ok;
    }

    // Waits up to 10 s for the process to exit, so later lookups no longer see it. Clearing `info`
    // makes a second call, or the destructor, do nothing.
    void stop()
    {
        if (!info.hProcess)
            return;
        TerminateProcess(info.hProcess, 0);
        WaitForSingleObject(info.hProcess, 10000);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        info = {};
    }

    ~Host() { stop(); }
};

// `exe` and `exeOtherCase` differ only in letter case, to test case-blind lookup; `place` holds
// the title/class rules and child path; the two columns say where the port and phone appear.
struct Variant
{
    const char *name;
    const wchar_t *hostVariant;
    std::string exe;
    std::string exeOtherCase;
    WindowPlace place;
    int portColumn;
    int phoneColumn;
};

// The programs' windows as the merchant bridge looks for them.
std::vector<Variant> variants()
{
    // A `WindowPlace` is a list of {title, class} rules (an empty class accepts any) followed by
    // the child path; the dingding list sits seven levels deep, at {7,1,1,1,1,1,1}.
    return {
        {"coolcard", L"coolcard", "CoolCard.exe", "coolcard.EXE",
            {{{"酷卡", ""}, {"酷卡", "ThunderRT6FormDC"}, {"酷卡 99", "ThunderRT6FormDC"}}, {4, 1}}, 0, 3},
        {"dingding", L"dingding", "叮叮摩卡.exe", "叮叮摩卡.EXE",
            {{{"叮叮摩卡(短信语音彩信WAP4合1)", ""}, {"叮叮摩卡4G版", ""}, {"叮叮摩卡3G版", ""},
                 {"叮叮摩卡4G", ""}, {"叮叮摩卡接口", ""}, {"叮叮摩卡", ""}},
                {7, 1, 1, 1, 1, 1, 1}},
            0, 10},
        {"powermms", L"powermms", "PowerMMS.exe", "POWERmms.exe", {{{"嘻唰唰", ""}}, {4, 1}}, 0, 3},
    };
}

std::string classOf(std::uintptr_t window)
{
    wchar_t name[64] = {};
    // The buffer holds 64 wide characters, enough for the class names compared here, such as
    // "SysListView32".
    GetClassNameW(reinterpret_cast<HWND>(window), name, 64);
    return narrow(name, wcslen(name));
}

void testVariant(const Variant &v)
{
    Host host;
    const std::wstring exe = widen(v.exe);
    if (!host.start(exe, v.hostVariant)) {
        CHECK(!"the host program started");
        return;
    }
    // Every lookup below must find this exact process, not just any process of that name.
    const std::uint32_t pid = host.info.dwProcessId;

    // Found by name in any letter case, with its image path.
    CHECK_EQ(findProcess(v.exe), pid);
    CHECK_EQ(findProcess(v.exeOtherCase), pid);
    bool listed = false;
    for (const ProcessEntry &p : processes())
        listed = listed || (p.pid == pid && p.exeName == v.exe);
    CHECK(listed);
    const std::string image = imagePath(pid);
    CHECK(sameTextIgnoringCase(image, narrow(host.path)));
    CHECK(mainWindow(v.exeOtherCase) != 0);

    // The list by the title rules and child path, read row by row from the other process.
    const std::uintptr_t list = findWindow(v.place);
    CHECK(list != 0);
    CHECK_EQ(classOf(list), std::string("SysListView32"));
    {
        // The view lives in its own block, so it is destroyed before the lookups after the host is
        // gone.
        RemoteListView view(list);
        CHECK_EQ(view.rowCount(), 4);
        for (int r = 0; r < 4; ++r) {
            // Row r holds port COM(r+3) and phone 1380013800r, so row 0 gives COM3 and
            // 13800138000. Row 2 has no phone, and column 1 holds Chinese text. After every cell,
            // no memory reserved in the other process may remain.
            CHECK_EQ(view.cell(r, v.portColumn), "COM" + std::to_string(r + 3));
            CHECK_EQ(view.cell(r, v.phoneColumn), r == 2 ? std::string() : "1380013800" + std::to_string(r));
            CHECK_EQ(view.cell(r, 1), "中文" + std::to_string(r) + "-1");
            CHECK_EQ(remoteBlocksOutstanding(), 0);
        }
        // Row 4 is one past the four rows, and row -1 is before the first; both give empty text.
        CHECK_EQ(view.cell(4, 0), std::string());
        CHECK_EQ(view.cell(-1, 0), std::string());
        CHECK_EQ(remoteBlocksOutstanding(), 0);

        // The program closes: no rows, empty cells, nothing left reserved.
        host.stop();
        // Once the window is gone, the count is -1, not 0.
        CHECK_EQ(view.rowCount(), -1);
        CHECK_EQ(view.cell(0, v.portColumn), std::string());
        CHECK_EQ(remoteBlocksOutstanding(), 0);
    }
    CHECK_EQ(findProcess(v.exe), 0u);
    CHECK_EQ(findWindow(v.place), 0u);
}

void testClassRule()
{
    Host host;
    // The "coolcard-vb" host shows only the titled window of the ThunderRT6FormDC class.
    if (!host.start(L"CoolCard.exe", L"coolcard-vb")) {
        CHECK(!"the host program started");
        return;
    }
    const std::uintptr_t byClass = findWindow({{{"酷卡 99", "ThunderRT6FormDC"}}, {4, 1}});
    CHECK(byClass != 0);
    CHECK_EQ(classOf(byClass), std::string("SysListView32"));
    // A wrong class, or a title differing by one character, finds nothing.
    CHECK_EQ(findWindow({{{"酷卡 99", "SomeOtherClass"}}, {4, 1}}), 0u);
    CHECK_EQ(findWindow({{{"酷卡 98", "ThunderRT6FormDC"}}, {4, 1}}), 0u);
    // A later rule is tried when an earlier one finds nothing.
    CHECK_EQ(findWindow({{{"no such title", ""}, {"酷卡 99", "ThunderRT6FormDC"}}, {4, 1}}), byClass);
    // The same window with the child order taken wrongly leads elsewhere.
    CHECK(findWindow({{{"酷卡 99", ""}}, {3, 1}}) != byClass);
}

void testNotFound()
{
    CHECK_EQ(findProcess("no-such-program.exe"), 0u);
    CHECK_EQ(findProcess(""), 0u);
    CHECK_EQ(imagePath(0), std::string());
    // Process id 0, and an id that no test process is expected to have, both give an empty path.
    CHECK_EQ(imagePath(0x7ffffff0u), std::string());
    CHECK_EQ(mainWindow("no-such-program.exe"), 0u);
    RemoteListView none(0);
    CHECK_EQ(none.rowCount(), -1);
    CHECK_EQ(none.cell(0, 0), std::string());
    // A window that is no list view answers no text and leaves nothing reserved.
    HWND plain = CreateWindowExW(0, L"STATIC", L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    {
        RemoteListView notAList(reinterpret_cast<std::uintptr_t>(plain));
        CHECK_EQ(notAList.cell(0, 0), std::string());
        CHECK_EQ(remoteBlocksOutstanding(), 0);
    }
    DestroyWindow(plain);
    // Our own process is listed under its own name, in any letter case.
    CHECK_EQ(findProcess("TST_WIN_OS.EXE"), GetCurrentProcessId());
    CHECK(containsIgnoringCase("My CoolCard Window", "coolcard"));
    // A shared first character is not a match: the whole needle must be present.
    CHECK(!containsIgnoringCase("酷卡", "酷网通"));
}

void testRecordLayout()
{
    // The arguments are the layout choice, item 7, subitem 3, the text buffer address, and its
    // size of 256.
    const std::vector<unsigned char> narrowRecord = itemTextRecord(false, 7, 3, 0x12345678u, 256);
    CHECK(narrowRecord.size() >= 36);
    // With `false`, the text address sits at offset 20 and the size at 24.
    CHECK_EQ(read32(narrowRecord, 0), 1u); // the text is asked for
    CHECK_EQ(read32(narrowRecord, 4), 7u);
    CHECK_EQ(read32(narrowRecord, 8), 3u);
    CHECK_EQ(read32(narrowRecord, 20), 0x12345678u);
    CHECK_EQ(read32(narrowRecord, 24), 256u);
    const std::vector<unsigned char> wideRecord = itemTextRecord(true, 7, 3, 0x1234567890ull, 256);
    CHECK_EQ(read32(wideRecord, 0), 1u);
    CHECK_EQ(read32(wideRecord, 4), 7u);
    CHECK_EQ(read32(wideRecord, 8), 3u);
    // With `true`, the address takes 8 bytes at offset 24 and the size moves to offset 32.
    CHECK_EQ(read64(wideRecord, 24), 0x1234567890ull);
    CHECK_EQ(read32(wideRecord, 32), 256u);
    // The layouts match the system's own item record of each width.
    CHECK_EQ(offsetof(LVITEMW, pszText), sizeof(void *) == 8 ? size_t(24) : size_t(20));
    CHECK_EQ(offsetof(LVITEMW, cchTextMax), sizeof(void *) == 8 ? size_t(32) : size_t(24));
    // Binding only in a 64-bit build, where the record must span the whole system structure.
    CHECK(wideRecord.size() >= sizeof(LVITEMW) || sizeof(void *) == 4);
}

void testText()
{
    const std::string chinese = "叮叮摩卡 COM12 接收";
    CHECK_EQ(narrow(widen(chinese)), chinese);
    // 13 UTF-16 units: four characters, a space, "COM12", a space and two characters, each one
    // unit.
    CHECK_EQ(widen(chinese).size(), size_t(13));
    CHECK_EQ(narrow(widen("")), std::string());
}

void testBase64()
{
    // Lengths 0 to 4 hit every padding case (1 gives "==", 2 gives "=", 3 none, 4 wraps to "=="
    // again); the last string checks an embedded NUL and a 0xff byte.
    for (const std::string &s : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
             std::string("foob"), std::string("\0\xff\x10", 3)}) {
        std::string back;
        CHECK(base64Decode(base64Encode(s), back));
        CHECK_EQ(back, s);
    }
    CHECK_EQ(base64Encode("foobar"), std::string("Zm9vYmFy"));
    std::string out;
    // Rejected: a length that is not a multiple of four, a character outside the alphabet, three
    // '=' in one group, and padding before the end.
    CHECK(!base64Decode("Zm9", out));
    CHECK(!base64Decode("Zm9v!mFy", out));
    CHECK(!base64Decode("Z===", out));
    CHECK(!base64Decode("Zg==Zg==", out));
}

void testSecret()
{
    const std::string password = "口令 pass:word=1";
    const std::string sealed = protectSecret(password);
    CHECK(!sealed.empty());
    // The password must appear neither in the stored text nor in its decoded bytes.
    CHECK(sealed.find("pass") == std::string::npos);
    std::string raw;
    CHECK(base64Decode(sealed, raw));
    CHECK(raw.find("pass:word") == std::string::npos);
    CHECK_EQ(unprotectSecret(sealed), password);
    CHECK(protectSecret(password) != std::string()); // sealing again works too
    // Empty text seals to empty, and empty opens to empty.
    CHECK_EQ(protectSecret(""), std::string());
    CHECK_EQ(unprotectSecret(""), std::string());
    CHECK_EQ(unprotectSecret("not base64!"), std::string());
    CHECK_EQ(unprotectSecret(base64Encode("random bytes, not a sealed blob")), std::string());
    // Altered or cut short: empty, never a wrong text.
    std::string altered = raw;
    // One bit flipped five bytes from the end, then eight bytes cut off; each must open to empty.
    altered[altered.size() - 5] = char(altered[altered.size() - 5] ^ 0x40);
    CHECK_EQ(unprotectSecret(base64Encode(altered)), std::string());
    CHECK_EQ(unprotectSecret(base64Encode(raw.substr(0, raw.size() - 8))), std::string());
}

void testSecretOfAnotherKey()
{
    const std::string sealed = protectSecret("口令");
    CHECK_EQ(unprotectSecret(sealed), std::string("口令"));
    // Another user's value (here another key of ours) opens nothing, and opening creates none.
    setSecretRegistryKeyForTesting("Software\\vq\\TestOther");
    CHECK_EQ(secretRegistryKey(), std::string("Software\\vq\\TestOther"));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\vq\\TestOther");
    CHECK_EQ(unprotectSecret(sealed), std::string());
    HKEY key = nullptr;
    // A failed open must not leave the key behind.
    CHECK(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\vq\\TestOther", 0, KEY_READ, &key) != ERROR_SUCCESS);
    // Sealing creates what it needs under the new key, and the value opens there.
    const std::string sealedThere = protectSecret("口令");
    CHECK(!sealedThere.empty());
    CHECK_EQ(unprotectSecret(sealedThere), std::string("口令"));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\vq\\TestOther");
    // An empty name goes back to the default key. The value sealed under the other key then fails,
    // while the first one still opens.
    setSecretRegistryKeyForTesting("");
    CHECK_EQ(unprotectSecret(sealedThere), std::string());
    CHECK_EQ(unprotectSecret(sealed), std::string("口令"));
}

void testFolders()
{
    // Each folder must be non-empty and name an existing directory.
    for (const std::string &folder : {documentsFolder(), desktopFolder()}) {
        CHECK(!folder.empty());
        const DWORD attributes = GetFileAttributesW(widen(folder).c_str());
        CHECK(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    }
    CHECK(documentsFolder() != desktopFolder());
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Unbuffered, so the output keeps its order even if a test crashes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 4 && std::wstring(argv[1]) == L"seal") {
        // Written in binary mode, so no line ends are added to the sealed text.
        std::ofstream(argv[2], std::ios::binary) << protectSecret(narrow(argv[3], wcslen(argv[3])));
        return 0;
    }
    if (argc == 3 && std::wstring(argv[1]) == L"open") {
        std::ifstream in(argv[2], std::ios::binary);
        // Reads the whole file as it is; `unprotectSecret` gives empty text if the file is missing
        // or altered.
        std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("opened:%s\n", unprotectSecret(stored).c_str());
        return 0;
    }

    // Tests that need no other process run first; the host-based tests come last.
    run("text", testText);
    run("base64", testBase64);
    run("recordLayout", testRecordLayout);
    run("secret", testSecret);
    run("secretOfAnotherKey", testSecretOfAnotherKey);
    run("knownFolders", testFolders);
    run("notFound", testNotFound);
    run("classRule", testClassRule);
    for (const Variant &v : variants())
        run(v.name, [&] { testVariant(v); });
    std::printf("%d failure(s)\n", g_failures);
    return g_failures;
}
