#pragma once

#include "merchant/bridge/BridgeHost.h"

#include <QString>
#include <memory>
#include <stop_token>

namespace vq {

// The database bridge of 新酷卡 and 酷网通: their Access files next to the executable, read
// for the device list and (by the SMS intake setting) for new SMS. The bridge detection
// calls it after it has found the program and set BridgeState's program folder.
class ModemDatabaseBridge
{
public:
    virtual ~ModemDatabaseBridge() = default;

    // Opens the program's databases: "1" when they opened, else a failure text.
    virtual QString openModemDatabases(ModemProgram program, std::stop_token stop) = 0;
    // The bridge's start-up; runs on a worker thread of the host until it has started the
    // number sync and the SMS intake.
    virtual void start(ModemProgram program, BridgeHost &host, std::stop_token stop) = 0;
};

// The window-reading bridges of 酷卡, 叮叮摩卡 and 嘻唰唰.
class WindowReadingBridges
{
public:
    virtual ~WindowReadingBridges() = default;

    // Whether this build can read that program at all; detection says so plainly when not.
    virtual bool supports(ModemProgram program) const = 0;
    // Opens the program's message database: "0" opened, "1" not opened, or a locating failure text.
    virtual QString openDatabase(ModemProgram program, std::stop_token stop) = 0;
    virtual void start(ModemProgram program, BridgeHost &host, std::stop_token stop) = 0;
};

// The bridges this build has. The database bridge opens the modem databases with the
// password of the client settings; the window readers are not built yet and support no
// program.
std::shared_ptr<ModemDatabaseBridge> makeModemDatabaseBridge(const QString &databasePassword);
std::shared_ptr<WindowReadingBridges> makeWindowReadingBridges();

} // namespace vq
