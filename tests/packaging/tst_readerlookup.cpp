/*
 * Tests how locateAccessReader picks a reader path from a program folder and an
 * AccessReaderLayout. lookup builds small trees of executable files inside a fresh temporary
 * folder for each row, fills a layout with the relative installed path and the build-tree paths,
 * and compares the returned path with the expected one. The rows fix this order: a reader beside
 * the program wins; then comes the installed relative path; the build reader is returned only for
 * programs inside the recorded build tree, or when no build tree or no program folder is given. In
 * every other case the installed path comes back even when no file is there. The last two slots
 * cover a reader file without execute permission and the layout compiled into this build.
 */
#include "merchant/access/AccessReaderProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vq;

namespace {

// Writes a file that holds only a shebang line and gives the owner read, write and execute
// permission. A failing QVERIFY here only returns from this helper; the failure is recorded, but
// the calling slot keeps running.
void makeProgram(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

class ReaderLookupTest : public QObject
{
    Q_OBJECT

private slots:
    // Folders below a scratch root: "build" is the build tree (its reader in
    // build/tools/mdb-reader), "usr" an installed tree.
    void lookup_data()
    {
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("buildTreeKnown");
        QTest::addColumn<QString>("expected");

        // Every row except "beside the program first" also has the build reader present, so those
        // rows show whether it was passed over.
        const QStringList all{QStringLiteral("build/tools/mdb-reader/vq-mdb-reader")};
        // From usr/bin, ../libexec/vq/vq-mdb-reader resolves to usr/libexec/vq/vq-mdb-reader.
        QTest::newRow("installed layout")
            << QStringLiteral("usr/bin") << QStringList{QStringLiteral("usr/libexec/vq/vq-mdb-reader")} + all
            << true << QStringLiteral("usr/libexec/vq/vq-mdb-reader");
        // Both candidates exist here, and the one beside the program is expected.
        QTest::newRow("beside the program first") << QStringLiteral("usr/bin")
                                                  << QStringList{QStringLiteral("usr/bin/vq-mdb-reader"),
                                                         QStringLiteral("usr/libexec/vq/vq-mdb-reader")}
                                                  << true << QStringLiteral("usr/bin/vq-mdb-reader");
        QTest::newRow("build tree") << QStringLiteral("build/src") << all << true
                                    << QStringLiteral("build/tools/mdb-reader/vq-mdb-reader");
        QTest::newRow("build tree, deeper") << QStringLiteral("build/tests/merchant") << all << true
                                            << QStringLiteral("build/tools/mdb-reader/vq-mdb-reader");
        // An installed program whose reader is missing must not run one from a build folder.
        QTest::newRow("installed, reader missing")
            << QStringLiteral("usr/bin") << all << true << QStringLiteral("usr/libexec/vq/vq-mdb-reader");
        // build2 begins with the same letters as build but is not inside the build tree, so the
        // installed path under build2 is expected, not the build reader.
        QTest::newRow("a folder named like the build tree") << QStringLiteral(
            "build2/bin") << all << true << QStringLiteral("build2/libexec/vq/vq-mdb-reader");
        // With no build tree recorded, the build reader is returned even for a program in usr/bin.
        QTest::newRow("build tree not recorded") << QStringLiteral("usr/bin") << all << false
                                                 << QStringLiteral("build/tools/mdb-reader/vq-mdb-reader");
        // An empty appDir is passed on as a null QString, not as a path inside the temporary
        // folder.
        QTest::newRow("no program folder")
            << QString() << all << true << QStringLiteral("build/tools/mdb-reader/vq-mdb-reader");
    }

    void lookup()
    {
        QFETCH(QString, appDir);
        QFETCH(QStringList, present);
        QFETCH(bool, buildTreeKnown);
        QFETCH(QString, expected);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir dir(root.path());
        for (const QString &file : present)
            makeProgram(dir.filePath(file));
        // Every program folder is created even when no file is placed in it, so each row's appDir
        // exists.
        for (const QString &folder : {QStringLiteral("usr/bin"), QStringLiteral("build/src"),
                 QStringLiteral("build/tests/merchant"), QStringLiteral("build2/bin")})
            QVERIFY(dir.mkpath(folder));

        AccessReaderLayout layout;
        // The installed path is relative to the program folder.
        layout.installed = QStringLiteral("../libexec/vq/vq-mdb-reader");
        // Leaving buildTree empty stands for the "not recorded" case.
        if (buildTreeKnown)
            layout.buildTree = dir.filePath(QStringLiteral("build"));
        layout.buildReader = dir.filePath(QStringLiteral("build/tools/mdb-reader/vq-mdb-reader"));

        const QString found = locateAccessReader(appDir.isEmpty() ? QString() : dir.filePath(appDir), layout);
        QCOMPARE(found, dir.filePath(expected));
    }

    // A reader that is there but cannot be run is passed over.
    void notExecutableIsSkipped()
    {
        QTemporaryDir root;
        const QDir dir(root.path());
        makeProgram(dir.filePath(QStringLiteral("usr/libexec/vq/vq-mdb-reader")));
        QVERIFY(dir.mkpath(QStringLiteral("usr/bin")));
        // An empty file created beside the program without execute permission; the installed
        // reader must be chosen over it.
        QFile plain(dir.filePath(QStringLiteral("usr/bin/vq-mdb-reader")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        AccessReaderLayout layout;
        layout.installed = QStringLiteral("../libexec/vq/vq-mdb-reader");
        QCOMPARE(locateAccessReader(dir.filePath(QStringLiteral("usr/bin")), layout),
            dir.filePath(QStringLiteral("usr/libexec/vq/vq-mdb-reader")));
    }

    // This build's own programs find the reader it built.
    void buildLayout()
    {
        // The layout compiled into this build, which the test program itself runs under.
        const AccessReaderLayout layout = accessReaderLayout();
        QVERIFY(QDir::isRelativePath(layout.installed));
        QVERIFY(layout.installed.endsWith(QLatin1String("/vq-mdb-reader")));
        QVERIFY(!layout.buildTree.isEmpty());
        // Called without a layout, locateAccessReader must give an executable file, and that file
        // must be exactly the build reader.
        QVERIFY(QFileInfo(locateAccessReader(QCoreApplication::applicationDirPath())).isExecutable());
        QCOMPARE(locateAccessReader(QCoreApplication::applicationDirPath()), layout.buildReader);
    }
};

QTEST_GUILESS_MAIN(ReaderLookupTest)
#include "tst_readerlookup.moc"
