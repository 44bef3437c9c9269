/*
 * Tests the Access database reader. DbConnection opens a .mdb path, and DbRecordset reads one
 * table through it: open reads the whole table, and openNewerThan reads only the records whose key
 * is above a value. The rows are then walked with an ADO-style cursor. Reads run the reader
 * program set process-wide by DbConnection::setReaderProgram, so some cases swap in shell scripts
 * that log, crash or stall, and cleanup restores the default. Fixtures are checked against
 * mdb-export when it is installed. Damaged copies must fail within the read time-out, and the same
 * connection must read again once a sound file returns. printMdbTable and parseAccessStream are
 * tested directly.
 */
#include "merchant/access/AccessDb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <atomic>
#include <thread>
#include <vector>

using namespace vq;
using namespace std::chrono_literals;

namespace {

// Path of a file under the fixture folder. VQ_ACCESS_FIXTURES must be a string literal, since it
// is pasted next to "/" at compile time, and relative should not start with a slash.
QString fixture(const QString &relative)
{
    return QStringLiteral(VQ_ACCESS_FIXTURES "/") + relative;
}

// Files laid out as the modem program's Data folder: OtInfo.mdb holds the Devices table, the
// SMS*.mdb files hold L_SMS messages, and SUCCESS.mdb holds an empty L_SUCCESS.
QString modemDb(const QString &name)
{
    return fixture(QStringLiteral("modem-db/Data/") + name);
}

// Replaces `target` with a copy of `source`, as a program saving its database would.
void putFile(const QString &source, const QString &target)
{
    // QFile::copy does not overwrite an existing target, so without the remove the second swap in
    // a test would fail.
    QFile::remove(target);
    QVERIFY(QFile::copy(source, target));
    // The copy may carry the fixture's permissions; making it owner-writable lets later steps
    // remove, replace or rewrite it.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
}

// Collects the id of every record from first to end and leaves the cursor at EOF. An empty set
// returns at once, because moveFirst fails on it (see cursorFollowsAdoRules).
QList<qint64> idsOf(DbRecordset &records)
{
    QList<qint64> ids;
    if (records.recordCount() == 0)
        return ids;
    records.moveFirst();
    for (; !records.isEof(); records.moveNext())
        ids << records.getValue(QStringLiteral("id")).toLongLong();
    return ids;
}

// Inclusive list of ids: range(31, 35) gives 31, 32, 33, 34, 35, and the list is empty when last <
// first.
QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> ids;
    for (qint64 id = first; id <= last; ++id)
        ids << id;
    return ids;
}

} // namespace

// Every case opens its own connection and recordsets; the only state shared across cases is the
// reader program, which cleanup resets.
class TestAccessDb : public QObject
{
    Q_OBJECT

private slots:
    // A test that swapped the reader program and failed midway leaves the next one the real one.
    void cleanup() { DbConnection::setReaderProgram(QString()); }
    void devicesInTableOrder();
    void smsRecords();
    void textOutsideGbkIntact();
    void cursorFollowsAdoRules();
    void fieldErrors_data();
    void fieldErrors();
    void newerThan_data();
    void newerThan();
    void swappedFileIsSeen();
    void readFromBelowRecentRecordsStaysShort();
    void sameAsMdbExport_data();
    void sameAsMdbExport();
    void damagedFileReadsAsNoRecords_data();
    void damagedFileReadsAsNoRecords();
    void randomBitFlipsNeverHurt();
    void missingFile();
    void missingReader();
    void readerFailures_data();
    void readerFailures();
    void damagedStreamRejected();
    void runawayReadNotRepeatedUntilFileChanges();
    void concurrentReadsOnOneConnection();
    void printsTable();
    void printReportsErrors();
};

// Rows come back in stored order, not sorted by port or phone. A null phonum reads as empty text,
// and only isNull tells it apart from a stored empty string (port 5).
void TestAccessDb::devicesInTableOrder()
{
    DbConnection connection;
    QVERIFY2(connection.openAccess(modemDb(QStringLiteral("OtInfo.mdb")), QStringLiteral("qv5827")),
        qPrintable(connection.lastError()));
    DbRecordset records;
    QVERIFY2(records.open(QStringLiteral("Devices"), connection), qPrintable(records.lastError()));

    struct Device
    {
        const char *port;
        const char *phone; // nullptr: a null field
    };
    // Entry i is the row with id i+1. The duplicate port 7 and the non-numeric port x are kept
    // exactly as stored.
    const Device expected[] = {
        {"12", "13800000012"},
        {"3", "13800000003"},
        {"7", "13800000007"},
        {"5", ""},
        {"1", "13800000001"},
        {"x", "13800000099"},
        {"20", nullptr},
        {"9", "13800000009"},
        {"7", "13800000077"},
    };
    QCOMPARE(records.recordCount(), 9);
    QVERIFY(records.moveFirst());
    int i = 0;
    for (; !records.isEof(); records.moveNext(), ++i) {
        // The id is compared as a qint64 QVariant, so integer keys must come back as 64-bit
        // values, not int.
        QCOMPARE(records.getValue(QStringLiteral("id")), QVariant(qint64(i + 1)));
        QCOMPARE(records.getText(QStringLiteral("Comport")), QString::fromLatin1(expected[i].port));
        QCOMPARE(records.getText(QStringLiteral("phonum")), QString::fromLatin1(expected[i].phone));
        // QString::fromLatin1(nullptr) gives an empty string, so getText on the null field is
        // compared with empty text; only isNull separates the two cases.
        QCOMPARE(records.isNull(QStringLiteral("phonum")), expected[i].phone == nullptr);
    }
    // Guards against the loop stopping early because isEof turned true before all nine rows were
    // seen.
    QCOMPARE(i, 9);
}

