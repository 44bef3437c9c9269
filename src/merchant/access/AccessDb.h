#pragma once

#include "merchant/access/AccessTable.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>
#include <stop_token>

class QTextStream;

namespace vq {

// An Access (Jet 3/4) database file opened for reading tables another program keeps writing.
//
// Every read runs vq-mdb-reader (libmdb) as a child process: libmdb crashes or loops forever on
// some truncated or damaged files, and a file that is being written can look like one. Such a
// read fails with an error text after at most readTimeout(); the client goes on. Each read sees
// the file as it is at that moment, so rows appended since the last read are always there.
// A table whose read ran away fails at once, without a new reader, until its file changes.
//
// Thread-safe: one lock per connection guards its state; reads on one connection from several
// threads run side by side in their own processes. A read given a stop token ends at once when
// the stop is requested: its reader is killed and the read fails. No operation throws.
class DbConnection final
{
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // Opens the file if it exists and reads as an Access database. The Jet database password
    // is accepted for the caller's sake but not checked and not kept: libmdb reads protected
    // files without it (the password guards only Microsoft's own engine), so a wrong password
    // does not fail here as it would under Jet.
    bool openAccess(
        const QString &filePath, const QString &password, bool hasPassword = true, std::stop_token stop = {});
    bool close();
    bool isOpen() const;
    QString filePath() const;
    QString lastError() const;

    // How long one read may take before the reader is killed and the read fails.
    void setReadTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds readTimeout() const;

    // The reader executable: by default next to the application, else the one in the build
    // tree. Empty restores the default.
    static void setReaderProgram(const QString &path);
    static QString readerProgram();

private:
    friend class DbRecordset;

    struct Snapshot
    {
        QString path;
        std::chrono::milliseconds timeout{};
        std::optional<quint32> expectRows;
    };
    // What a keyed read left behind: for a key, how many records the table held up to it then.
    // Kept for the largest key read and just below each of the newest records read, where a
    // poll that looks at an unfinished record again starts.
    using TailMarks = QMap<qint64, quint32>;

    // The file's size and modification time, which say whether it changed.
    struct FileStamp
    {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    struct Runaway
    {
        FileStamp stamp;
        QString error;
    };

    std::optional<Snapshot> snapshot(const QString &tailKey, qint64 after);
    void remember(const QString &path, const QString &tailKey, TailMarks marks);
    std::optional<QString> knownRunaway(
        const QString &path, const QString &table, const FileStamp &stamp) const;
    void rememberRunaway(
        const QString &path, const QString &table, const FileStamp &stamp, const QString &error);
    void setLastError(const QString &error);

    mutable QMutex m_mutex;
    QString m_path;
    bool m_open = false;
    QString m_lastError;
    std::chrono::milliseconds m_timeout;
    QHash<QString, TailMarks> m_tailMarks;
    QHash<QString, Runaway> m_runaways; // by table, letter case ignored
};

// The records of one read of a table, with a cursor over them. Not shared between threads;
// the bridges make one per read. Moves and field reads follow ADO's rules: after opening, the
// first record is current (both BOF and EOF hold for an empty set); moving past either end
// sets BOF or EOF; reading a field there fails.
class DbRecordset final
{
public:
    DbRecordset();
    ~DbRecordset();
    DbRecordset(const DbRecordset &) = delete;
    DbRecordset &operator=(const DbRecordset &) = delete;

    // "SELECT * FROM table": every record, in the table's order. Only whole tables are read;
    // no SQL text reaches the reader.
    bool open(const QString &table, DbConnection &connection, std::stop_token stop = {});
    // The records whose integer field `keyField` (an AutoNumber id) is above `afterKey`,
    // ascending by it; with `maxRecords` > 0 only that many with the largest keys. Once a
    // table has been read this way, asking again from the largest key seen reads only the
    // newest pages, so a poll costs the same however large the table is.
    bool openNewerThan(const QString &table, DbConnection &connection, const QString &keyField,
        qint64 afterKey, int maxRecords = 0, std::stop_token stop = {});
    void close();
    bool isOpen() const;

    int recordCount() const;
    bool moveFirst();
    bool moveLast();
    bool moveNext();
    bool movePrevious();
    bool isBof() const;
    bool isEof() const;

    int fieldCount() const;
    QString fieldName(int index) const;
    // The current record's field (letter case ignored); an invalid QVariant for a null field
    // or a failure (see lastError()).
    QVariant getValue(const QString &field);
    // The same as text (AccessTable.h): dates "yyyy/M/d H:mm:ss"; empty for null or failure.
    QString getText(const QString &field);
    bool isNull(const QString &field);

    // Why the last operation failed; empty after one that succeeded.
    QString lastError() const;

private:
    bool read(const QString &table, DbConnection &connection, const QString &keyField, qint64 afterKey,
        int maxRecords, std::stop_token stop);
    const QVariant *field(const QString &name);
    bool fail(const QString &error);

    std::optional<AccessTable> m_table;
    int m_position = 0;
    QString m_lastError;
};

// vq-tool mdb FILE TABLE [--password P]: the column names, then one line per record, values
// tab-separated (tabs, line breaks and backslashes inside values written as \t \n \r \\).
// Returns 0, or 1 after writing the error to `err`.
int printMdbTable(
    const QString &file, const QString &table, const QString &password, QTextStream &out, QTextStream &err);

} // namespace vq
