#pragma once

#include "platform/WebLink.h"

#include "platform/ApiClient.h"
#include "platform/PlatformAnswer.h"
#include "platform/paged/PagedLoader.h"
#include "platform/paged/PagedModel.h"

#include <QString>
#include <stop_token>

namespace vq {

// Recharge with card secrets: redeeming one, the records of redeemed ones and the links
// where they are sold. No widgets here; the buyer's page "充值" shows them.

inline const QString cardSecretPlaceholder = QStringLiteral("请输入卡密");


// token, name, kami, sign.
FormBody redeemBody(const ApiClient &api, const QString &userName, const QString &cardSecret);
// Any thread.
PlatformAnswer redeemCardSecret(
    const ApiClient &api, const QString &userName, const QString &cardSecret, std::stop_token stop = {});

// "/api/user/carmy_lj": token, name, kami, sign.
PagedRequest rechargeRecordsRequest(const ApiClient &api, const QString &userName, const QString &cardSecret);
// "/api/user/pay_url": token, sign.
PagedRequest purchaseLinksRequest(const ApiClient &api);

// "序号", "卡密", "状态" (0 未使用, 1 已使用, others as sent), "使用人", "金额", "使用时间"
// (the date-time without its year: the first five characters go).
PagedColumns rechargeRecordColumns();
// "序号", "售卡人", "购买链接", "卡密金额".
PagedColumns purchaseLinkColumns();
inline const QString purchaseLinkHeader = QStringLiteral("购买链接");

QString cardSecretState(const QString &zt);

} // namespace vq
