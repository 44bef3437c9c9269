/*
 * Builds the Debian package with CPack once, unpacks it with dpkg into a scratch folder, and then
 * checks the unpacked result from outside the build tree. It checks the control fields through
 * dpkg-deb, the file layout and execute bits, icon sizes read from the PNG headers, the output of
 * the installed programs, and the desktop entry and metainfo through their validators.
 * initTestCase must run first, because it sets m_deb, m_root and m_env, which every later slot
 * reads. Each external program goes through run(), and describe() turns its Run result into the
 * failure text. The installed programs get a home folder of their own inside the scratch folder
 * and the offscreen Qt platform, so they run with no display.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// Outcome of one child process. exitCode stays -1 when the process never started or did not exit
// normally. finished is false both when the process could not start and when it ran past the
// time-out.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool finished = false;
};

// Starts the program, writes input to its stdin and then closes stdin, so a program that reads to
// end of input can finish. timeoutMs is spent once waiting for the start and once waiting for the
// exit, so the default 30000 can add up to about 60 s. When the start fails, only err is set (to
// Qt's error string) and the other fields keep their defaults.
Run run(const QString &program, const QStringList &args, const QByteArray &input = {}, int timeoutMs = 30000,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run r;
    if (!process.waitForStarted(timeoutMs)) {
        r.err = process.errorString().toUtf8();
        return r;
    }
    process.write(input);
    process.closeWriteChannel();
    // On a time-out the process is killed, and any output that had already been read is still
    // returned.
    r.finished = process.waitForFinished(timeoutMs);
    if (!r.finished)
        process.kill();
    // A crash counts as -1, so it can never pass an exitCode == 0 check.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    return r;
}

// Failure text for QVERIFY2. It keeps only the last 4000 bytes of each stream, so a long cpack log
// shows its tail, where the error usually is.
QByteArray describe(const Run &r)
{
    return "exit " + QByteArray::number(r.exitCode) + "\n--- stdout\n" + r.out.right(4000) + "\n--- stderr\n"
        + r.err.right(4000);
}

// Width and height from a PNG's header chunk.
QSize pngSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A PNG file has an 8-byte signature, then the first chunk's 4-byte length and its 4-byte type
    // at offset 12, then width at 16 and height at 20. Twenty-four bytes therefore cover all of
    // it. A short read, a wrong signature or any other first chunk gives an invalid QSize, which
    // never equals a real size.
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG") || head.mid(12, 4) != "IHDR")
        return {};
    // Reads four bytes with the most significant first. The quint8 casts keep bytes above 0x7f
    // from being sign-extended. For example, the bytes 00 00 01 00 give 256.
    const auto be32 = [&](int at) {
        return int((quint8(head[at]) << 24) | (quint8(head[at + 1]) << 16) | (quint8(head[at + 2]) << 8)
            | quint8(head[at + 3]));
    };
    return QSize(be32(16), be32(20));
}

// Runs its callback when it goes out of scope, including when a failing QVERIFY or QCOMPARE
// returns early from the test slot. Copying is deleted, so exactly one object owns the callback.
class RestoreOnExit
{
public:
    explicit RestoreOnExit(std::function<void()> restore)
        : m_restore(std::move(restore))
    { }
    ~RestoreOnExit() { m_restore(); }
    RestoreOnExit(const RestoreOnExit &) = delete;
    RestoreOnExit &operator=(const RestoreOnExit &) = delete;

private:
    std::function<void()> m_restore;
};

// Names the desktop entry, the metainfo file and the icons that the rows below look for.
const QString kAppId = QStringLiteral(VQ_PACKAGE_APP_ID);

} // namespace

// Slots run in declaration order after initTestCase. They all share one unpacked tree, and
// readerComesFromThePackage renames a file in that tree for the length of the slot.
class PackageTest : public QObject
{
    Q_OBJECT

private:
    // Holds the package output, the unpacked root and the fake home folder, and removes them when
    // the test object is destroyed.
    QTemporaryDir m_scratch;
    // Path of the single .deb that cpack produced.
    QString m_deb;
    // Root of the dpkg -x extraction; the package's paths live below it.
    QString m_root;
    // The system environment with HOME, the XDG folders and the Qt platform overridden. Only the
    // installed programs run with it, not the validators.
    QProcessEnvironment m_env;

    // Row paths such as "usr/bin/vq" have no leading slash, so joining them to m_root takes
    // exactly one separator.
    QString installed(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        // Outside the build tree: a program there must find its reader through the installed layout.
        QVERIFY(m_scratch.isValid());
        const QString out = m_scratch.filePath(QStringLiteral("package"));
        // cpack gets four minutes because it builds the whole package. -B puts its output under
        // the scratch folder.
        const Run packed = run(QStringLiteral(VQ_CPACK),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                QStringLiteral(VQ_CPACK_CONFIG), QStringLiteral("-B"), out},
            {}, 240000);
        QVERIFY2(packed.finished && packed.exitCode == 0, describe(packed).constData());
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Exactly one .deb is expected, so that the choice of m_deb is unambiguous.
        QCOMPARE(debs.size(), 1);
        m_deb = QDir(out).filePath(debs.first());
        // The staging copies are not needed any more.
        QDir(out + QStringLiteral("/_CPack_Packages")).removeRecursively();

        m_root = m_scratch.filePath(QStringLiteral("root"));
        // dpkg -x only unpacks the files. It runs no maintainer scripts and needs no root rights.
        const Run unpacked = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(unpacked.exitCode == 0, describe(unpacked).constData());

        // Points HOME and the XDG config and data folders into the scratch folder. offscreen lets
        // the GUI program answer --help and --version without a display.
        m_env = QProcessEnvironment::systemEnvironment();
        const QString home = m_scratch.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // Each row names a control field and a pattern that its value must match. A pattern matches
    // anywhere in the value unless it carries ^ or $.
    void control_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QRegularExpression>("pattern");
        const auto re = [](const char *pattern) { return QRegularExpression(QString::fromLatin1(pattern)); };
        QTest::newRow("name") << QStringLiteral("Package") << re("^vq$");
        // The version is escaped so that its dots match only dots. For example, 1.2.3 becomes
        // 1\.2\.3, which rejects 1x2x3.
        QTest::newRow("version") << QStringLiteral("Version")
                                 << QRegularExpression(QString(u'^'
                                        + QRegularExpression::escape(QStringLiteral(VQ_VERSION)) + u'$'));
        QTest::newRow("section") << QStringLiteral("Section") << re("^net$");
        // (^|, ) makes the name start an entry, so a longer package name that merely ends the same
        // way does not count.
        QTest::newRow("yyjson declared")
            << QStringLiteral("Depends") << re("(^|, )libyyjson0 \\(>= 0\\.10\\.0\\)");
        // A negative lookahead anchored at the start that fails when libyyjson0 appears twice
        // anywhere in the field, as it would if it were declared both by hand and by
        // dpkg-shlibdeps.
        QTest::newRow("yyjson once") << QStringLiteral("Depends") << re("^(?!.*libyyjson0.*libyyjson0)");
        // From the binaries, by dpkg-shlibdeps.
        QTest::newRow("Qt widgets") << QStringLiteral("Depends") << re("(^|, )libqt6widgets6 \\(>= ");
        QTest::newRow("Qt multimedia") << QStringLiteral("Depends") << re("(^|, )libqt6multimedia6 \\(>= ");
        QTest::newRow("curl") << QStringLiteral("Depends") << re("(^|, )libcurl4 \\(>= ");
        QTest::newRow("sodium") << QStringLiteral("Depends") << re("(^|, )libsodium23 \\(>= ");
        QTest::newRow("mdb (the reader)") << QStringLiteral("Depends") << re("(^|, )libmdb3 \\(>= ");
        QTest::newRow("sqlite (the emulator)")
            << QStringLiteral("Depends") << re("(^|, )libsqlite3-0 \\(>= ");
        QTest::newRow("libc") << QStringLiteral("Depends") << re("(^|, )libc6 \\(>= ");
        // The bar is escaped, so this matches the literal alternative "a | b", not a regex choice.
        QTest::newRow("CJK font") << QStringLiteral("Recommends")
                                  << re("fonts-noto-cjk \\| fonts-wqy-microhei");
        // dpkg-deb prints the summary line first, then the extended description on lines that
        // begin with a space. Without the multiline option, ^ matches only at the start of the
        // whole value.
        QTest::newRow("description") << QStringLiteral("Description")
                                     << re("^desktop client of the VQ SMS-verification platform\\n .+");
        // Checks only the shape "name <local@domain>".
        QTest::newRow("maintainer") << QStringLiteral("Maintainer") << re("^.+ <.+@.+>$");
    }

    // trimmed removes the surrounding whitespace, including the trailing newline that dpkg-deb
    // prints, before the pattern is applied.
    void control()
    {
        QFETCH(QString, field);
        QFETCH(QRegularExpression, pattern);
        QVERIFY(pattern.isValid());
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, field});
        QVERIFY2(r.exitCode == 0, describe(r).constData());
        const QString value = QString::fromUtf8(r.out).trimmed();
        QVERIFY2(pattern.match(value).hasMatch(), qPrintable(field + QStringLiteral(": ") + value));
    }

    // Each row is a package-relative path plus whether the file must be executable. layout()
    // compares that flag both ways, so a data file with the execute bit set also fails.
    void layout_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        for (const char *program : {"vq", "vq-tool", "vq-platform-sim", "vq-modem-sim"})
            QTest::newRow(program) << QString(QStringLiteral("usr/bin/") + QLatin1String(program)) << true;
        QTest::newRow("reader, private") << QStringLiteral("usr/libexec/vq/vq-mdb-reader") << true;
#ifdef VQ_PACKAGE_HAS_LISTVIEW_READER
        QTest::newRow("Wine list reader, private") << QStringLiteral("usr/libexec/vq/vq-listview-reader.exe") << true;
#endif
        QTest::newRow("menu entry") << QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId)
                                    << false;
        QTest::newRow("metainfo") << QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(kAppId)
                                  << false;
        QTest::newRow("icon, scalable")
            << QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(kAppId) << false;
        QTest::newRow("readme") << QStringLiteral("usr/share/doc/vq/README.md") << false;
        QTest::newRow("emulator notes") << QStringLiteral("usr/share/doc/vq/docs/platform-sim.md") << false;
    }

    // isFile is false both for a missing path and for a directory, so either one fails with the
    // path printed.
    void layout()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QCOMPARE(info.isExecutable(), executable);
    }

    // The sorted file list must equal exactly these four names. Any extra program in usr/bin fails
    // this check, including a reader put there instead of usr/libexec/vq.
    void nothingElseOnThePath()
    {
        const QStringList bin = QDir(installed(QStringLiteral("usr/bin"))).entryList(QDir::Files, QDir::Name);
        QCOMPARE(bin,
            (QStringList{QStringLiteral("vq"), QStringLiteral("vq-modem-sim"),
                QStringLiteral("vq-platform-sim"), QStringLiteral("vq-tool")}));
    }

    // One row per hicolor size; each row is named by its number.
    void iconSizes_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    // The path has %1 twice and both are filled with the size. For example, the 48 row opens
    // hicolor/48x48/apps/<app id>.png and expects 48x48. A missing or non-PNG file gives an
    // invalid QSize and fails the comparison.
    void iconSizes()
    {
        QFETCH(int, size);
        const QString path = installed(
            QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(QString::number(size), kAppId));
        QCOMPARE(pngSize(path), QSize(size, size));
    }

    // Each row runs an installed program with arguments and stdin, then matches stdout against a
    // pattern. The vq-tool mdb row expects a header line, a first row with id 1 and then exactly
    // eight more lines, so the Devices table must have nine rows.
    void programs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected"); // a regular expression over stdout

        // One JSON reply fed to vq-tool json on stdin. The rows query it by key path: code must
        // print 0 and data.token must print ab12.
        const QByteArray reply
            = QStringLiteral("{\"code\":0,\"msg\":\"成功\",\"data\":{\"token\":\"ab12\"}}").toUtf8();
        // (.|\n)* spans several lines, because . does not match a newline by default. --version
        // must appear among the listed options.
        QTest::newRow("vq --help")
            << QStringLiteral("usr/bin/vq") << QStringList{QStringLiteral("--help")} << QByteArray()
            << QByteArray("Usage: vq \\[options\\]\\n(.|\\n)*\\n  --version +Show the version");
        // The whole of stdout must be "vq ", the escaped version and one newline.
        QTest::newRow("vq --version")
            << QStringLiteral("usr/bin/vq") << QStringList{QStringLiteral("--version")} << QByteArray()
            << QByteArray(
                   "^vq " + QRegularExpression::escape(QStringLiteral(VQ_VERSION)).toLatin1() + "\\n$");
        QTest::newRow("vq-tool json code")
            << QStringLiteral("usr/bin/vq-tool")
            << QStringList{QStringLiteral("json"), QStringLiteral("code")} << reply << QByteArray("^0\\n$");
        QTest::newRow("vq-tool json data.token")
            << QStringLiteral("usr/bin/vq-tool")
            << QStringList{QStringLiteral("json"), QStringLiteral("data.token")} << reply
            << QByteArray("^ab12\\n$");
        // The reader runs from the package's private folder.
        QTest::newRow("vq-tool mdb") << QStringLiteral("usr/bin/vq-tool")
                                     << QStringList{QStringLiteral("mdb"),
                                            QStringLiteral(
                                                VQ_PACKAGE_FIXTURES "/access/modem-db/Data/OtInfo.mdb"),
                                            QStringLiteral("Devices")}
                                     << QByteArray()
                                     << QByteArray("^id\\tComport\\tphonum\\timsi\\ticcid\\timei\\n"
                                                   "1\\t12\\t13800000012\\t.*\\n(.*\\n){8}$");
        // For the two simulators, only the start of the --help output is checked.
        QTest::newRow("vq-platform-sim --help")
            << QStringLiteral("usr/bin/vq-platform-sim") << QStringList{QStringLiteral("--help")}
            << QByteArray() << QByteArray("^Usage: ");
        QTest::newRow("vq-modem-sim --help")
            << QStringLiteral("usr/bin/vq-modem-sim") << QStringList{QStringLiteral("--help")} << QByteArray()
            << QByteArray("^Usage: ");
    }

    void programs()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Runs with m_env, so the program sees the scratch home. The exit code must be 0 before
        // stdout is matched, and both checks print describe() when they fail.
        const Run r = run(installed(program), args, input, 30000, m_env);
        QVERIFY2(r.exitCode == 0, describe(r).constData());
        const QRegularExpression pattern(QString::fromUtf8(expected));
        QVERIFY(pattern.isValid());
        QVERIFY2(pattern.match(QString::fromUtf8(r.out)).hasMatch(), describe(r).constData());
    }

    // Without the packaged reader the installed tool fails, naming the path it expected: it does
    // not fall back to the reader of the build that made the package.
    void readerComesFromThePackage()
    {
        const QString reader = installed(QStringLiteral("usr/libexec/vq/vq-mdb-reader"));
        const QString away = reader + QStringLiteral(".away");
        // The file is renamed, not deleted, so that it can be restored for the slots that run
        // after this one.
        QVERIFY(QFile::rename(reader, away));
        // The lambda captures reader and away by reference. That is valid because both were
        // declared before restore and so are destroyed after it.
        const RestoreOnExit restore([&] { QFile::rename(away, reader); });
        const Run r = run(installed(QStringLiteral("usr/bin/vq-tool")),
            {QStringLiteral("mdb"), QStringLiteral(VQ_PACKAGE_FIXTURES "/access/modem-db/Data/OtInfo.mdb"),
                QStringLiteral("Devices")},
            {}, 30000, m_env);
        // The exit code must be exactly 1, and stderr must contain the full path of the missing
        // reader, which shows that it was looked for inside the unpacked tree.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(reader.toUtf8()), describe(r).constData());
    }

    void desktopEntryValidates()
    {
        const QString entry = installed(QStringLiteral("usr/share/applications/%1.desktop").arg(kAppId));
        const Run r = run(QStringLiteral("desktop-file-validate"), {entry});
        // finished is false both when the validator cannot be started and when it times out. The
        // message names the Debian package that provides it.
        QVERIFY2(r.finished, "desktop-file-validate did not run (Debian package desktop-file-utils)");
        // Warnings count as failures too. Hints pass: the entry is meant to be listed under both
        // Network and Utility, which desktop-file-validate hints at.
        const QByteArray said = r.out + r.err;
        // stdout and stderr are searched together, so an error or warning counts whichever stream
        // it went to.
        QVERIFY2(r.exitCode == 0 && !said.contains("error:") && !said.contains("warning:"),
            describe(r).constData());

        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Each required line must equal a whole line of the file, not just a substring. For
        // example, "Exec=vq %U" would not satisfy "Exec=vq".
        for (const QString &line : {QStringLiteral("Name=VQ SMS Client"),
                 QStringLiteral("Name[zh_CN]=VQ 接码客户端"), QStringLiteral("Categories=Network;Utility;"),
                 QStringLiteral("Exec=vq"), QString(QStringLiteral("Icon=") + kAppId)})
            QVERIFY2(text.split(QLatin1Char('\n')).contains(line), qPrintable(line));
    }

    void metainfoValidates()
    {
        const QString metainfo = installed(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(kAppId));
        // --no-net keeps the validator offline, and --pedantic turns on its strictest checks. Only
        // the exit code decides the result.
        const Run r = run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"), metainfo});
        QVERIFY2(r.finished, "appstreamcli did not run (Debian package appstream)");
        QVERIFY2(r.exitCode == 0, describe(r).constData());
        QFile file(metainfo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // VQ_VERSION is a string literal joined into the search text, so a release entry must
        // carry exactly the built version.
        QVERIFY(text.contains("<release version=\"" VQ_VERSION "\""));
        // The launchable must name the same desktop entry file that desktopEntryValidates checked.
        QVERIFY(text.contains(
            QByteArray("<launchable type=\"desktop-id\">" + kAppId.toUtf8() + ".desktop</launchable>")));
    }
};

// A QCoreApplication is enough, because this test opens no windows; the GUI program it runs gets
// the offscreen platform through m_env.
QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
