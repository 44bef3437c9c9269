#pragma once

#include "platform/ApiClient.h"
#include "platform/FormBody.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vq {

// Requests and row rules of the merchant's card trade: the card-shortage hall, the card
// secrets (vouchers) and the intermediary's invitations. No widgets here.

// "全部" when the search box still shows its placeholder (or is empty).
QString searchFilter(const QString &boxText, const QString &placeholder);

// --- card-shortage hall ---
inline constexpr const char *kDemandHallPath = "/api/sh/xuqiuc";
inline constexpr const char *kDockPath = "/api/sh/ksxuqius";
inline constexpr const char *kLeavePath = "/api/sh/API_qkxuqiu_tc";
inline constexpr const char *kNotDoingPath = "/api/sh/project";

FormBody demandHallBody(const ApiClient &api, const QString &filter, int page, const QString &pageSize);
// Card type code of a demand to its name: "1" 实卡 ... "5" 联通, anything else 未知.
QString demandCardTypeName(const QString &code);
// The id between the first "[" of the project text and the next "]"; empty without such a pair.
QString bracketedProjectId(const QString &projectText);
// A reward the platform can pay: a decimal number above 0 ("0.5" included).
bool isPositiveDecimal(const QString &text);

struct DockInput
{
    QString userName;
    QString password;
    QString demandId; // "bs"
    QString projectText; // column "项目"
    QString reward; // column "酬劳"
};
// The dock body, or nothing when the row is incomplete ("数据不全"): no bracketed project
// id above 1000, or a reward that is empty, not a number or not above 0.
std::optional<FormBody> dockBody(const ApiClient &api, const DockInput &input);
FormBody leaveBody(const ApiClient &api, const QString &dockingCode, const QString &demandId);
FormBody notDoingBody(const ApiClient &api, const QString &projectId);

// --- card secrets ---
inline constexpr const char *kIssuePath = "/api/sh/shanghu_km_sc";
inline constexpr const char *kVoucherListPath = "/api/sh/shanghu_km_lb";
inline constexpr const char *kSalesLinkPath = "/api/sh/shanghu_lj_tj";

struct IssueInput
{
    QString digits;
    QString number;
    QString value; // face value; empty when none is selected
    QString prefix;
};
FormBody issueBody(const ApiClient &api, const IssueInput &input);
FormBody voucherListBody(const ApiClient &api, bool used);
QString voucherStateName(const QString &zt); // "1" 已使用, else 未使用
// Base64 of the link's GBK bytes, as the platform reads it.
QString salesLinkBase64(const QString &link);
// The submission, or nothing when the amount is not a decimal number above 0.
std::optional<FormBody> salesLinkBody(const ApiClient &api, const QString &link, const QString &amount);

struct VoucherRow
{
    QString code;
    QString value;
    QString state;
};
// code--value--state lines (CRLF each) of the rows marked "未使用", top to bottom.
QString unusedVoucherText(const QList<VoucherRow> &rows);

// --- intermediary ---
inline constexpr const char *kInvitationListPath = "/api/sh/YQ_kzlb";
inline constexpr const char *kCreateInvitationPath = "/api/sh/YQ_cj";
inline constexpr const char *kJoinPrivatePath = "/api/sh/key_siren_jr";

FormBody invitationListBody(const ApiClient &api, const QString &filter, int page, const QString &pageSize);
struct InvitationInput
{
    QString dockingCode; // column "专属码"
    QString projectId; // column "项目ID"
    QString price; // as typed
    QString ownName; // SessionState userName
    QString creator; // column "商户人"
};
FormBody createInvitationBody(const ApiClient &api, const InvitationInput &input);
FormBody joinPrivateBody(const ApiClient &api, const QString &key, const QString &price);

} // namespace vq