// The 30 messages follow a pattern. Every seventh (i = 0, 7, 14, 21, 28) is the verification text,
// the SIMs cycle over five numbers, and times step by 7 seconds from 08:00 UTC.
void TestAccessDb::smsRecords()
{
    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("SMS.mdb")), QStringLiteral("qv5827")));
    DbRecordset records;
    QVERIFY(records.open(QStringLiteral("L_SMS"), connection));
    QCOMPARE(records.recordCount(), 30);

    const QStringList sims = {QStringLiteral("13800000012"), QStringLiteral("13800000003"),
        QStringLiteral("13800000007"), QStringLiteral("13800000001"), QStringLiteral("13800000009")};
    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    // No moveFirst before the loop: open leaves the first record current, and moveNext runs after
    // each check.
    for (int i = 0; i < 30; ++i, records.moveNext()) {
        const QString content = i % 7 == 0
            ? QStringLiteral("【测试】您的验证码是 %1，5分钟内有效。Your code: %1").arg(100000 + i)
            : QStringLiteral("Telegram code %1 请勿泄露 & a=b+c").arg(10000 + i);
        QCOMPARE(records.getText(QStringLiteral("content")), content);
        QCOMPARE(records.getText(QStringLiteral("simnum")), sims[i % 5]);
        QCOMPARE(records.getValue(QStringLiteral("time")).toDateTime(), start.addSecs(7 * i));
    }
    QVERIFY(records.isEof());

    // The time as the bridges read it: the local date-time text.
    QVERIFY(records.moveFirst());
    // getText gives the time in the slash form with no leading zeros on month, day or hour.
    QCOMPARE(records.getText(QStringLiteral("time")), QStringLiteral("2026/12/1 8:00:00"));
    QVERIFY(records.moveLast());
    // The field name matches without regard to case, so TIME finds the time column. The last
    // record is i = 29, 203 seconds after 8:00, which gives 8:03:23.
    QCOMPARE(records.getText(QStringLiteral("TIME")), QStringLiteral("2026/12/1 8:03:23"));
}

// Text outside the GBK set (emoji, Thai, the sum sign) must come through unchanged, and empty
// fields must keep the difference between empty text and null.
void TestAccessDb::textOutsideGbkIntact()
{
    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("SMS.next.mdb")), QStringLiteral("qv5827")));
    DbRecordset records;
    QVERIFY(records.open(QStringLiteral("L_SMS"), connection));
    QCOMPARE(records.recordCount(), 35);
    QVERIFY(records.moveLast());

    // Newest first: the record without a SIM, the emoji and Thai one, the empty content.
    QCOMPARE(records.getText(QStringLiteral("content")), QStringLiteral("no sim"));
    QCOMPARE(records.getText(QStringLiteral("simnum")), QString());
    // Not null: this simnum is a stored empty string, unlike the phonum of port 20 in the Devices
    // table.
    QVERIFY(!records.isNull(QStringLiteral("simnum")));
    // movePrevious walks back from the last record, so the newest records are checked first.
    QVERIFY(records.movePrevious());
    QCOMPARE(records.getText(QStringLiteral("content")), QStringLiteral("code 777 ∑ emoji 😀 ภาษาไทย"));
    QCOMPARE(records.getText(QStringLiteral("time")), QStringLiteral("2026/12/2 8:00:12"));
    QVERIFY(records.movePrevious());
    QCOMPARE(records.getText(QStringLiteral("content")), QString());
    QCOMPARE(records.getText(QStringLiteral("simnum")), QStringLiteral("13800000007"));
    QVERIFY(records.movePrevious());
    QCOMPARE(
        records.getText(QStringLiteral("content")), QStringLiteral("Telegram code 10001 请勿泄露 & a=b+c"));
    QVERIFY(records.movePrevious());
    QCOMPARE(records.getText(QStringLiteral("content")), QStringLiteral("【新】验证码 555001，切勿告诉他人"));
}

