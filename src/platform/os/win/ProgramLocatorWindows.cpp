// The program locator of a Windows build: the Qt face of WinProgramLocator.
#include "platform/os/ProgramLocator.h"
#include "platform/os/win/WinProgramLocator.h"

namespace vq {

namespace {

class WindowsProgramLocator final : public ProgramLocator
{
public:
    // Only the current user's processes appear, in snapshot order, because win::processes already
    // drops the rest. exeName is the file name alone, not the path.
    QList<Process> processes() const override
    {
        QList<Process> list;
        for (const win::ProcessEntry &entry : win::processes()) {
            Process p;
            p.pid = qint64(entry.pid);
            p.exeName = QString::fromStdString(entry.exeName);
            list.append(p);
        }
        return list;
    }

    QString imagePath(qint64 pid) const override
    {
        // win::imagePath takes a 32-bit id, so non-positive or wider ids give the empty text
        // without asking the system.
        if (pid <= 0 || pid > qint64(UINT32_MAX))
            return {};
        return QString::fromStdString(win::imagePath(std::uint32_t(pid)));
    }

    std::optional<quintptr> mainWindow(const QString &exeName) const override
    {
        const std::uintptr_t window = win::mainWindow(exeName.toStdString());
        // A zero handle means that process has no visible top-level window, or that no process has
        // this name.
        if (!window)
            return std::nullopt;
        return quintptr(window);
    }
};

} // namespace

std::unique_ptr<ProgramLocator> ProgramLocator::createForThisSystem()
{
    return std::make_unique<WindowsProgramLocator>();
}

} // namespace vq
