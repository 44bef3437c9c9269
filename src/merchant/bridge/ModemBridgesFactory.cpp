// The bridges this build offers to the bridge detection. The database and window-reading
// bridges replace the stand-ins below when they are built.
#include "merchant/bridge/ModemBridges.h"

namespace vq {

namespace {

class UnavailableDatabaseBridge final : public ModemDatabaseBridge
{
public:
    QString openModemDatabases(ModemProgram, std::stop_token) override
    {
        return QStringLiteral("数据库方式暂不可用");
    }
    void start(ModemProgram, BridgeHost &, std::stop_token) override { }
};

class UnavailableWindowBridges final : public WindowReadingBridges
{
public:
    QString openDatabase(ModemProgram, std::stop_token) override { return QStringLiteral("1"); }
    void start(ModemProgram, BridgeHost &, std::stop_token) override { }
};

} // namespace

std::shared_ptr<ModemDatabaseBridge> makeModemDatabaseBridge()
{
    return std::make_shared<UnavailableDatabaseBridge>();
}

std::shared_ptr<WindowReadingBridges> makeWindowReadingBridges()
{
    return std::make_shared<UnavailableWindowBridges>();
}

} // namespace vq