// On an empty set, BOF and EOF are both true and every move fails. Reading a field then yields a
// null value and sets lastError.
void TestAccessDb::cursorFollowsAdoRules()
{
    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("SUCCESS.mdb")), QStringLiteral("qv5827")));
    DbRecordset empty;
    QVERIFY(empty.open(QStringLiteral("L_SUCCESS"), connection));
    QCOMPARE(empty.recordCount(), 0);
    QVERIFY(empty.isBof() && empty.isEof());
    QVERIFY(!empty.moveFirst());
    QVERIFY(!empty.moveLast());
    QVERIFY(!empty.moveNext());
    QVERIFY(empty.getValue(QStringLiteral("id")).isNull());
    QVERIFY(!empty.lastError().isEmpty());

    // The same connection is opened on another file without close in between.
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("OtInfo.mdb")), QStringLiteral("qv5827")));
    DbRecordset records;
    QVERIFY(records.open(QStringLiteral("Devices"), connection));
    QVERIFY(!records.isBof() && !records.isEof());
    QCOMPARE(records.getText(QStringLiteral("Comport")), QStringLiteral("12")); // first is current
    // From the first record, one movePrevious succeeds and lands on BOF; a second one fails. At
    // BOF there is no current record, so getText is empty.
    QVERIFY(records.movePrevious());
    QVERIFY(records.isBof());
    QVERIFY(!records.movePrevious());
    QCOMPARE(records.getText(QStringLiteral("Comport")), QString());
    QVERIFY(records.moveNext());
    QCOMPARE(records.getText(QStringLiteral("Comport")), QStringLiteral("12"));
    // moveNext from the last record succeeds and lands on EOF; a further moveNext fails.
    // movePrevious then returns to the ninth row, port 7.
    QVERIFY(records.moveLast());
    QVERIFY(records.moveNext());
    QVERIFY(records.isEof());
    QVERIFY(!records.moveNext());
    QVERIFY(records.movePrevious());
    QCOMPARE(records.getText(QStringLiteral("Comport")), QStringLiteral("7"));

    // After close the set reads as empty: the count is 0 and moves fail.
    records.close();
    QVERIFY(!records.isOpen());
    QCOMPARE(records.recordCount(), 0);
    QVERIFY(!records.moveFirst());
}

// Each row gives whether the set is opened, the field asked for, and the exact lastError text
// expected.
void TestAccessDb::fieldErrors_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty name") << true << QString() << QStringLiteral("字段名为空");
    QTest::newRow("no such field") << true << QStringLiteral("nosuch") << QStringLiteral("找不到字段");
    // Without an open set, the lookup fails on the missing current record, even for a field that
    // exists.
    QTest::newRow("not open") << false << QStringLiteral("id") << QStringLiteral("找不到记录");
}

void TestAccessDb::fieldErrors()
{
    QFETCH(bool, open);
    QFETCH(QString, field);
    QFETCH(QString, error);

    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("OtInfo.mdb")), QStringLiteral("qv5827")));
    DbRecordset records;
    if (open)
        QVERIFY(records.open(QStringLiteral("Devices"), connection));
    // On each of these errors, getValue returns an invalid QVariant and getText falls back to an
    // empty string.
    QVERIFY(!records.getValue(field).isValid());
    QCOMPARE(records.lastError(), error);
    QCOMPARE(records.getText(field), QString());
}

// after is an exclusive lower bound on the key, and limit keeps only the newest records, with 0
// meaning no cap. For example, "newest 20" with after -1 keeps ids 11..30 of 30.
void TestAccessDb::newerThan_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<qint64>>("ids"); // empty with a failure: see `fails`
    QTest::addColumn<bool>("fails");

    QTest::newRow("all") << "SMS.mdb"
                         << "id" << qint64(0) << 0 << range(1, 30) << false;
    QTest::newRow("nothing new") << "SMS.mdb"
                                 << "id" << qint64(30) << 0 << QList<qint64>() << false;
    QTest::newRow("newest 20") << "SMS.mdb"
                               << "id" << qint64(-1) << 20 << range(11, 30) << false;
    QTest::newRow("five new") << "SMS.next.mdb"
                              << "id" << qint64(30) << 0 << range(31, 35) << false;
    // The key field name matches without regard to case, as "ID" shows.
    QTest::newRow("burst of 25") << "SMS.burst.mdb"
                                 << "ID" << qint64(30) << 0 << range(31, 55) << false;
    // With after 30, the burst file holds ids 31..55. A limit of 3 keeps the top three, 53..55,
    // not the first three.
    QTest::newRow("newest 3 of a burst") << "SMS.burst.mdb"
                                         << "id" << qint64(30) << 3 << range(53, 55) << false;
    // Both rows fail: one names a key field that does not exist, and the other names a text column
    // as the key.
    QTest::newRow("no such field") << "SMS.mdb"
                                   << "nosuch" << qint64(0) << 0 << QList<qint64>() << true;
    QTest::newRow("text field") << "SMS.mdb"
                                << "content" << qint64(0) << 0 << QList<qint64>() << true;
}

void TestAccessDb::newerThan()
{
    QFETCH(QString, file);
    QFETCH(QString, keyField);
    QFETCH(qint64, after);
    QFETCH(int, limit);
    QFETCH(QList<qint64>, ids);
    QFETCH(bool, fails);

    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(file), QStringLiteral("qv5827")));
    DbRecordset records;
    // The return value must equal !fails. On failure the set holds nothing, so idsOf gives the
    // empty list the row expects.
    QCOMPARE(records.openNewerThan(QStringLiteral("L_SMS"), connection, keyField, after, limit), !fails);
    QCOMPARE(idsOf(records), ids);
    QCOMPARE(records.lastError().isEmpty(), !fails);
}

