/*
 * Runs the command-line tool at VQ_TOOL_PATH as a child process and checks its exit code and
 * output for each command. runTool feeds stdin, extends the environment and collects stdout and
 * stderr; commands_data lists one row per case, and commands compares each result, checking the
 * mdb row line by line instead of byte for byte. The rows keep a split: usage mistakes exit 2,
 * failures while running exit 1, and each failure given arguments writes exactly one stderr line.
 * settingsRoundTrip writes a value to a temporary settings file and reads it back.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Result of one run; exitCode stays -1 when the tool did not finish in time, so any comparison of
// it then fails.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Each env entry is "KEY=VALUE", split at the first '=' so a value may hold more. Closing the
// write channel after the input lets a tool that reads stdin see its end. A run longer than 20 s
// gives a default Run.
Run runTool(const QStringList &args, const QByteArray &input = {}, const QStringList &env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(VQ_TOOL_PATH), args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000))
        return {};
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

class TestVqTool final : public QObject
{
    Q_OBJECT
private slots:
    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");

        // Shared reply for the json rows: a number 12.50 and a string "7" under data, plus a msg
        // in escaped bytes, with bytes ahead of the opening brace that the json command must
        // accept.
        const QByteArray reply = "\xEF\xBB\xBF{\"code\":0,\"msg\":\"\xE6\x88\x90\xE5\x8A\x9F\",\"data\":[{\"id\":12.50},{\"id\":\"7\"}]}";
        // A number prints in its shortest form, so 12.50 comes out as 12.5.
        QTest::newRow("json text") << QStringList{QStringLiteral("json"), QStringLiteral("data[0].id")} << reply << 0
                                   << QByteArray("12.5\n");
        QTest::newRow("json chinese") << QStringList{QStringLiteral("json"), QStringLiteral("msg")} << reply << 0
                                      << QByteArray("\xE6\x88\x90\xE5\x8A\x9F\n");
        // --json prints the value as JSON, so the string id keeps its quotes.
        QTest::newRow("json sub-document") << QStringList{QStringLiteral("json"), QStringLiteral("data[1].id"),
                                                          QStringLiteral("--json")}
                                           << reply << 0 << QByteArray("\"7\"\n");
        QTest::newRow("json count") << QStringList{QStringLiteral("json"), QStringLiteral("data"),
                                                   QStringLiteral("--count")}
                                    << reply << 0 << QByteArray("2\n");
        QTest::newRow("json not a document") << QStringList{QStringLiteral("json"), QStringLiteral("code")}
                                             << QByteArray("<html>") << 1 << QByteArray();
        // --utf8 keeps letters, writes a space as '+' and percent-encodes '&' and each byte of a
        // multi-byte character; --utf8-all also encodes letters; --alnum writes the space as %20
        // and encodes '_' but keeps '.'.
        QTest::newRow("urlencode utf8") << QStringList{QStringLiteral("urlencode"), QStringLiteral("--utf8"),
                                                       QStringLiteral("a b&中")}
                                        << QByteArray() << 0 << QByteArray("a+b%26%E4%B8%AD\n");
        QTest::newRow("urlencode utf8-all") << QStringList{QStringLiteral("urlencode"), QStringLiteral("--utf8-all"),
                                                           QStringLiteral("a b")}
                                            << QByteArray() << 0 << QByteArray("%61+%62\n");
        QTest::newRow("urlencode alnum") << QStringList{QStringLiteral("urlencode"), QStringLiteral("--alnum"),
                                                        QStringLiteral("a b_c.d")}
                                         << QByteArray() << 0 << QByteArray("a%20b%5Fc.d\n");
        QTest::newRow("sign") << QStringList{QStringLiteral("sign"), QStringLiteral("abc")} << QByteArray() << 0
                              << QByteArray("900150983cd24fb0d6963f7d28e17f72\n");
        // Each match prints as number, '@' offset and text, then each group as match.group; the
        // second match sits at offset 5 because "12-a " is five characters.
        QTest::newRow("regex groups") << QStringList{QStringLiteral("regex"), QStringLiteral("(\\d+)-(\\w)")}
                                      << QByteArray("12-a 3-b") << 0
                                      << QByteArray("matches: 2\n1 @0: 12-a\n  1.1: 12\n  1.2: a\n2 @5: 3-b\n"
                                                    "  2.1: 3\n  2.2: b\n");
        QTest::newRow("regex bad pattern") << QStringList{QStringLiteral("regex"), QStringLiteral("(")}
                                           << QByteArray("x") << 1 << QByteArray();
        // Usage errors (no command, an unknown one, a missing mode, an unparsable option value)
        // exit 2; the bad timeout is rejected without any connection.
        QTest::newRow("no command") << QStringList{} << QByteArray() << 2 << QByteArray();
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << QByteArray() << 2
                                         << QByteArray();
        QTest::newRow("urlencode without mode") << QStringList{QStringLiteral("urlencode"), QStringLiteral("x")}
                                                << QByteArray() << 2 << QByteArray();
        QTest::newRow("http bad timeout") << QStringList{QStringLiteral("http"), QStringLiteral("http://127.0.0.1:1/"),
                                                         QStringLiteral("--timeout"), QStringLiteral("soon")}
                                          << QByteArray() << 2 << QByteArray();
        // The expected output is empty because commands checks this row by header, row count and
        // first row instead.
        QTest::newRow("mdb devices") << QStringList{QStringLiteral("mdb"),
                                                    QStringLiteral(VQ_FIXTURES "/access/modem-db/Data/OtInfo.mdb"),
                                                    QStringLiteral("Devices")}
                                     << QByteArray() << 0 << QByteArray();
        QTest::newRow("mdb missing file") << QStringList{QStringLiteral("mdb"), QStringLiteral("/nonexistent.mdb"),
                                                         QStringLiteral("Devices")}
                                          << QByteArray() << 1 << QByteArray();
        QTest::newRow("mdb without table") << QStringList{QStringLiteral("mdb"), QStringLiteral("x.mdb")}
                                           << QByteArray() << 2 << QByteArray();
        // Port 1 on the local host is expected to refuse the connection, a failure while running,
        // so exit 1.
        QTest::newRow("http refused") << QStringList{QStringLiteral("http"), QStringLiteral("http://127.0.0.1:1/")}
                                      << QByteArray() << 1 << QByteArray();
    }

    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        const Run r = runTool(args, input);
        QCOMPARE(r.exitCode, exitCode);
        if (QTest::currentDataTag() == QByteArray("mdb devices")) {
            const QList<QByteArray> lines = r.out.split('\n');
            QCOMPARE(lines.value(0), QByteArray("id\tComport\tphonum\timsi\ticcid\timei"));
            QCOMPARE(lines.size(), 1 + 9 + 1); // header, nine devices, final newline
            QVERIFY(lines.value(1).startsWith("1\t12\t13800000012"));
            return;
        }
        QCOMPARE(r.out, out);
        // Errors are one line on stderr (bare "vq-tool" prints its usage instead).
        if (exitCode != 0 && !args.isEmpty())
            QCOMPARE(r.err.count('\n'), 1);
    }

    void settingsRoundTrip()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("vq.ini"));
        const QStringList env;
        // Section and key are non-ASCII, so the round trip also checks that they are stored and
        // read back unchanged.
        QCOMPARE(runTool({QStringLiteral("settings"), QStringLiteral("set"), QStringLiteral("账号"),
                          QStringLiteral("登录账号"), QStringLiteral("demo"), QStringLiteral("--file"), file},
                         {}, env)
                     .exitCode,
                 0);
        const Run r = runTool({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("账号"),
                               QStringLiteral("登录账号"), QStringLiteral("--file"), file},
                              {}, env);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("demo\n"));
        // A get with only a section, no key and no --file, is a usage error.
        QCOMPARE(runTool({QStringLiteral("settings"), QStringLiteral("get"), QStringLiteral("账号")}).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestVqTool)
#include "tst_vqtool.moc"
