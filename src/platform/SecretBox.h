#pragma once

#include <QString>

// Protection of a secret kept in a per-user file (the remembered login password), standing
// in for the operating system's per-user data protection: libsodium secretbox
// (XSalsa20-Poly1305) under a 32-byte key that lives in a per-user key file of mode 0600.
//
// The key file is <GenericDataLocation>/vq/secret.key (normally ~/.local/share/vq/secret.key;
// under QStandardPaths::setTestModeEnabled it moves to the test location). It is created on
// the first protectSecret, complete or not at all, and never replaced: another user, another
// machine or a lost key file reads every protected value as empty.
namespace vq {

// Base64 of nonce + sealed text. Empty plain, or no usable key file: the empty text (never
// the plain text).
QString protectSecret(const QString &plain);

// The plain text, or the empty text when stored is empty, not Base64, truncated, altered or
// sealed under another key. Never creates a key file.
QString unprotectSecret(const QString &stored);

// Uses path as the key file instead of the per-user default (empty: back to the default).
// For tests; affects the whole process.
void setSecretKeyPathForTesting(const QString &path);

// The key file in use.
QString secretKeyPath();

} // namespace vq
