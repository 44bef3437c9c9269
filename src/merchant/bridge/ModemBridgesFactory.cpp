// The bridges this build offers to the bridge detection.
#include "merchant/bridge/DatabaseBridge.h"
#include "merchant/bridge/ModemBridges.h"
#include "merchant/windowbridge/WindowBridge.h"

namespace vq {

std::shared_ptr<ModemDatabaseBridge> makeModemDatabaseBridge(const QString &databasePassword)
{
    // Each call makes a separate bridge, which opens the modem databases with this password.
    return std::make_shared<DatabaseBridge>(databasePassword);
}

std::shared_ptr<WindowReadingBridges> makeWindowReadingBridges()
{
    // Reads windows with this system's reader; should that give none, the bridges support no
    // program.
    return makeWindowReadingBridges(ForeignListView::createForThisSystem());
}

std::shared_ptr<WindowReadingBridges> makeWindowReadingBridges(std::shared_ptr<ForeignListView> lists)
{
    return std::make_shared<WindowBridge>(std::move(lists));
}

} // namespace vq
