#pragma once

#include "platform/ApiClient.h"
#include "platform/PlatformAnswer.h"
#include "platform/FormBody.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>

namespace vq {

// The buyer's dedicated channels ("专属"), the hall supply search and card-shortage demands:
// request bodies, reply reading and the shaping of list rows. No widgets; every request here
// runs on a worker.

// --- card types ---

// "实卡" 1, "虚拟" 2, "电信" 3, "移动" 4, "联通" 5, any other name 6.
QString cardTypeCode(const QString &name);
// The name of a code; any other code is "未知".
QString cardTypeName(const QString &code);

// --- counts ---

// A count as the platform sends it, read as a whole decimal number: empty (or only spaces)
// counts as 0; anything else that is not a non-negative integer gives no value.
std::optional<qint64> parseCount(const QString &text);

// --- channels ---

// Raw texts of one channel record, in the order of channelRecordSuffixes().
enum ChannelField {
    ChannelName,
    ChannelPrice,
    ChannelCode,
    ChannelTotal,
    ChannelAvailable,
    ChannelFieldCount
};
QStringList channelRecordSuffixes();

// "总数:" total " 可用:" available
QString channelCountText(const QString &total, const QString &available);

struct ShapedRows
{
    QList<QStringList> rows;
    int unreadable = 0; // records left out because a count did not read as a number
};

// Rows of "用户专属列表" from raw channel records (name, price, code, count text, raw
// available). Public search: an empty count is 0 and a channel with total and available
// both 0 is left out. Own channels: every channel with a total.
ShapedRows publicChannelRows(const QList<QStringList> &records);
ShapedRows ownChannelRows(const QList<QStringList> &records);

// "/api/user/zhuanshu_gk": token, s, sign, page, limit.
FormBody publicChannelsBody(
    const ApiClient &api, const QString &searchText, int page, const QString &pageSize);
// "/api/user/zhuanshu_lb": token, sign.
FormBody ownChannelsBody(const ApiClient &api);

// "/api/user/zhuanshu_jr" in the join form (SelectList) or the leave form (UnSelectList).
PlatformAnswer joinChannel(const ApiClient &api, const QString &code, bool join, std::stop_token stop = {});

// --- combo of the receive page ---

// "name[id]" for a dedicated channel in "收码_项目列表".
QString channelComboText(const QString &name, const QString &id);

// --- supply search ---

// "http://" host "/app/user/getItemList?token=" token "&page=1&item=" text "&limit=100".
QString supplySearchUrl(const QString &host, const QString &token, const QString &text);

// Raw texts of one supply record, in column order.
enum SupplyField { SupplyId, SupplyName, SupplyCode, SupplyPrice, SupplyCount, SupplyFieldCount };

struct SupplyReply
{
    ShapedRows shaped; // rows: id, name, code, price, "可用：" count
    bool answered = false; // a reply arrived (its "code" is not looked at)
};

// Rows of "总项目列表1" from raw supply records: those whose count is 0 are left out.
ShapedRows supplyRows(const QList<QStringList> &records);
// The GET of the hall listing and its records ("data.data").
SupplyReply searchSupply(
    const QString &host, const QString &token, const QString &text, std::stop_token stop = {});

// --- demands ---

// Raw texts of one demand record, in the order of demandRecordSuffixes().
enum DemandField {
    DemandCode, // "qk_djm"
    DemandProject,
    DemandReward,
    DemandCardType,
    DemandQuantity,
    DemandRemark,
    DemandTime,
    DemandId,
    DemandState, // "qk_zt"
    DemandFieldCount
};
QStringList demandRecordSuffixes();
// The docking code column: the code when the state is "1", else "[未对接]".
QList<QStringList> demandRows(const QList<QStringList> &records);
inline const QString kNotDockedText = QStringLiteral("[未对接]");

// "/api/user/xuqiuc": token, sign.
FormBody demandsBody(const ApiClient &api);

struct DemandInput
{
    QString projectId;
    QString reward; // as typed
    QString quantity; // as typed
    QString cardType; // code
    QString remark;
};

// "/api/user/xuqiu_yh": token, id, jg, xql, kx, bz (the last two UTF-8 encoded); no sign.
FormBody demandPostBody(const ApiClient &api, const DemandInput &input);
// Posts a demand; the reply's "msg" (empty when no reply came).
QString postDemand(const ApiClient &api, const DemandInput &input, std::stop_token stop = {});
// "/api/user/xuqiu_del": token, djm, bs, sign; the reply's "msg".
QString deleteDemand(
    const ApiClient &api, const QString &dockingCode, const QString &demandId, std::stop_token stop = {});

// One project found for a demand: "[" id "]" name "-" type.
struct FoundProject
{
    QString id;
    QString text;
};

struct DemandProjectReply
{
    bool succeeded = false;
    QList<FoundProject> projects;
};

// "/api/user/itemlist" with the text, page 1.
DemandProjectReply searchDemandProjects(
    const ApiClient &api, const QString &text, const QString &pageSize, std::stop_token stop = {});

} // namespace vq
