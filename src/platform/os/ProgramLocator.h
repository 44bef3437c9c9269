#pragma once

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace vq {

// Finds running programs by the file name of their executable (letter case ignored), where
// they live and how they run. One implementation per operating system behind this interface;
// tests substitute their own.
class ProgramLocator
{
public:
    enum class Kind {
        Native, // an executable of this system
        WindowsCompat, // a Windows program under a compatibility layer (its command line carries a Windows
                       // path)
    };

    struct Process
    {
        qint64 pid = 0;
        QString exeName; // file name of the executable, e.g. "新酷卡.exe"
        Kind kind = Kind::Native;
    };

    virtual ~ProgramLocator() = default;

    // The running processes of this user whose executable is known (a Windows program's from
    // its command line), in the order the system lists them. Other users' processes never
    // count: anyone can start a program under any name.
    virtual QList<Process> processes() const = 0;

    // Full path of the process's executable as a file of this machine (a Windows program's
    // path is translated into its compatibility layer's folders when that is possible); the
    // empty text when it cannot be found out or the process is not this user's.
    virtual QString imagePath(qint64 pid) const = 0;

    // The first visible top-level window of the process of that name, or nothing (always
    // nothing where the system has no such notion for other processes' windows).
    virtual std::optional<quintptr> mainWindow(const QString &exeName) const = 0;

    // The id of the first process whose executable is called exeName (letter case ignored), or 0.
    qint64 findProcess(const QString &exeName) const
    {
        for (const Process &p : processes())
            if (p.exeName.compare(exeName, Qt::CaseInsensitive) == 0)
                return p.pid;
        return 0;
    }

    // The file names of all processes, in the order the system lists them.
    QStringList processNames() const
    {
        QStringList names;
        for (const Process &p : processes())
            names.append(p.exeName);
        return names;
    }

    // The text of `path` before the first separator + exeName (letter case kept), or the empty
    // text. Both separators count, so Windows and host paths work alike.
    static QString folderOf(const QString &path, const QString &exeName)
    {
        for (const QChar separator : {QLatin1Char('\\'), QLatin1Char('/')}) {
            const qsizetype at = path.indexOf(QString(separator) + exeName);
            if (at >= 0)
                return path.left(at);
        }
        return {};
    }

    // The locator of the system the program runs on.
    static std::unique_ptr<ProgramLocator> createForThisSystem();
};

} // namespace vq
