#pragma once

#include "platform/ApiClient.h"

#include <QString>
#include <stop_token>

namespace vq {

// Where the merchant console shows a refreshed balance. Implementations accept calls from
// any thread.
class MerchantBalanceDisplay
{
public:
    virtual ~MerchantBalanceDisplay() = default;
    virtual void showMerchantBalance(const QString &balance) = 0; // status bar part 3
    virtual void showMerchantBalloonTip(const QString &text) = 0;
};

struct MerchantBalanceOutcome
{
    bool succeeded = false; // "code" is the number 0
    QString balance; // "msg" on success
    QString tip; // "刷新余额成功", or the reply as received (empty without a reply)
};

// One balance query for the merchant console. The balance is shown, not stored.
MerchantBalanceOutcome fetchMerchantBalance(const ApiClient &api, std::stop_token stop = {});

// Queries on the calling thread and shows the outcome.
void merchantBalanceRefresh(const ApiClient &api, MerchantBalanceDisplay &display, std::stop_token stop = {});
void showMerchantBalanceOutcome(const MerchantBalanceOutcome &outcome, MerchantBalanceDisplay &display);

} // namespace vq
