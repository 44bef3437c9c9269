#pragma once

#include "merchant/bridge/DeviceSource.h"
#include "merchant/bridge/ModemBridges.h"

#include <QList>
#include <QString>
#include <memory>
#include <stop_token>

namespace vq {

class DbConnection;

// One SMS taken from a modem-pool program's table, as it is forwarded.
struct ModemSms
{
    QString phone;
    QString content;

    friend bool operator==(const ModemSms &, const ModemSms &) = default;
};
using SmsBatch = QList<ModemSms>;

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

// Polls a modem-pool program's "L_SMS" table and forwards what is new. Only the records
// above the largest id read so far are fetched, so a cycle costs the same however large the
// table grows; every new record is forwarded (newest first), however many came at once.
// The first cycle only takes note of what is already there.
class SmsPoller final
{
public:
    SmsPoller(std::shared_ptr<DbConnection> sms, BridgeHost &host, ModemProgram program);

    // One cycle: reads what is new and forwards it (except in the first cycle). Answers the
    // batch it forwarded.
    SmsBatch cycle();
    // Cycles with a random 1-3 s pause between them, until the numbers are gone or a stop.
    void run(std::stop_token stop);

private:
    // The records of the table not seen yet, newest first; false when the table could not be read.
    bool readNew(SmsBatch &batch);

    std::shared_ptr<DbConnection> m_sms;
    BridgeHost &m_host;
    ModemProgram m_program;
    qint64 m_lastKey = 0;
    bool m_keyed = true; // false for a table without an "id" column: read whole
    bool m_firstCycle = true;
};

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

    DeviceReading readDevices();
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
