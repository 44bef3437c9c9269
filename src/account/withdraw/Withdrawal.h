#pragma once

#include "platform/ApiClient.h"
#include "platform/paged/PagedLoader.h"
#include "platform/paged/PagedModel.h"

#include <QString>
#include <optional>
#include <stop_token>

namespace vq {

// Which console withdraws: a buyer its invitation earnings, a merchant its balance. The
// record list is the same request for both.
enum class WithdrawSide { Buyer, Merchant };

// A typed money text as cents: digits with an optional fraction of up to two digits ("12",
// "12.5", "12.50"). Anything else is refused.
std::optional<qint64> parseMoneyCents(const QString &text);

// Checks that a typed amount is an amount at all (a decimal above 0 with at most two places)
// before anything is sent. Whether it may be withdrawn (a minimum, what is available) is the
// platform's to say; its refusal is shown as it is.
struct AmountCheck
{
    bool accepted = false;
    QString amount; // the text to send (trimmed) when accepted
    QString refusal; // the message when refused
};
AmountCheck checkWithdrawalAmount(const QString &typed);
inline const QString kAmountAboveZeroText = QStringLiteral("提现金额必须大于0");

// The placeholder of the buyer's amount box; the text "金额" counts as nothing typed.
inline const QString kAmountPlaceholder = QStringLiteral("金额");

QString withdrawalPath(WithdrawSide side);
// Title and prompt of the security input box.
QString securityPrompt(WithdrawSide side);

// Posts a withdrawal and returns the reply's "msg" (empty without a reply or "msg").
// The security code lives only in this call and in the request body.
QString postWithdrawal(const ApiClient &api, WithdrawSide side, QString securityCode, const QString &amount,
    std::stop_token stop = {});

// "提现状态" of a record: 0 paid, 1 waiting, 2 refused, any other value unchanged.
QString withdrawalStateText(const QString &state);
PagedColumns withdrawalColumns(WithdrawSide side);
PagedRequest withdrawalRecordsRequest(const ApiClient &api);

} // namespace vq