// The modem program replaces its file while the console keeps one connection. Each read must see
// the file as it is now.
void TestAccessDb::swappedFileIsSeen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SMS.mdb"));
    putFile(modemDb(QStringLiteral("SMS.mdb")), path);

    DbConnection connection;
    QVERIFY(connection.openAccess(path, QStringLiteral("qv5827")));
    DbRecordset records;
    QVERIFY(records.open(QStringLiteral("L_SMS"), connection));
    QCOMPARE(records.recordCount(), 30);
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 0));
    QCOMPARE(idsOf(records), range(1, 30));

    // The program stores new messages: the same connection, no reopening.
    putFile(modemDb(QStringLiteral("SMS.next.mdb")), path);
    QVERIFY(records.open(QStringLiteral("L_SMS"), connection));
    QCOMPARE(records.recordCount(), 35);
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 30));
    QCOMPARE(idsOf(records), range(31, 35));
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 35));
    QCOMPARE(records.recordCount(), 0);

    // Back to fewer records than the last read knew of: nothing is newer, nothing breaks.
    putFile(modemDb(QStringLiteral("SMS.mdb")), path);
    // 35 is above every id of the 30-record file, so the set is empty and the call still succeeds.
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 35));
    QCOMPARE(records.recordCount(), 0);
    putFile(modemDb(QStringLiteral("SMS.burst.mdb")), path);
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 35));
    // The burst file has 55 records, so reading after 35 gives the twenty ids 36..55, even though
    // the previous read saw fewer records.
    QCOMPARE(idsOf(records), range(36, 55));
    QVERIFY(records.moveLast());
    QCOMPARE(records.getText(QStringLiteral("content")), QStringLiteral("burst code 900024"));
}

// A poll that reads again from just below a recent record (one still unfinished) tells the
// reader how many records lie below it, so the reader stops at the newest pages again.
void TestAccessDb::readFromBelowRecentRecordsStaysShort()
{
    // A shell wrapper appends its arguments to a log and then execs the real reader, so the test
    // can see what each read asked for.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("args"));
    const QString program = dir.filePath(QStringLiteral("logging-reader"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // readerProgram() still returns the default here, because it is read before setReaderProgram
    // swaps in the wrapper.
    script.write("#!/bin/sh\necho \"$*\" >> '" + log.toUtf8() + "'\nexec '"
        + DbConnection::readerProgram().toUtf8() + "' \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Returns the arguments of the latest run, or empty text when nothing has been logged yet.
    auto lastArgs = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(file.readAll()).trimmed().split(u'\n').last()
            : QString();
    };

    DbConnection::setReaderProgram(program);
    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("SMS.next.mdb")), QString()));
    DbRecordset records;
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 30));
    QCOMPARE(idsOf(records), range(31, 35));
    // The first read starts from 30 with no earlier read below it, so it carries no row count.
    QVERIFY(!lastArgs().contains(QStringLiteral("--expect-rows")));
    // Record 33 is still unfinished: from just below it, with the 32 records below known.
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 32));
    QCOMPARE(idsOf(records), range(33, 35));
    QVERIFY2(lastArgs().contains(QStringLiteral("--after 32 --expect-rows 32")), qPrintable(lastArgs()));
    // Asking again from the same key repeats the same arguments: after 32, with 32 records
    // expected below.
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 32));
    QVERIFY2(lastArgs().contains(QStringLiteral("--after 32 --expect-rows 32")), qPrintable(lastArgs()));
    // Finished: from the newest again.
    QVERIFY(records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 35));
    QCOMPARE(records.recordCount(), 0);
    QVERIFY2(lastArgs().contains(QStringLiteral("--after 35 --expect-rows 35")), qPrintable(lastArgs()));
    DbConnection::setReaderProgram(QString());
}

// The three external files cover an older format, deleted rows and fixed-length text. The last two
// rows are the modem program's own tables, and records is the expected row count.
void TestAccessDb::sameAsMdbExport_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("records");

    QTest::newRow("Jet 3 (Access 97)") << fixture(QStringLiteral("external/testV1997.mdb")) << "Table1" << 2;
    QTest::newRow("Jet 4 deleted rows")
        << fixture(QStringLiteral("external/delTestV2000.mdb")) << "Table" << 2;
    QTest::newRow("Jet 4 fixed-length text")
        << fixture(QStringLiteral("external/fixedTextTestV2000.mdb")) << "users" << 2;
    QTest::newRow("devices") << modemDb(QStringLiteral("OtInfo.mdb")) << "Devices" << 9;
    QTest::newRow("sms") << modemDb(QStringLiteral("SMS.burst.mdb")) << "L_SMS" << 55;
}

