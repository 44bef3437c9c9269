// The bridges this build offers to the bridge detection. The window-reading bridges replace
// the stand-in below when they are built.
#include "merchant/bridge/DatabaseBridge.h"
#include "merchant/bridge/ModemBridges.h"

namespace vq {

namespace {

class UnavailableWindowBridges final : public WindowReadingBridges
{
public:
    bool supports(ModemProgram) const override { return false; }
    QString openDatabase(ModemProgram, std::stop_token) override { return QStringLiteral("1"); }
    void start(ModemProgram, BridgeHost &, std::stop_token) override { }
};

} // namespace

std::shared_ptr<ModemDatabaseBridge> makeModemDatabaseBridge(const QString &databasePassword)
{
    return std::make_shared<DatabaseBridge>(databasePassword);
}

std::shared_ptr<WindowReadingBridges> makeWindowReadingBridges()
{
    return std::make_shared<UnavailableWindowBridges>();
}

} // namespace vq
