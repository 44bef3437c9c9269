// Linux: processes from /proc. A Windows program under a compatibility layer (wine and the
// like) shows its Windows path in its command line: either as argv[0] (wine rewrites it) or
// as an argument of the loader. Its image path is translated into the layer's drive folders.
#include "platform/os/ProgramLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace vq {

namespace {

QByteArray readProcFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/").arg(pid) + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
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

QString nativeExecutable(qint64 pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

QString environmentValue(qint64 pid, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &entry : nulSeparated(readProcFile(pid, "environ")))
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    return {};
}

// "C:\dir\x.exe" inside the process's compatibility prefix: <prefix>/dosdevices/c:/dir/x.exe.
QString hostPathOfWindowsPath(qint64 pid, const QString &windowsPath)
{
    if (!isWindowsPath(windowsPath) || windowsPath.startsWith(QLatin1String("\\\\"))) {
        // A relative path is relative to the process's working folder.
        const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
        const QString relative = QString(windowsPath).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QFileInfo info(QDir(cwd), relative);
        return !cwd.isEmpty() && info.exists() ? info.absoluteFilePath() : QString();
    }
    QString prefix = environmentValue(pid, QStringLiteral("WINEPREFIX"));
    if (prefix.isEmpty()) {
        const QString home = environmentValue(pid, QStringLiteral("HOME"));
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
    QList<Process> processes() const override
    {
        QList<qint64> pids;
        const QStringList entries
            = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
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
            Process p;
            p.pid = pid;
            const QStringList argv = nulSeparated(readProcFile(pid, "cmdline"));
            const QString windowsProgram = windowsProgramOf(argv);
            if (!windowsProgram.isEmpty()) {
                p.kind = Kind::WindowsCompat;
                p.exeName = windowsFileName(windowsProgram);
            } else if (const QString exe = nativeExecutable(pid); !exe.isEmpty()) {
                p.exeName = QFileInfo(exe).fileName();
            } else if (!argv.isEmpty()) {
                // Another user's process: its executable link is closed to us, argv[0] is not.
                p.exeName = argv.first().section(QLatin1Char('/'), -1);
            } else {
                // Kernel threads have neither; "comm" holds their (cut) name.
                p.exeName = QString::fromLocal8Bit(readProcFile(pid, "comm")).trimmed();
            }
            if (!p.exeName.isEmpty())
                list.append(p);
        }
        return list;
    }

    QString imagePath(qint64 pid) const override
    {
        if (pid <= 0)
            return {};
        const QStringList argv = nulSeparated(readProcFile(pid, "cmdline"));
        const QString windowsProgram = windowsProgramOf(argv);
        if (!windowsProgram.isEmpty()) {
            const QString host = hostPathOfWindowsPath(pid, windowsProgram);
            return host.isEmpty() ? windowsProgram : host;
        }
        if (const QString exe = nativeExecutable(pid); !exe.isEmpty())
            return exe;
        if (argv.isEmpty())
            return {};
        const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
        const QFileInfo info(QDir(cwd), argv.first());
        return info.exists() ? info.absoluteFilePath() : QString();
    }

    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }
};

} // namespace

std::unique_ptr<ProgramLocator> ProgramLocator::createForThisSystem()
{
    return std::make_unique<LinuxProgramLocator>();
}

} // namespace vq