// The output of mdb-export is the reference: header names, their order, the row count and each
// value read as text must match ours.
void TestAccessDb::sameAsMdbExport()
{
    QFETCH(QString, file);
    QFETCH(QString, table);
    QFETCH(int, records);

    const QString exporter = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    if (exporter.isEmpty())
        QSKIP("mdb-export is not installed");
    // Unquoted, with separators no value holds; nulls marked; dates in our text form.
    QProcess process;
    // -Q turns off quoting, -d and -R set 0x1f and 0x1e as field and record separators, -0 marks
    // nulls with 0x01, and -T prints dates as getText does, e.g. 2026/12/1 8:03:23.
    process.start(exporter,
        {QStringLiteral("-Q"), QStringLiteral("-d"), QStringLiteral("\x1f"), QStringLiteral("-R"),
            QStringLiteral("\x1e"), QStringLiteral("-0"), QStringLiteral("\x01"), QStringLiteral("-T"),
            QStringLiteral("%Y/%-m/%-d %-H:%M:%S"), file, table});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    QStringList lines
        = QString::fromUtf8(process.readAllStandardOutput()).split(QChar(0x1e), Qt::SkipEmptyParts);
    const QStringList header = lines.takeFirst().split(QChar(0x1f));
    QCOMPARE(lines.size(), records);

    DbConnection connection;
    QVERIFY(connection.openAccess(file, QString(), false));
    DbRecordset recordset;
    QVERIFY2(recordset.open(table, connection), qPrintable(recordset.lastError()));
    QCOMPARE(recordset.recordCount(), records);
    QCOMPARE(recordset.fieldCount(), header.size());
    // Field order must match as well, not just the set of names.
    for (int c = 0; c < header.size(); ++c)
        QCOMPARE(recordset.fieldName(c), header[c]);

    for (const QString &line : std::as_const(lines)) {
        const QStringList exported = line.split(QChar(0x1f));
        QCOMPARE(exported.size(), header.size());
        for (int c = 0; c < header.size(); ++c) {
            const QString ours = recordset.getText(header[c]);
            const QString theirs = exported[c];
            // 0x01 is the null marker chosen with -0 above.
            if (theirs == QStringLiteral("\x01")) {
                // libmdb cannot tell an empty text from a null; we can.
                QVERIFY2(ours.isEmpty(), qPrintable(header[c]));
                continue;
            }
            bool isNumber = false;
            const double number = theirs.toDouble(&isNumber);
            // Doubles are compared as numbers, since the two sides may print the same value with
            // different digits. Every other type, integers included, must match as text.
            if (isNumber && recordset.getValue(header[c]).typeId() == QMetaType::Double)
                QCOMPARE(ours.toDouble(), number);
            else
                QCOMPARE(ours, theirs);
        }
        // One recordset row per exported line, in the same order. The isEof check after the loop
        // means neither side has extra rows.
        recordset.moveNext();
    }
    QVERIFY(recordset.isEof());
}

// Each row damages a copy in one way: it truncates the file to cutAt bytes, sets the byte at
// byteAt to byteValue, or zeroes the 4096-byte page numbered zeroPage.
void TestAccessDb::damagedFileReadsAsNoRecords_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("cutAt"); // -1: keep the length
    QTest::addColumn<qint64>("byteAt"); // -1: change no byte
    QTest::addColumn<int>("byteValue");
    QTest::addColumn<int>("zeroPage"); // -1: none

    // Each of these makes libmdb loop forever or crash (found by fuzzing the fixtures).
    QTest::newRow("libmdb loops on the catalog") << fixture(QStringLiteral("external/testV1997.mdb"))
                                                 << "Table1" << qint64(99745) << qint64(-1) << 0 << -1;
    QTest::newRow("libmdb loops allocating 1 GB/s") << fixture(QStringLiteral("external/testV1997.mdb"))
                                                    << "Table1" << qint64(41984) << qint64(-1) << 0 << -1;
    QTest::newRow("libmdb crashes on the page map")
        << modemDb(QStringLiteral("OtInfo.mdb")) << "Devices" << qint64(-1) << qint64(98359) << 0x80 << -1;
    QTest::newRow("libmdb crashes on the catalog")
        << modemDb(QStringLiteral("SMS.mdb")) << "L_SMS" << qint64(-1) << qint64(8247) << 0x80 << -1;
    // A file still being written: its pages end early.
    QTest::newRow("cut after the catalog")
        << modemDb(QStringLiteral("SMS.next.mdb")) << "L_SMS" << qint64(110592) << qint64(-1) << 0 << -1;
    QTest::newRow("cut inside a page")
        << modemDb(QStringLiteral("SMS.next.mdb")) << "L_SMS" << qint64(60000) << qint64(-1) << 0 << -1;
    // The table's page is listed but still zeros (the file grew, the page is not written yet).
    QTest::newRow("data page not written")
        << modemDb(QStringLiteral("SMS.next.mdb")) << "L_SMS" << qint64(-1) << qint64(-1) << 0 << 27;
    // A zero-length file, and one cut after its first 4096-byte page.
    QTest::newRow("empty") << modemDb(QStringLiteral("SMS.mdb")) << "L_SMS" << qint64(0) << qint64(-1) << 0
                           << -1;
    QTest::newRow("header only") << modemDb(QStringLiteral("SMS.mdb")) << "L_SMS" << qint64(4096)
                                 << qint64(-1) << 0 << -1;
}

