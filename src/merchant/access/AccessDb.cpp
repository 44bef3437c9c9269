/*
 * Reads Access tables through an external reader program, behind an ADO-like connection and
 * recordset pair. DbConnection keeps, under its mutex, the file path, open flag, timeout, last
 * error, per-table tail marks and remembered failures; openAccess only probes the file with the
 * reader. DbRecordset::read takes a snapshot of that state, runs the reader for one table and
 * holds the whole result in memory for cursor moves and field lookups, which fail with ADO's error
 * texts. Keyed reads record how many rows lie at or below recent keys and send the mark for the
 * next start key back as expectRows. printMdbTable dumps one table as tab-separated text.
 */
#include "merchant/access/AccessDb.h"

#include "merchant/access/AccessReaderProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>

namespace vq {

namespace {

using namespace std::chrono_literals;

// Each reader run may take ten seconds unless setReadTimeout changes it.
constexpr auto kDefaultTimeout = 10s;

// ADO's texts for these cases, so the last error reads the same as on Windows.
const QString &noCurrentRecord()
{
    // Function-local statics are built once, on first use, with thread-safe initialization.
    static const QString text
        = QStringLiteral("BOF 或 EOF 中有一个是“真”，或者当前的记录已被删除，所需的操作要求一个当前的记录。");
    return text;
}

const QString &objectClosed()
{
    static const QString text = QStringLiteral("对象关闭时，不允许操作。");
    return text;
}

QMutex &readerMutex()
{
    // Guards readerOverride, which every connection shares.
    static QMutex mutex;
    return mutex;
}

QString &readerOverride()
{
    static QString path;
    return path;
}

QString defaultReader()
{
    // Without an application object there is no application directory, so an empty one is passed.
    return locateAccessReader(
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

QString tailKeyOf(const QString &table, const QString &keyField)
{
    // Lower-casing lets names that differ only in case share one key: ("Orders", "ID") and
    // ("orders", "id") both give "orders\nid".
    return table.toLower() + QLatin1Char('\n') + keyField.toLower();
}

// A failure is taken as lasting only for a file nobody had written for a while when the read
// began: a write in the same clock tick as an earlier one leaves the time unchanged.
constexpr qint64 kQuietMs = 2000;

// How many of a keyed read's newest records get a tail mark of their own.
constexpr qsizetype kMarkedRecords = 256;

QString missingFile(const QString &path)
{
    return QStringLiteral("找不到文件：") + path;
}

QString escapedForLine(QString text)
{
    // Backslash is escaped first, so the backslashes added for tab, newline and return are not
    // doubled; a tab becomes backslash and t, while a real backslash followed by t becomes three
    // characters.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

} // namespace

// --- DbConnection -------------------------------------------------------------------------

DbConnection::DbConnection()
    : m_timeout(kDefaultTimeout)
{ }

DbConnection::~DbConnection() = default;

bool DbConnection::openAccess(
    const QString &filePath, const QString &password, bool hasPassword, std::stop_token stop)
{
    // Jet would check the password here; libmdb cannot, and it is not kept (see the header).
    Q_UNUSED(password);
    Q_UNUSED(hasPassword);
    std::chrono::milliseconds timeout;
    {
        // The state is reset under the lock before the probe, so a read started meanwhile sees the
        // connection closed; the timeout is copied for use outside the lock.
        QMutexLocker lock(&m_mutex);
        m_open = false;
        m_path = filePath;
        m_tailMarks.clear();
        m_runaways.clear();
        timeout = m_timeout;
    }
    // A missing file fails before the reader is started and leaves the connection closed.
    if (!QFileInfo(filePath).isFile()) {
        setLastError(missingFile(filePath));
        return false;
    }
    AccessReadRequest probe;
    probe.file = filePath;
    probe.probe = true;
    // The probe runs without the lock, so other calls on this connection are not held up for as
    // long as the timeout.
    const AccessReadResult result = runAccessReader(probe, readerProgram(), timeout, std::move(stop));
    QMutexLocker lock(&m_mutex);
    if (m_path != filePath)
        return false; // opened again meanwhile; that open decides
    // The connection counts as open only when the probe returned a table; its error, empty or not,
    // becomes the last error.
    m_open = result.table.has_value();
    m_lastError = result.error;
    return m_open;
}

bool DbConnection::close()
{
    QMutexLocker lock(&m_mutex);
    // Closing a connection that is not open fails with the closed-object text.
    if (!m_open) {
        m_lastError = objectClosed();
        return false;
    }
    m_open = false;
    // Marks and remembered failures belong to one opened file and are dropped with it.
    m_tailMarks.clear();
    m_runaways.clear();
    m_lastError.clear();
    return true;
}

bool DbConnection::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

QString DbConnection::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

QString DbConnection::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastError;
}

void DbConnection::setReadTimeout(std::chrono::milliseconds timeout)
{
    QMutexLocker lock(&m_mutex);
    m_timeout = timeout;
}

std::chrono::milliseconds DbConnection::readTimeout() const
{
    QMutexLocker lock(&m_mutex);
    return m_timeout;
}

void DbConnection::setReaderProgram(const QString &path)
{
    QMutexLocker lock(&readerMutex());
    readerOverride() = path;
}

QString DbConnection::readerProgram()
{
    {
        QMutexLocker lock(&readerMutex());
        // An empty override falls back to the located default.
        if (!readerOverride().isEmpty())
            return readerOverride();
    }
    // The default is located once per process and reused afterwards.
    static const QString found = defaultReader();
    return found;
}

std::optional<DbConnection::Snapshot> DbConnection::snapshot(const QString &tailKey, qint64 after)
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return std::nullopt;
    // Path and timeout are copied under the lock so the read can use them after it is released;
    // expectRows is set only when a mark exists for exactly this start key.
    Snapshot s{m_path, m_timeout, std::nullopt};
    if (!tailKey.isEmpty()) {
        const auto marks = m_tailMarks.constFind(tailKey);
        if (marks != m_tailMarks.cend()) {
            const auto mark = marks->constFind(after);
            if (mark != marks->cend())
                s.expectRows = *mark;
        }
    }
    return s;
}

void DbConnection::remember(const QString &path, const QString &tailKey, TailMarks marks)
{
    QMutexLocker lock(&m_mutex);
    // Marks are kept only while the connection is open on the same file, so a read that ends after
    // a close or a reopen stores nothing.
    if (m_open && m_path == path)
        m_tailMarks.insert(tailKey, std::move(marks));
}

std::optional<QString> DbConnection::knownRunaway(
    const QString &path, const QString &table, const FileStamp &stamp) const
{
    QMutexLocker lock(&m_mutex);
    // A remembered failure applies only while the file's size and modification time are unchanged;
    // any new stamp lets the table be read again.
    const auto known = m_runaways.constFind(table.toLower());
    if (m_path != path || known == m_runaways.cend() || !(known->stamp == stamp))
        return std::nullopt;
    return known->error;
}

void DbConnection::rememberRunaway(
    const QString &path, const QString &table, const FileStamp &stamp, const QString &error)
{
    QMutexLocker lock(&m_mutex);
    if (m_open && m_path == path)
        m_runaways.insert(table.toLower(), {stamp, error});
}

void DbConnection::setLastError(const QString &error)
{
    QMutexLocker lock(&m_mutex);
    m_lastError = error;
}

// --- DbRecordset --------------------------------------------------------------------------

DbRecordset::DbRecordset() = default;
DbRecordset::~DbRecordset() = default;

bool DbRecordset::open(const QString &table, DbConnection &connection, std::stop_token stop)
{
    // No key field, start 0 and limit 0: a full-table read, which stores no tail marks.
    return read(table, connection, QString(), 0, 0, std::move(stop));
}

bool DbRecordset::openNewerThan(const QString &table, DbConnection &connection, const QString &keyField,
    qint64 afterKey, int maxRecords, std::stop_token stop)
{
    if (keyField.isEmpty())
        return fail(QStringLiteral("字段名为空"));
    // A negative limit becomes 0.
    return read(table, connection, keyField, afterKey, qMax(0, maxRecords), std::move(stop));
}

bool DbRecordset::read(const QString &table, DbConnection &connection, const QString &keyField,
    qint64 afterKey, int maxRecords, std::stop_token stop)
{
    // Any earlier result is dropped first, so a failed read leaves the recordset closed.
    close();
    if (table.isEmpty())
        return fail(QStringLiteral("表名为空"));
    const QString tailKey = keyField.isEmpty() ? QString() : tailKeyOf(table, keyField);
    const auto snapshot = connection.snapshot(tailKey, afterKey);
    if (!snapshot)
        return fail(objectClosed());
    const QFileInfo file(snapshot->path);
    if (!file.isFile())
        return fail(missingFile(snapshot->path));
    // The stamp is taken before the reader runs, so a write during the read shows up as a new
    // stamp on the next read.
    const DbConnection::FileStamp stamp{file.size(), file.lastModified().toMSecsSinceEpoch()};
    if (const auto error = connection.knownRunaway(snapshot->path, table, stamp))
        return fail(*error);
    // Quiet means unchanged for more than 2 seconds: a file modified 500 ms before the read is not
    // quiet, so a runaway failure on it is not remembered and the next read tries again.
    const bool quiet = QDateTime::currentMSecsSinceEpoch() - stamp.modifiedMs > kQuietMs;

    AccessReadRequest request;
    request.file = snapshot->path;
    request.table = table;
    request.keyField = keyField;
    request.after = afterKey;
    request.expectRows = snapshot->expectRows;
    request.limit = quint32(maxRecords);
    AccessReadResult result
        = runAccessReader(request, DbConnection::readerProgram(), snapshot->timeout, std::move(stop));
    if (result.runaway && quiet)
        connection.rememberRunaway(snapshot->path, table, stamp, result.error);
    if (!result.table)
        return fail(result.error);

    m_table = std::move(result.table);
    m_position = 0;
    m_lastError.clear();
    if (!keyField.isEmpty()) {
        // Every record the table holds now has a key up to the largest one read (or up to
        // afterKey when nothing was new), which is where the next poll starts. The records
        // read are the newest ones, ascending: below the i-th of n there are all but n - i.
        const int key = m_table->columnIndex(keyField);
        const QList<QVariantList> &rows = m_table->rows;
        const quint32 total = m_table->definedRows;
        qint64 largest = afterKey;
        DbConnection::TailMarks marks;
        // Example: total 10 and keys 7, 8, 9 read (n = 3) give marks 6 to 7, 7 to 8, 8 to 9, plus
        // largest 9 to 10, so a later read after key 8 expects 9 rows.
        if (key >= 0 && !rows.isEmpty()) {
            largest = qMax(largest, rows.constLast().at(key).toLongLong());
            const qsizetype n = rows.size();
            // Only the newest 256 rows get marks, which bounds the map; a row is skipped when more
            // rows were read than the table reports.
            for (qsizetype i = qMax<qsizetype>(0, n - kMarkedRecords); i < n; ++i) {
                const qsizetype atOrAbove = n - i;
                if (qsizetype(total) >= atOrAbove)
                    marks.insert(rows.at(i).at(key).toLongLong() - 1, quint32(qsizetype(total) - atOrAbove));
            }
        }
        // The largest key always gets a mark with the total, even when nothing new was read, so
        // the next poll from it finds one.
        marks.insert(largest, total);
        // The new map replaces the whole earlier one for this table and key field.
        connection.remember(snapshot->path, tailKey, std::move(marks));
    }
    return true;
}

void DbRecordset::close()
{
    m_table.reset();
    m_position = 0;
}

bool DbRecordset::isOpen() const
{
    return m_table.has_value();
}

int DbRecordset::recordCount() const
{
    return m_table ? int(m_table->rows.size()) : 0;
}

bool DbRecordset::moveFirst()
{
    if (!m_table)
        return fail(objectClosed());
    // An empty result has no first record, so the move fails with the no-current-record text.
    if (m_table->rows.isEmpty())
        return fail(noCurrentRecord());
    m_position = 0;
    m_lastError.clear();
    return true;
}

bool DbRecordset::moveLast()
{
    if (!m_table)
        return fail(objectClosed());
    if (m_table->rows.isEmpty())
        return fail(noCurrentRecord());
    m_position = recordCount() - 1;
    m_lastError.clear();
    return true;
}

bool DbRecordset::moveNext()
{
    if (!m_table)
        return fail(objectClosed());
    // The last record may step once more, to EOF at position recordCount(); a further step fails.
    if (isEof())
        return fail(noCurrentRecord());
    ++m_position;
    m_lastError.clear();
    return true;
}

bool DbRecordset::movePrevious()
{
    if (!m_table)
        return fail(objectClosed());
    // The first record may step back once, to BOF at position -1; a further step fails.
    if (isBof())
        return fail(noCurrentRecord());
    --m_position;
    m_lastError.clear();
    return true;
}

bool DbRecordset::isBof() const
{
    return !m_table || m_position < 0 || m_table->rows.isEmpty();
}

bool DbRecordset::isEof() const
{
    return !m_table || m_position >= recordCount();
}

int DbRecordset::fieldCount() const
{
    return m_table ? int(m_table->columns.size()) : 0;
}

QString DbRecordset::fieldName(int index) const
{
    if (!m_table || index < 0 || index >= fieldCount())
        return {};
    return m_table->columns.at(index).name;
}

// Checks run in a fixed order, so the error reported is the first that applies: empty name, no
// result, unknown field, then no current record.
const QVariant *DbRecordset::field(const QString &name)
{
    if (name.isEmpty()) {
        fail(QStringLiteral("字段名为空"));
        return nullptr;
    }
    if (!m_table) {
        fail(QStringLiteral("找不到记录"));
        return nullptr;
    }
    const int column = m_table->columnIndex(name);
    if (column < 0) {
        fail(QStringLiteral("找不到字段"));
        return nullptr;
    }
    if (isBof() || isEof()) {
        fail(noCurrentRecord());
        return nullptr;
    }
    m_lastError.clear();
    // The pointer points into the stored rows and is valid only until the next read or close.
    return &m_table->rows.at(m_position).at(column);
}

QVariant DbRecordset::getValue(const QString &name)
{
    const QVariant *value = field(name);
    return value ? *value : QVariant();
}

QString DbRecordset::getText(const QString &name)
{
    const QVariant *value = field(name);
    return value ? accessValueText(*value) : QString();
}

bool DbRecordset::isNull(const QString &name)
{
    const QVariant *value = field(name);
    // A failed lookup and an invalid value both count as null.
    return !value || !value->isValid();
}

QString DbRecordset::lastError() const
{
    return m_lastError;
}

bool DbRecordset::fail(const QString &error)
{
    // Returns false so callers can end with return fail(...).
    m_lastError = error;
    return false;
}

// --- vq-tool ------------------------------------------------------------------------------

int printMdbTable(
    const QString &file, const QString &table, const QString &password, QTextStream &out, QTextStream &err)
{
    DbConnection connection;
    // openAccess ignores the password and its flag, so any password opens the file.
    if (!connection.openAccess(file, password, !password.isEmpty())) {
        err << connection.lastError() << '\n';
        return 1;
    }
    DbRecordset records;
    if (!records.open(table, connection)) {
        err << records.lastError() << '\n';
        return 1;
    }
    QStringList line;
    // The first line lists the field names, then one line per record, fields joined by tabs and
    // escaped so each record stays on one line.
    for (int i = 0; i < records.fieldCount(); ++i)
        line << escapedForLine(records.fieldName(i));
    out << line.join(QLatin1Char('\t')) << '\n';
    // Walks from the first record until EOF; an empty table prints only the header line.
    for (; !records.isEof(); records.moveNext()) {
        line.clear();
        for (int i = 0; i < records.fieldCount(); ++i)
            line << escapedForLine(records.getText(records.fieldName(i)));
        out << line.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
    // Returns 0 on success and 1 after an error written to err.
    return 0;
}

} // namespace vq
