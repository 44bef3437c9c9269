/*
 * Seals and opens the remembered secret with the per-user data protection API, mixing in a 32-byte
 * random value kept under the user's registry key. protectSecret creates that value on first use,
 * seals, and returns the blob as base64 text. unprotectSecret decodes the text, reads the value
 * without creating it, and opens the blob. The key name and the value are always reached under one
 * mutex. Failure gives the empty text rather than an error, and copies that held the secret or the
 * mixed value are zeroed before their memory is released.
 */
#include "WinSecret.h"

#include "WinText.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

#include <mutex>

namespace vq::win {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Wipes a text that held the secret before its memory is given back.
void wipe(std::string &text)
{
    // SecureZeroMemory is used because an ordinary fill just before the memory is freed may be
    // left out by the compiler.
    if (!text.empty())
        SecureZeroMemory(text.data(), text.size());
    text.clear();
}

const wchar_t kDefaultKey[] = L"Software\\vq\\Secret";
const wchar_t kValue[] = L"Entropy";
constexpr DWORD kEntropyBytes = 32;
std::mutex g_entropyLock;
// Empty selects the default key, and setting an empty text brings the default back.
std::wstring g_keyOverride; // under g_entropyLock

std::wstring keyName()
{
    return g_keyOverride.empty() ? std::wstring(kDefaultKey) : g_keyOverride;
}

std::string readEntropy()
{
    std::string entropy(kEntropyBytes, '\0');
    DWORD size = kEntropyBytes;
    DWORD type = 0;
    // Only a binary value of exactly 32 bytes counts. Any other type or size reads as missing, and
    // a sealing then writes a fresh value over it.
    if (RegGetValueW(
            HKEY_CURRENT_USER, keyName().c_str(), kValue, RRF_RT_REG_BINARY, &type, entropy.data(), &size)
            != ERROR_SUCCESS
        || size != kEntropyBytes)
        return {};
    return entropy;
}

// The user's own random value mixed into every sealing, kept in the user's registry; made on
// the first sealing and never replaced. The data protection API alone already binds a blob to
// its user on Windows; this also holds where that binding is weak (a compatibility layer whose
// users share one key), so that another user's blob still opens to nothing.
std::string entropy(bool create)
{
    std::lock_guard lock(g_entropyLock);
    std::string value = readEntropy();
    // Opening passes create = false, so it never makes a new value; without the stored value, no
    // blob opens.
    if (!value.empty() || !create)
        return value;
    std::string fresh(kEntropyBytes, '\0');
    if (!BCRYPT_SUCCESS(BCryptGenRandom(
            nullptr, reinterpret_cast<PUCHAR>(fresh.data()), kEntropyBytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    HKEY key = nullptr;
    if (RegCreateKeyExW(
            HKEY_CURRENT_USER, keyName().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return {};
    const LONG written = RegSetValueExW(
        key, kValue, 0, REG_BINARY, reinterpret_cast<const BYTE *>(fresh.data()), kEntropyBytes);
    RegCloseKey(key);
    SecureZeroMemory(fresh.data(), fresh.size());
    // What is stored counts, even if another process wrote it first.
    return written == ERROR_SUCCESS ? readEntropy() : std::string();
}

} // namespace

void setSecretRegistryKeyForTesting(const std::string &subKey)
{
    std::lock_guard lock(g_entropyLock);
    g_keyOverride = widen(subKey);
}

std::string secretRegistryKey()
{
    std::lock_guard lock(g_entropyLock);
    return narrow(keyName());
}

std::string base64Encode(const std::string &bytes)
{
    std::string out;
    // Every started group of three bytes gives four characters. For example, 4 bytes give (4 + 2)
    // / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1)
            v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2)
            v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        // Example: one remaining byte 0x4D gives v = 0x4D0000. That yields two characters from v,
        // followed by "==".
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

bool base64Decode(const std::string &text, std::string &bytes)
{
    bytes.clear();
    // Only padded text whose length is a multiple of 4 is accepted. Whitespace and unpadded forms
    // fail.
    if (text.size() % 4 != 0)
        return false;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' is allowed only in the last group, at positions 2 and 3. After a '=', any other
            // character fails through pad > 0. Example: "TQ==" decodes, but "TQ=A" fails.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0 || (v[k] = value(c)) < 0) {
                bytes.clear();
                return false;
            }
        }
        const std::uint32_t all = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12
            | std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
        bytes += char((all >> 16) & 0xff);
        // One pad character leaves two bytes and two leave one, so "TQ==" gives a single byte.
        if (pad < 2)
            bytes += char((all >> 8) & 0xff);
        if (pad < 1)
            bytes += char(all & 0xff);
    }
    return true;
}

std::string protectSecret(const std::string &plain)
{
    if (plain.empty())
        return {};
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.data()))};
    std::string mix = entropy(true);
    if (mix.empty())
        return {};
    DATA_BLOB extra{DWORD(mix.size()), reinterpret_cast<BYTE *>(mix.data())};
    DATA_BLOB out{};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt. The mixed value
    // must be given again, unchanged, when opening.
    const BOOL sealedOk
        = CryptProtectData(&in, L"vq", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    wipe(mix);
    if (!sealedOk)
        return {};
    // The blob is copied out of the system-allocated buffer, which LocalFree releases right after.
    std::string sealed(reinterpret_cast<const char *>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return base64Encode(sealed);
}

std::string unprotectSecret(const std::string &stored)
{
    std::string sealed;
    // Bad base64 and an empty blob give the empty text, and so does a blob sealed by another user
    // or with another mixed value, when the API refuses it.
    if (stored.empty() || !base64Decode(stored, sealed) || sealed.empty())
        return {};
    std::string mix = entropy(false);
    if (mix.empty())
        return {};
    DATA_BLOB in{DWORD(sealed.size()), reinterpret_cast<BYTE *>(sealed.data())};
    DATA_BLOB extra{DWORD(mix.size()), reinterpret_cast<BYTE *>(mix.data())};
    DATA_BLOB out{};
    const BOOL openedOk
        = CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    wipe(mix);
    if (!openedOk)
        return {};
    std::string plain(reinterpret_cast<const char *>(out.pbData), out.cbData);
    // The system's output buffer held the plain text, so it is zeroed before LocalFree gives it
    // back.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    std::string result = plain;
    wipe(plain);
    return result;
}

} // namespace vq::win
