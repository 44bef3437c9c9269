/*
 * Splits the merchant balance refresh into two steps. The first is a fetch, callable from any
 * thread, that turns the balance reply into a MerchantBalanceOutcome. The second shows that
 * outcome on a MerchantBalanceDisplay. merchantBalanceRefresh runs both steps in turn on the
 * calling thread, and nothing is written to SessionState.
 */
#include "account/MerchantBalanceRefresh.h"

#include "account/Balance.h"
#include "platform/TextCut.h"

namespace vq {

MerchantBalanceOutcome fetchMerchantBalance(const ApiClient &api, std::stop_token stop)
{
    const BalanceReply reply = fetchBalance(api, std::move(stop));
    MerchantBalanceOutcome outcome;
    outcome.succeeded = reply.succeeded;
    if (reply.succeeded) {
        outcome.balance = reply.balance;
        outcome.tip = QStringLiteral("刷新余额成功");
    } else {
        outcome.tip = cutForDisplay(reply.raw); // shown in a balloon
    }
    return outcome;
}

void showMerchantBalanceOutcome(const MerchantBalanceOutcome &outcome, MerchantBalanceDisplay &display)
{
    if (outcome.succeeded)
        display.showMerchantBalance(outcome.balance);
    // The balloon is shown in both cases: with the success text, or with the shortened reply text
    // on failure.
    display.showMerchantBalloonTip(outcome.tip);
}

void merchantBalanceRefresh(const ApiClient &api, MerchantBalanceDisplay &display, std::stop_token stop)
{
    showMerchantBalanceOutcome(fetchMerchantBalance(api, std::move(stop)), display);
}

} // namespace vq
