// Linux: processes from /proc. A Windows program under a compatibility layer (wine and the
// like) shows its Windows path in its command line: either as argv[0] (wine rewrites it) or
// as an argument of the loader. Its image path is translated into the layer's drive folders.
//
// Only processes of this user count. Anyone on the machine can start a process under any
// name, and its command line is readable by everybody; taking such a process for a modem-pool
// program would let another user choose the folder whose numbers and SMS we upload.
#include "platform/os/ProgramLocatorLinux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <unistd.h>

namespace vq {

namespace {

// A process file of one process under the proc root ("/proc" on a real system).
class ProcFiles
{
public:
    ProcFiles(const QString &root, qint64 pid)
        : m_dir(root + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/'))
    { }
    QByteArray read(const char *name) const
    {
        QFile file(m_dir + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    QString linkTarget(const char *name) const { return QFile::symLinkTarget(m_dir + QLatin1String(name)); }

private:
    QString m_dir;
};

// True when the real and the effective user of the process are `uid` (the "Uid:" line of
// its status file: real, effective, saved, file system).
bool ownedBy(const ProcFiles &proc, uint uid)
{
    for (const QByteArray &line : proc.read("status").split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        if (ids.size() < 2)
            return false;
        bool realOk = false;
        bool effectiveOk = false;
        const uint real = ids.at(0).toUInt(&realOk);
        const uint effective = ids.at(1).toUInt(&effectiveOk);
        return realOk && effectiveOk && real == uid && effective == uid;
    }
    return false;
}

QStringList nulSeparated(const QByteArray &bytes)
{
    QStringList items;
    for (const QByteArray &item : bytes.split('\0'))
        if (!item.isEmpty())
            items.append(QString::fromLocal8Bit(item));
    return items;
}

// "C:\..." / "c:/..." or a UNC path "\\server\...".
bool isWindowsPath(const QString &text)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(text).hasMatch() || text.startsWith(QLatin1String("\\\\"));
}

bool isCompatLoader(const QString &argv0)
{
    static const QRegularExpression loader(QStringLiteral("^wine(64)?(-preloader)?$"));
    const QString base = argv0.section(QLatin1Char('/'), -1);
    return loader.match(base).hasMatch();
}

QString windowsFileName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// The Windows program a command line runs, or the empty text for a native one.
QString windowsProgramOf(const QStringList &argv)
{
    if (argv.isEmpty())
        return {};
    if (isWindowsPath(argv.first()))
        return argv.first();
    if (!isCompatLoader(argv.first()))
        return {};
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString &arg = argv.at(i);
        if (isWindowsPath(arg) || arg.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            return arg;
    }
    return {};
}

QString nativeExecutable(const ProcFiles &proc)
{
    QString target = proc.linkTarget("exe");
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QString environmentValue(const ProcFiles &proc, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &entry : nulSeparated(proc.read("environ")))
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return {};
}

// "C:\dir\x.exe" inside the process's compatibility prefix: <prefix>/dosdevices/c:/dir/x.exe.
QString hostPathOfWindowsPath(const ProcFiles &proc, const QString &windowsPath)
{
    if (!isWindowsPath(windowsPath) || windowsPath.startsWith(QLatin1String("\\\\"))) {
        // A relative path is relative to the process's working folder.
        const QString cwd = proc.linkTarget("cwd");
        const QString relative = QString(windowsPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QFileInfo info(QDir(cwd), relative);
        return !cwd.isEmpty() && info.exists() ? info.absoluteFilePath() : QString();
    }
    QString prefix = environmentValue(proc, QStringLiteral("WINEPREFIX"));
    if (prefix.isEmpty()) {
        const QString home = environmentValue(proc, QStringLiteral("HOME"));
        if (home.isEmpty())
            return {};
        prefix = home + QStringLiteral("/.wine");
    }
    const QString drive = windowsPath.left(2).toLower();
    const QString rest = windowsPath.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList roots{prefix + QStringLiteral("/dosdevices/") + drive};
    if (drive == QLatin1String("c:"))
        roots.append(prefix + QStringLiteral("/drive_c"));
    for (const QString &root : roots) {
        const QFileInfo info(QDir(root), rest);
        if (info.exists())
            return info.canonicalFilePath();
    }
    return {};
}

class LinuxProgramLocator final : public ProgramLocator
{
public:
    LinuxProgramLocator(QString procRoot, uint uid)
        : m_procRoot(std::move(procRoot))
        , m_uid(uid)
    { }

    QList<Process> processes() const override
    {
        QList<qint64> pids;
        const QStringList entries = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (ok)
                pids.append(pid);
        }
        std::sort(pids.begin(), pids.end());

        QList<Process> list;
        list.reserve(pids.size());
        for (const qint64 pid : pids) {
            const ProcFiles proc(m_procRoot, pid);
            if (!ownedBy(proc, m_uid))
                continue;
            Process p;
            p.pid = pid;
            const QString windowsProgram = windowsProgramOf(nulSeparated(proc.read("cmdline")));
            if (!windowsProgram.isEmpty()) {
                p.kind = Kind::WindowsCompat;
                p.exeName = windowsFileName(windowsProgram);
            } else if (const QString exe = nativeExecutable(proc); !exe.isEmpty()) {
                p.exeName = QFileInfo(exe).fileName();
            }
            // A process whose image cannot be read (it is ending, or it runs with other rights)
            // is not taken by what its command line claims.
            if (!p.exeName.isEmpty())
                list.append(p);
        }
        return list;
    }

    QString imagePath(qint64 pid) const override
    {
        if (pid <= 0)
            return {};
        const ProcFiles proc(m_procRoot, pid);
        // Asked again: the id may have been taken over by another user's process meanwhile.
        if (!ownedBy(proc, m_uid))
            return {};
        const QString windowsProgram = windowsProgramOf(nulSeparated(proc.read("cmdline")));
        if (!windowsProgram.isEmpty()) {
            const QString host = hostPathOfWindowsPath(proc, windowsProgram);
            return host.isEmpty() ? windowsProgram : host;
        }
        return nativeExecutable(proc);
    }

    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }

private:
    QString m_procRoot;
    uint m_uid;
};

} // namespace

std::unique_ptr<ProgramLocator> ProgramLocator::createForThisSystem()
{
    return makeLinuxProgramLocator(QStringLiteral("/proc"), uint(::getuid()));
}

std::unique_ptr<ProgramLocator> makeLinuxProgramLocator(const QString &procRoot, uint uid)
{
    return std::make_unique<LinuxProgramLocator>(procRoot, uid);
}

} // namespace vq
