#pragma once

#include "merchant/bridge/DeviceSource.h"
#include "merchant/bridge/ModemBridges.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stop_token>

namespace vq {

class DbConnection;

// The key an SMS is remembered by: the same text from the same SIM at another time is a
// new message.
QString smsSeenKey(const QString &simnum, const QString &content, const QString &time);

// The devices (SIM slots) of a modem-pool program's "Devices" table. Slots without a number
// are counted but not listed; the list is ordered by port as a number (anything else counts
// as 0), equal ports in table order. An unreadable table reads as no devices.
class DatabaseDeviceSource final : public DeviceSource
{
public:
    explicit DatabaseDeviceSource(std::shared_ptr<DbConnection> devices);
    DeviceReading read(std::stop_token stop) override;

private:
    std::shared_ptr<DbConnection> m_devices;
};

// One record of a modem-pool program's "L_SMS" table.
struct SmsRow
{
    qint64 id = 0; // 0 in a table without an "id" column
    QString content;
    QString simnum;
    QString time;
};

// Where the SMS poller reads the table from: the program's Access file, or a test's script.
class SmsRowSource
{
public:
    virtual ~SmsRowSource() = default;
    // The records whose "id" is above `afterId`, ascending by it; nothing when the table could
    // not be read (or has no "id" column).
    virtual std::optional<QList<SmsRow>> readAfter(qint64 afterId, std::stop_token stop) = 0;
    // Every record in table order; `keyed` tells whether the table has an "id" column.
    virtual std::optional<QList<SmsRow>> readAll(bool &keyed, std::stop_token stop) = 0;
    // The largest "id" the table holds (0 when empty); nothing when it could not be read. May
    // read the whole table: asked only when the newest record read before has gone.
    virtual std::optional<qint64> largestId(std::stop_token stop) = 0;
};

// Where a program keeps its SMS in an Access file: the table, its key and the three fields.
struct SmsTableLayout
{
    QString table;
    QString key;
    QString content;
    QString simnum;
    QString time;
};
// The "L_SMS" table of the modem-pool programs that the database bridge reads.
SmsTableLayout modemSmsLayout();
// Reads the SMS table of an open Access file laid out as `layout`.
std::shared_ptr<SmsRowSource> makeAccessSmsRows(std::shared_ptr<DbConnection> file, SmsTableLayout layout);

// Polls a modem-pool program's "L_SMS" table and forwards what is new. Only the records
// above the largest id read so far are fetched, so a cycle costs the same however large the
// table grows; every new record is forwarded (newest first), however many came at once.
// The first cycle only takes note of what is already there.
//
// A program may write a record first and fill in its text or SIM a moment later. Such a
// record is not taken as seen: later cycles read again from just below the oldest one still
// unfinished, and forward it once it is complete. One that stays empty is given up once it
// lies more than kUnfinishedWindow ids behind the newest, so it cannot make every cycle read
// ever more of the table.
//
// With a cursor key, where it stopped (the last id read and the unfinished records) is kept by
// the host together with the SMS it forwarded. The first cycle of a later run then goes on
// from there, forwarding what came meanwhile; only without a kept cursor, or when the table's
// ids went back below it (the file was made anew), does the first cycle just take note.
//
// A table made anew while the poller runs numbers its records from the start again, below the
// largest id read: every cycle also reads the newest record read before, and when that one has
// gone and the table's largest id lies below it, reading starts again from the start (the
// seen keys keep what was already forwarded from coming twice).
class SmsPoller final
{
public:
    static constexpr qint64 kUnfinishedWindow = 200;

    SmsPoller(std::shared_ptr<DbConnection> sms, BridgeHost &host, ModemProgram program);
    SmsPoller(std::shared_ptr<SmsRowSource> rows, BridgeHost &host, ModemProgram program);
    SmsPoller(std::shared_ptr<SmsRowSource> rows, BridgeHost &host, ModemProgram program, QString cursorKey);

    // The line logged when the table's ids went back below the kept cursor.
    static QString rebuiltText();

    // One cycle: reads what is new and forwards it (except in the first cycle). Answers the
    // batch it forwarded. A stop ends a read in progress at once (the cycle finds nothing).
    SmsBatch cycle(std::stop_token stop = {});
    // Cycles with a random 1-3 s pause between them, until the numbers are gone or a stop.
    void run(std::stop_token stop);

    // The ids of records still waiting for their text or SIM, oldest first.
    QList<qint64> unfinished() const { return m_unfinished; }

private:
    // The records of the table not seen yet, newest first; false when the table could not be read.
    bool readNew(SmsBatch &batch, std::stop_token stop);

    // On the first read: goes on from the kept cursor, unless the ids went back below it.
    void resumeFromKept(const QList<SmsRow> &rows, std::stop_token stop);
    // After a later read from `from` that no longer holds the newest record read before:
    // whether the table was made anew (its ids went back below that record's).
    bool madeAnew(std::stop_token stop);

    std::shared_ptr<SmsRowSource> m_rows;
    BridgeHost &m_host;
    ModemProgram m_program;
    QString m_cursorKey;
    qint64 m_lastKey = 0;
    QList<qint64> m_unfinished; // ascending
    bool m_keyed = true; // false for a table without an "id" column: read whole
    bool m_firstCycle = true;
    bool m_resumed = false; // the first cycle went on from a kept cursor
    qint64 m_goneChecked = -1; // the newest id read whose absence was already looked into
    std::optional<SmsCursor> m_savedCursor; // as the host last kept it
};

// The key a reader's cursor is kept under: the program's folder, the file and the table.
QString smsCursorKey(const QString &programFolder, const QString &file, const QString &table);

// Forwards every SMS of the batch, in batch order.
void uploadBatch(const SmsBatch &batch, BridgeHost &host);

// The database bridge of 新酷卡 and 酷网通. The device connection is shared by both programs;
// each has its own SMS and third connection. Connections stay for the life of the bridge.
class DatabaseBridge final : public ModemDatabaseBridge
{
public:
    // `password` is the modem programs' database password setting.
    explicit DatabaseBridge(QString password);
    ~DatabaseBridge() override;

    // Opens Data/OtInfo.mdb, Data/SMS.mdb and Data/SUCCESS.mdb in the folder the detection
    // found (BridgeState's program folder), in that order, stopping at the first failure.
    QString openModemDatabases(ModemProgram program, std::stop_token stop) override;
    void start(ModemProgram program, BridgeHost &host, std::stop_token stop) override;

    DeviceReading readDevices(std::stop_token stop = {});
    // The SMS poller's thread body.
    void pollSms(ModemProgram program, BridgeHost &host, std::stop_token stop);

private:
    struct ProgramConnections;
    ProgramConnections &connectionsOf(ModemProgram program);

    QString m_password;
    std::shared_ptr<DbConnection> m_devices;
    std::unique_ptr<ProgramConnections> m_xinKuKa;
    std::unique_ptr<ProgramConnections> m_kuWangTong;
};

} // namespace vq
