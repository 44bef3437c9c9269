#pragma once

#include "merchant/bridge/BridgeHost.h"

#include <QString>
#include <memory>
#include <stop_token>

namespace vq {

class ForeignListView;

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
    // Finds the program's folder and opens its message database: "0" opened, "1" for every
    // failure (a program or folder that cannot be found included).
    virtual QString openDatabase(ModemProgram program, ProgramLocator &locator, std::stop_token stop) = 0;
    virtual void start(ModemProgram program, BridgeHost &host, std::stop_token stop) = 0;
};

// The bridges this build has. The database bridge opens the modem databases with the
// password of the client settings; the window bridges read lists with this system's reader
// of other programs' windows (or with `lists`; with none they support no program).
std::shared_ptr<ModemDatabaseBridge> makeModemDatabaseBridge(const QString &databasePassword);
std::shared_ptr<WindowReadingBridges> makeWindowReadingBridges();
std::shared_ptr<WindowReadingBridges> makeWindowReadingBridges(std::shared_ptr<ForeignListView> lists);

} // namespace vq
