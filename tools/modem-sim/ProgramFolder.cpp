/*
 * Builds a program folder by copying the Access files from the resources into Data/, and the given
 * executable under each requested name, replacing whatever was there. layOutProgramFolder stops at
 * the first failure and reports it through error, leaving the files already written in place.
 */
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vq::modemsim {

QStringList programDataFiles()
{
    // The files are copied in this order, and each name is looked up under :/modem-sim/Data/ in
    // the resources.
    return {QStringLiteral("OtInfo.mdb"), QStringLiteral("SMS.mdb"), QStringLiteral("SUCCESS.mdb"),
        QStringLiteral("SMS.next.mdb"), QStringLiteral("SMS.burst.mdb")};
}

namespace {

bool replaceFile(const QString &from, const QString &to, QString *error)
{
    // QFile::copy does not overwrite an existing file, so the target is removed first; if the
    // remove fails, the copy fails.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(to);
        return false;
    }
    // Copies of resources come out read-only; the programs write their databases.
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    return true;
}

} // namespace

bool layOutProgramFolder(
    const QString &folder, const QString &executable, const QStringList &names, QString *error)
{
    const QDir dir(folder);
    // mkpath also succeeds when Data already exists, and it creates folder itself if needed.
    if (!dir.mkpath(QStringLiteral("Data"))) {
        if (error)
            *error = QStringLiteral("cannot create %1/Data").arg(folder);
        return false;
    }
    for (const QString &file : programDataFiles()) {
        if (!replaceFile(QStringLiteral(":/modem-sim/Data/") + file,
                dir.filePath(QStringLiteral("Data/") + file), error))
            return false;
    }
    for (const QString &name : names) {
        // A name must be a bare file name so the copy lands directly in folder; an empty name is
        // refused too.
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.isEmpty()) {
            if (error)
                *error = QStringLiteral("not a file name: %1").arg(name);
            return false;
        }
        const QString target = dir.filePath(name);
        if (!replaceFile(executable, target, error))
            return false;
        // Takes the executable's permissions plus owner execute and write, so the copy can be
        // started and replaced by a later layout.
        QFile::setPermissions(
            target, QFile::permissions(executable) | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    }
    return true;
}

} // namespace vq::modemsim
