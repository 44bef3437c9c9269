#pragma once

#include "platform/ApiClient.h"

#include <QString>

#include <stop_token>

namespace vq {

// One balance query. Only a reply whose "code" is the bare number 0 counts.
struct BalanceReply
{
    bool succeeded = false;
    QString balance;      // "msg", cut to a label's length
    QString withdrawable; // "data.t", cut to a label's length
    QString raw;          // the reply text as received (empty after a transport failure)
};

BalanceReply fetchBalance(const ApiClient &api, std::stop_token stop = {});

} // namespace vq