// Whatever the damage, the outcome has one of two shapes. Either openAccess fails with an error,
// or it opens and every table read fails, leaving an empty set at both BOF and EOF.
void TestAccessDb::damagedFileReadsAsNoRecords()
{
    QFETCH(QString, source);
    QFETCH(QString, table);
    QFETCH(qint64, cutAt);
    QFETCH(qint64, byteAt);
    QFETCH(int, byteValue);
    QFETCH(int, zeroPage);

    QFile in(source);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    if (cutAt >= 0)
        bytes.truncate(cutAt);
    if (byteAt >= 0)
        bytes[byteAt] = char(byteValue);
    // Page n spans bytes n*4096 to (n+1)*4096-1, so zeroPage 27 clears bytes 110592..114687.
    if (zeroPage >= 0)
        bytes.replace(zeroPage * 4096, 4096, QByteArray(4096, '\0'));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.mdb"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    QElapsedTimer clock;
    clock.start();
    DbConnection connection;
    // The 1 s time-out sits against the 4 s check below, so a read held too long fails the case
    // instead of hanging the whole run.
    connection.setReadTimeout(1000ms);
    DbRecordset records;
    if (connection.openAccess(path, QStringLiteral("qv5827"))) {
        QVERIFY(!records.open(table, connection));
        QVERIFY(!records.openNewerThan(table, connection, QStringLiteral("id"), 0));
        QVERIFY(!records.lastError().isEmpty());
    } else {
        QVERIFY(!connection.lastError().isEmpty());
    }
    QCOMPARE(records.recordCount(), 0);
    QVERIFY(records.isEof() && records.isBof());
    QVERIFY(!records.moveFirst());
    QVERIFY2(clock.elapsed() < 4000, "a damaged file held the read past its time-out");

    // The same connection reads a sound file again afterwards.
    putFile(modemDb(QStringLiteral("SMS.mdb")), path);
    // The same connection is opened again after its own failed open or its failed reads.
    QVERIFY(connection.openAccess(path, QString()));
    QVERIFY(records.open(QStringLiteral("L_SMS"), connection));
    QCOMPARE(records.recordCount(), 30);
}

// Forty rounds of 1 to 4 single-bit flips on a copy of the 35-record file. Each round must return,
// and at least one must still read.
void TestAccessDb::randomBitFlipsNeverHurt()
{
    QFile in(modemDb(QStringLiteral("SMS.next.mdb")));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SMS.mdb"));

    DbConnection connection;
    connection.setReadTimeout(1500ms);
    quint32 seed = 20261201;
    // A fixed linear congruential generator, so every run flips the same bits and a failing round
    // can be replayed.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int read = 0;
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes = original;
        for (int flips = 1 + int(next() % 4); flips > 0; --flips) {
            // Mostly page headers and row tables, where the structure is.
            const qsizetype page = qsizetype(next() % quint32(bytes.size() / 4096));
            // One flip in four may land anywhere in the page; the rest hit its first 64 bytes.
            const qsizetype offset = next() % 4 == 0 ? qsizetype(next() % 4096) : qsizetype(next() % 64);
            // 1 << (next() % 8) picks one bit of the byte; for example, a remainder of 3 gives the
            // mask 0x08.
            bytes[page * 4096 + offset] = char(bytes[page * 4096 + offset] ^ char(1 << (next() % 8)));
        }
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        DbRecordset records;
        // A round counts as read only if both the open and the table read succeed. A failed
        // openAccess skips the read.
        if (connection.openAccess(path, QString()) && records.open(QStringLiteral("L_SMS"), connection))
            ++read;
        QVERIFY(records.recordCount() <= 35 || records.isOpen());
    }
    // Most single flips land where nothing is read; the point is that we got here.
    QVERIFY(read > 0);
}

// A missing file fails openAccess with its path in the error, and reads through that connection
// fail too.
void TestAccessDb::missingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OtInfo.mdb"));
    DbConnection connection;
    QVERIFY(!connection.openAccess(path, QStringLiteral("qv5827")));
    QVERIFY(connection.lastError().contains(path));
    QVERIFY(!connection.isOpen());

    DbRecordset records;
    QVERIFY(!records.open(QStringLiteral("Devices"), connection));
    QVERIFY(!records.lastError().isEmpty());

    // Gone after opening: the read fails, the next one after its return succeeds.
    putFile(modemDb(QStringLiteral("OtInfo.mdb")), path);
    // openAccess succeeds while the file exists. Removing the file afterwards makes the next read
    // fail with its path, because each read goes back to the file.
    QVERIFY(connection.openAccess(path, QStringLiteral("qv5827")));
    QFile::remove(path);
    QVERIFY(!records.open(QStringLiteral("Devices"), connection));
    QVERIFY(records.lastError().contains(path));
    QCOMPARE(records.recordCount(), 0);
    // Restoring the file lets the same connection read again without a new openAccess.
    putFile(modemDb(QStringLiteral("OtInfo.mdb")), path);
    QVERIFY(records.open(QStringLiteral("Devices"), connection));
    QCOMPARE(records.recordCount(), 9);

    QVERIFY(!records.open(QStringLiteral("NoSuchTable"), connection));
    // An unknown table fails the read, and the error names the table.
    QVERIFY(records.lastError().contains(QStringLiteral("NoSuchTable")));

    // close succeeds only on an open connection: the second call returns false, and reads after
    // close fail.
    QVERIFY(connection.close());
    QVERIFY(!records.open(QStringLiteral("Devices"), connection));
    QVERIFY(!connection.close());
}

