#include "ui/Version.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream(stdout) << vq::versionLine() << Qt::endl;
    return 0;
}
