/*
 * Reads and writes single key=value entries of an INI-style text file, parsing the whole file
 * again on each call. The bytes are decoded (UTF-8 with its BOM stripped, GBK otherwise) and split
 * into lines, and locate finds the first section of the given name and the key inside it. A write
 * edits that line list in place, so other lines, their order and the file's line-end style
 * survive, then saves it through QSaveFile with owner-only permissions. The account password entry
 * is sealed with protectSecret on write and opened with unprotectSecret on read.
 */
#include "platform/SettingsFile.h"

#include "platform/Codecs.h"
#include "platform/SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <optional>
#include <utility>

namespace vq {

namespace {

// Read-modify-write of the file must not interleave between threads of this process.
QMutex writeMutex;

// Names match ignoring surrounding spaces and case, so " Main " equals "main" for both sections
// and keys.
bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool isProtected(const QString &section, const QString &key)
{
    return sameName(section, settings::accountSection) && sameName(key, settings::loginPasswordKey);
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool isComment(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

bool validSection(const QString &section)
{
    const QString name = section.trimmed();
    return !name.isEmpty() && !name.contains(QLatin1Char(']')) && !hasLineBreak(name);
}

// Rejects keys that could not be read back as the same key line: one containing "=" would split
// early, one starting with "[" would open a section, and one starting with ";" or "#" would be a
// comment.
bool validKey(const QString &key)
{
    const QString name = key.trimmed();
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) && !hasLineBreak(name)
        && !name.startsWith(QLatin1Char('[')) && !isComment(name);
}

// GBK is tried only when the bytes are not valid UTF-8, so a pure ASCII file always decodes as
// UTF-8.
QString decodeFile(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return fromGbk(bytes);
    return text;
}

// The file's lines without their line ends.
QStringList splitLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Text ending in a newline leaves an empty last piece; dropping it keeps each write from
    // adding a blank line. Empty text splits into one empty piece, which is removed, leaving no
    // lines.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// The section a "[name]" line opens; nothing for other lines.
std::optional<QString> sectionOf(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    // A line with no "]" still opens a section named by the rest of the line: "[main" opens
    // section "main".
    return (close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1)).trimmed();
}

struct KeyLine
{
    QString key;
    QString value;
};

std::optional<KeyLine> keyLineOf(const QString &line)
{
    const QString trimmed = line.trimmed();
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    // equals <= 0 rejects lines without "=" and lines starting with it, which have no key. Comment
    // lines are skipped even when they contain "=".
    if (equals <= 0 || isComment(trimmed))
        return std::nullopt;
    return KeyLine{trimmed.left(equals).trimmed(), trimmed.mid(equals + 1)};
}

struct Location
{
    qsizetype section = -1; // line of "[section]"
    qsizetype key = -1; // line of "key=..."
    qsizetype insertAt = -1; // after the section's last non-blank line
};

Location locate(const QStringList &lines, const QString &section, const QString &key)
{
    Location at;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i])) {
            if (at.section >= 0)
                break; // only the first section of a name counts
            if (sameName(*name, section)) {
                at.section = i;
                at.insertAt = i + 1;
            }
            continue;
        }
        // Blank lines neither move insertAt nor hold keys, so a new key lands after the section's
        // last non-blank line, not after the blank lines before the next section.
        if (at.section < 0 || lines[i].trimmed().isEmpty())
            continue;
        at.insertAt = i + 1;
        const auto entry = keyLineOf(lines[i]);
        if (entry && sameName(entry->key, key)) {
            at.key = i;
            break;
        }
    }
    return at;
}

QString decodeValue(const QString &raw)
{
    const QString value = raw.trimmed();
    // Only one surrounding pair of quotes is removed: "\"a\"" reads as a, while a lone quote
    // character stays as it is.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

QString encodeValue(QString value)
{
    // Line breaks become spaces so the value stays on its own line. "\r\n" is replaced first so
    // that it turns into one space, not two.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const bool quoted
        = value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
    // Quotes a value whose edge spaces or surrounding quotes decodeValue would otherwise strip: "
    // x" is stored as "\" x\"" and reads back as " x".
    if (quoted || value != value.trimmed())
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

} // namespace

SettingsFile::SettingsFile(QString path)
    : m_path(std::move(path))
{ }

QString SettingsFile::defaultPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder + QStringLiteral("/vq.ini");
}

QString SettingsFile::read(const QString &section, const QString &key) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = splitLines(decodeFile(file.readAll()));
    const Location at = locate(lines, section, key);
    if (at.key < 0)
        return {};
    const QString value = decodeValue(keyLineOf(lines[at.key])->value);
    // The protected entry is stored sealed, so reading it goes through unprotectSecret, which
    // gives empty text when the seal cannot be opened.
    return isProtected(section, key) ? unprotectSecret(value) : value;
}

void SettingsFile::write(const QString &section, const QString &key, const QString &value)
{
    if (!validSection(section) || !validKey(key))
        return;
    // When the secret cannot be sealed the value is emptied, never stored as typed.
    const QString stored = isProtected(section, key) ? protectSecret(value) : value;
    const QString line = key.trimmed() + QLatin1Char('=') + encodeValue(stored);

    QMutexLocker lock(&writeMutex);
    QString text;
    QFile existing(m_path);
    if (existing.exists()) {
        // Rewriting a file we cannot read would wipe it.
        if (!existing.open(QIODevice::ReadOnly))
            return;
        text = decodeFile(existing.readAll());
        existing.close();
    }
    // A file that already uses CRLF keeps CRLF for every line; a new file or an LF file uses LF.
    const QString eol = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QStringList lines = splitLines(text);
    const Location at = locate(lines, section, key);
    if (at.key >= 0) {
        lines[at.key] = line;
    } else if (at.section >= 0) {
        // The new key goes directly after the section's last non-blank line, ahead of any blank
        // lines that separate it from the next section.
        lines.insert(at.insertAt, line);
    } else {
        // A blank line separates a newly appended section from the previous content, unless the
        // file is empty or already ends blank.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
        lines.append(line);
    }

    // The folder must exist before QSaveFile can create its temporary file or the target file.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    // A folder we may not create files in, holding a file we may write: write in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // The file holds the account and its sealed password: owner only, whatever the umask
    // and whatever an older copy allowed, and before a byte of it is written.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return;
    }
    file.write((lines.join(eol) + eol).toUtf8());
    // commit replaces the file only when every write succeeded; otherwise the previous file stays
    // as it was.
    file.commit();
}

} // namespace vq