void TestAccessDb::missingReader()
{
    // A reader program that does not exist already fails openAccess. The error is taken before the
    // reset and must name the program.
    DbConnection::setReaderProgram(QStringLiteral("/nonexistent/vq-mdb-reader"));
    DbConnection connection;
    const bool opened = connection.openAccess(modemDb(QStringLiteral("OtInfo.mdb")), QString());
    const QString error = connection.lastError();
    DbConnection::setReaderProgram(QString());
    QVERIFY(!opened);
    QVERIFY(error.contains(QStringLiteral("vq-mdb-reader")));
}

// Each script stands in for the reader and fails in one way: it runs past the time-out, dies on a
// signal, writes a short stream, writes trailing bytes, or exits with 3. error is a fragment that
// lastError must contain.
void TestAccessDb::readerFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");

    QTest::newRow("never ends") << QByteArray("exec sleep 30") << QStringLiteral("读取数据库超时");
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << QStringLiteral("文件可能已损坏");
    QTest::newRow("stream cut short") << QByteArray("printf 'VQMDB1\\001'") << QStringLiteral("结果不完整");
    QTest::newRow("stream with junk after it")
        << QByteArray("printf 'VQMDB1\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0END!x'")
        << QStringLiteral("结果不完整");
    QTest::newRow("cannot open") << QByteArray("exit 3") << QStringLiteral("无法打开数据库文件");
}

void TestAccessDb::readerFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, error);

    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("OtInfo.mdb")), QString()));
    // 300 ms keeps the wait short. Finishing under 3 s shows the never-ending script was cut at
    // the time-out, not after its sleep 30.
    connection.setReadTimeout(300ms);

    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("fake-reader"));
    QFile file(program);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script + '\n');
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Set after openAccess, so the open uses the real reader and only the table read meets the
    // fake one.
    DbConnection::setReaderProgram(program);
    QElapsedTimer clock;
    clock.start();
    DbRecordset records;
    const bool opened = records.open(QStringLiteral("Devices"), connection);
    const qint64 elapsed = clock.elapsed();
    DbConnection::setReaderProgram(QString());

    QVERIFY(!opened);
    QVERIFY2(records.lastError().contains(error), qPrintable(records.lastError()));
    QCOMPARE(records.recordCount(), 0);
    QVERIFY(elapsed < 3000);
}

void TestAccessDb::damagedStreamRejected()
{
    QProcess reader;
    // Runs the real reader directly, with -- before the file and the table, and feeds its output
    // to parseAccessStream.
    reader.start(DbConnection::readerProgram(),
        {QStringLiteral("--"), modemDb(QStringLiteral("SMS.next.mdb")), QStringLiteral("L_SMS")});
    QVERIFY(reader.waitForFinished(10000));
    const QByteArray stream = reader.readAllStandardOutput();
    const auto whole = parseAccessStream(stream);
    QVERIFY(whole);
    QCOMPARE(whole->rows.size(), 35);

    // Every proper prefix, from 0 bytes up to one byte short, must be rejected, so a partial
    // stream is never taken for a shorter table.
    for (qsizetype cut = 0; cut < stream.size(); ++cut)
        QVERIFY2(!parseAccessStream(stream.left(cut)), qPrintable(QString::number(cut)));
    quint32 seed = 7;
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes = stream;
        seed = seed * 1664525u + 1013904223u;
        // Each round overwrites one byte at a pseudo-random position with the top 8 bits of the
        // seed.
        bytes[qsizetype(seed % quint32(bytes.size()))] = char(seed >> 24);
        const auto table = parseAccessStream(bytes); // parses or is rejected; never reads past the end
        QVERIFY(!table || table->rows.size() <= 35);
    }
}

