#pragma once

#include <string>

// The remembered password on Windows: the per-user data protection API. Another user (or
// another machine) opens nothing; nothing is stored in clear. Text is UTF-8.
namespace vq::win {

// Base64 of the protected blob; the empty text for an empty plain text or on any failure
// (never the plain text).
std::string protectSecret(const std::string &plain);

// The plain text, or the empty text when stored is empty, not Base64, altered or protected by
// another user.
std::string unprotectSecret(const std::string &stored);

// The user's registry key (below HKEY_CURRENT_USER) that holds the value mixed into every
// sealing; empty: back to the default. For tests; affects the whole process.
void setSecretRegistryKeyForTesting(const std::string &subKey);
std::string secretRegistryKey();

std::string base64Encode(const std::string &bytes);
// Empty on any character outside the alphabet or a wrong length.
bool base64Decode(const std::string &text, std::string &bytes);

} // namespace vq::win
