#pragma once

#include <QString>

namespace vq {

// Sections and keys of vq.ini.
namespace settings {
inline const QString accountSection = QStringLiteral("账号");
inline const QString loginAccountKey = QStringLiteral("登录账号");
inline const QString loginPasswordKey = QStringLiteral("登录密码"); // kept protected, see SecretBox
inline const QString loginConfigSection = QStringLiteral("登录配置");
inline const QString smsUploadModeKey = QStringLiteral("短信上传方式");
inline const QString forwardSection = QStringLiteral("转发");
inline const QString forwardTemplateKey = QStringLiteral("转发模板");
} // namespace settings

// The per-user INI file: "[section]" lines and "key=value" lines, UTF-8, names kept as they
// are (Chinese included). Every call opens the file by path; nothing is cached, so several
// windows and processes see each other's writes at once.
//
// Reading: names match without regard to case and surrounding blanks; the first section
// and key of a name count; the value is trimmed and one pair of enclosing double quotes is
// dropped. Lines starting with ";" or "#" are comments. A file that is not valid UTF-8 is
// read as GBK (as the Windows client wrote it).
//
// Writing rewrites the file atomically (QSaveFile) and keeps every other line, comments
// included. Values are single-line: each line break (CR, LF or CRLF) in a value becomes one
// space, so a value cannot add keys or sections. A value with surrounding blanks, or
// enclosed in double quotes, is written in double quotes so that it reads back unchanged.
// A section or key name that could not be read back (empty, a line break, "]" in a section,
// "=" in a key) is not written. A missing folder is created. The file is readable and
// writable by its owner only (0600), whatever the umask.
//
// Failures are silent: a missing file or key reads as empty, a write that cannot be done
// is lost.
//
// accountSection/loginPasswordKey is stored protected (protectSecret): write seals the
// value, read unseals it, and a value that cannot be unsealed reads as empty.
class SettingsFile final
{
public:
    explicit SettingsFile(QString path);

    // The user's Documents folder + "/vq.ini" (the home folder when the system names no
    // Documents folder). The folder is created by the first write when it is missing.
    static QString defaultPath();

    QString path() const { return m_path; }

    QString read(const QString &section, const QString &key) const;
    void write(const QString &section, const QString &key, const QString &value);

private:
    QString m_path;
};

} // namespace vq