// Once a reader run crashes on a table of an unchanged file, later reads of that table return the
// stored error without running the reader. This holds for another letter case and through
// openNewerThan. Reading another table runs the reader again.
void TestAccessDb::runawayReadNotRepeatedUntilFileChanges()
{
    // A reader that opens every file and crashes on every table, counting its runs.
    QTemporaryDir dir;
    const QString counter = dir.filePath(QStringLiteral("runs"));
    const QString program = dir.filePath(QStringLiteral("crashing-reader"));
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script answers --probe with the stream header and exit 0, so openAccess passes. Any
    // other call logs a line to the counter and kills itself with SEGV.
    script.write("#!/bin/sh\n[ \"$1\" = --probe ] && { printf VQMDB1; exit 0; }\necho run >> '"
        + counter.toUtf8() + "'\nkill -SEGV $$\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Number of non-probe runs, one logged line each, and 0 before the first run.
    auto runs = [&counter] {
        QFile file(counter);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };

    const QString path = dir.filePath(QStringLiteral("OtInfo.mdb"));
    putFile(modemDb(QStringLiteral("OtInfo.mdb")), path);
    auto setModified = [&path](const QDateTime &when) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // Dated a minute back, so the file counts as settled rather than just written.
    setModified(QDateTime::currentDateTime().addSecs(-60));

    DbConnection::setReaderProgram(program);
    DbConnection connection;
    QVERIFY(connection.openAccess(path, QString()));
    DbRecordset records;
    QVERIFY(!records.open(QStringLiteral("Devices"), connection));
    const QString error = records.lastError();
    QCOMPARE(runs(), 1);
    // Table names match without regard to case: "devices" hits the stored failure of "Devices",
    // and the run count stays at 1.
    QVERIFY(!records.open(QStringLiteral("devices"), connection));
    QVERIFY(!records.openNewerThan(QStringLiteral("Devices"), connection, QStringLiteral("id"), 0));
    QCOMPARE(records.lastError(), error);
    QCOMPARE(runs(), 1);
    QVERIFY(!records.open(QStringLiteral("Other"), connection));
    QCOMPARE(runs(), 2);

    // Written again: tried again. Just written: a failure is not taken as lasting.
    setModified(QDateTime::currentDateTime());
    // With a fresh modification time, each read runs the reader again, so two reads take the count
    // from 2 to 4.
    QVERIFY(!records.open(QStringLiteral("Devices"), connection));
    QVERIFY(!records.open(QStringLiteral("Devices"), connection));
    QCOMPARE(runs(), 4);
    DbConnection::setReaderProgram(QString());
}

// Four threads share one connection and make five reads each. Even threads read the whole
// 55-record table and odd ones read the 25 records newer than 30; all 20 reads must succeed with
// the right counts.
void TestAccessDb::concurrentReadsOnOneConnection()
{
    DbConnection connection;
    QVERIFY(connection.openAccess(modemDb(QStringLiteral("SMS.burst.mdb")), QString()));
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each read uses its own recordset; only the connection and the success counter are
        // shared.
        threads.emplace_back([&connection, &good, t] {
            for (int i = 0; i < 5; ++i) {
                DbRecordset records;
                const bool ok = t % 2 == 0
                    ? records.open(QStringLiteral("L_SMS"), connection) && records.recordCount() == 55
                    : records.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), 30)
                        && records.recordCount() == 25;
                if (ok)
                    ++good;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // 4 threads times 5 reads: a single failed or miscounted read drops the total below 20.
    QCOMPARE(good.load(), 20);
}

// printMdbTable writes the header and one tab-separated, newline-ended line per record to out. It
// returns 0 and writes nothing to err.
void TestAccessDb::printsTable()
{
    QString printed;
    QString errors;
    QTextStream out(&printed);
    QTextStream err(&errors);
    QCOMPARE(printMdbTable(modemDb(QStringLiteral("OtInfo.mdb")), QStringLiteral("Devices"),
                 QStringLiteral("qv5827"), out, err),
        0);
    QVERIFY(errors.isEmpty());
    const QStringList lines = printed.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 11); // header, 9 records, the end of the last line
    QCOMPARE(lines[0], QStringLiteral("id\tComport\tphonum\timsi\ticcid\timei"));
    QCOMPARE(lines[1], QStringLiteral("1\t12\t13800000012\t460012\t898612\t860012"));
    // Record 4 (port 5) has an empty phonum, so two tabs meet.
    QCOMPARE(lines[4], QStringLiteral("4\t5\t\t46005\t89865\t86005"));
    QCOMPARE(lines[10], QString());

    // out still writes into printed, so clearing the string lets the second table's output be
    // checked on its own.
    printed.clear();
    // The SMS file is printed with an empty second argument, and its emoji and Thai row must come
    // out unchanged.
    QCOMPARE(
        printMdbTable(modemDb(QStringLiteral("SMS.next.mdb")), QStringLiteral("L_SMS"), QString(), out, err),
        0);
    QVERIFY(
        printed.contains(QStringLiteral("34\tcode 777 ∑ emoji 😀 ภาษาไทย\t13800000012\t2026/12/2 8:00:12\n")));
}

// Errors return 1 and go to err, naming the missing table or file; nothing is printed to out.
void TestAccessDb::printReportsErrors()
{
    QString printed;
    QString errors;
    QTextStream out(&printed);
    QTextStream err(&errors);
    QCOMPARE(
        printMdbTable(modemDb(QStringLiteral("OtInfo.mdb")), QStringLiteral("Nope"), QString(), out, err), 1);
    QVERIFY(errors.contains(QStringLiteral("Nope")));
    QVERIFY(printed.isEmpty());

    errors.clear();
    QCOMPARE(
        printMdbTable(modemDb(QStringLiteral("missing.mdb")), QStringLiteral("Devices"), QString(), out, err),
        1);
    QVERIFY(errors.contains(QStringLiteral("missing.mdb")));
}

// A GUI-less main gives a QCoreApplication, which is enough for QProcess, the threads and the
// temporary folders used here.
QTEST_GUILESS_MAIN(TestAccessDb)
#include "tst_accessdb.moc"
