#pragma once

#include <QString>
#include <QStringList>

namespace vq::modemsim {

// Lays out a modem-pool program folder in `folder`: "Data/" with the program's Access files
// (device table, SMS table, the empty third database, and the later states of the SMS table
// as "SMS.next.mdb" and "SMS.burst.mdb"), and a copy of `executable` under each of `names`
// ("新酷卡.exe", "酷网通.exe", "模拟上线.exe", ...). Existing files are replaced.
bool layOutProgramFolder(
    const QString &folder, const QString &executable, const QStringList &names, QString *error = nullptr);

// The file names of the Access files it writes into Data/.
QStringList programDataFiles();

} // namespace vq::modemsim
