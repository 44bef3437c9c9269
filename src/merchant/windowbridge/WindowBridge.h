#pragma once

#include "merchant/bridge/ModemBridges.h"
#include "platform/os/ForeignListView.h"

#include <memory>

namespace vq {

class DbConnection;
struct WindowVariant;

// The bridges of 酷卡, 叮叮摩卡 and 嘻唰唰: numbers read from the list in the program's window,
// SMS from its inbox database (酷卡, 嘻唰唰) or its receive-record files (叮叮摩卡). Each program
// with an inbox has its own connection, so one bridge never closes another's database.
class WindowBridge final : public WindowReadingBridges
{
public:
    // Without a list reader no program is supported.
    explicit WindowBridge(std::shared_ptr<ForeignListView> lists);
    ~WindowBridge() override;

    bool supports(ModemProgram program) const override;
    QString openDatabase(ModemProgram program, ProgramLocator &locator, std::stop_token stop) override;
    void start(ModemProgram program, BridgeHost &host, std::stop_token stop) override;

    // The start-up's failure line when the program's list cannot be read.
    static QString failureLine(const WindowVariant &variant);

private:
    std::shared_ptr<DbConnection> inboxOf(ModemProgram program) const;

    std::shared_ptr<ForeignListView> m_lists;
    std::shared_ptr<DbConnection> m_coolCardInbox;
    std::shared_ptr<DbConnection> m_powerMmsInbox;
};

} // namespace vq
