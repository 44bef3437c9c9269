/*
 * Holds the widget-free helpers behind the record query: turning filter boxes into values,
 * building one page's form request for either side, and defining the columns with their display
 * rules. User name and page size come in as arguments instead of being read from the session here.
 */
#include "account/records/RecordQuery.h"

#include <QHash>

namespace vq {

QString filterText(const QString &boxText, const QString &placeholder)
{
    // A text equal to the placeholder counts as empty; for example, a phone box reading 手机号码 sends
    // an empty iphone field.
    return boxText == placeholder ? QString() : boxText;
}

QString recordPath(RecordSide side)
{
    return side == RecordSide::Buyer ? QStringLiteral("/api/user/record") : QStringLiteral("/api/sh/record");
}

PagedRequest recordRequest(const ApiClient &api, RecordSide side, const RecordFilters &filters, int page,
    const QString &userName, const QString &pageSize)
{
    // An unchecked flag is sent as an empty value, not "0", so chenggong, shifang and lahei are
    // present in every request.
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QString(); };
    FormBody body = api.withToken();
    body.add(QStringLiteral("chenggong"), flag(filters.success))
        .add(QStringLiteral("shifang"), flag(filters.released))
        .add(QStringLiteral("lahei"), flag(filters.blacklisted))
        .add(QStringLiteral("name"), userName)
        .add(QStringLiteral("id"), filters.projectId)
        .add(QStringLiteral("iphone"), filters.phone)
        .addEncoded(QStringLiteral("sign"), api.sign())
        .add(QStringLiteral("page"), QString::number(page))
        .add(QStringLiteral("limit"), pageSize);
    return {recordPath(side), body};
}

QString recordStateText(const QString &state)
{
    // The table is built on the first call. "3" has no entry, so like any unknown value it is
    // returned unchanged.
    static const QHash<QString, QString> names{
        {QStringLiteral("0"), QStringLiteral("待取码")},
        {QStringLiteral("1"), QStringLiteral("待匹配")},
        {QStringLiteral("2"), QStringLiteral("已取码")},
        {QStringLiteral("4"), QStringLiteral("已释放")},
        {QStringLiteral("5"), QStringLiteral("已拉黑")},
    };
    return names.value(state, state);
}

PagedColumns recordColumns(RecordSide side)
{
    const bool buyer = side == RecordSide::Buyer;
    // Buyer and merchant read the flow from different fields (shouru vs sshouru). An empty flow
    // shows NULL for a buyer and null for a merchant.
    PagedColumns columns{
        {QStringLiteral("序号"), 50, {}, {}},
        {QStringLiteral("项目ID"), 70, QStringLiteral("].xiangmuid"), {}},
        {QStringLiteral("流水"), 70, buyer ? QStringLiteral("].shouru") : QStringLiteral("].sshouru"),
            [buyer](const QString &flow) {
                if (!flow.isEmpty())
                    return flow;
                return buyer ? QStringLiteral("NULL") : QStringLiteral("null");
            }},
        {QStringLiteral("手机号码"), 110, QStringLiteral("].shouji"), {}},
        {QStringLiteral("状态"), 70, QStringLiteral("].zt"), recordStateText},
        {QStringLiteral("短信内容"), 260, QStringLiteral("].duanxin"), {}},
        {QStringLiteral("时间"), 140, QStringLiteral("].shijian"), {}},
    };
    // The buyer-only changes must come before the append. At this point last() is still the time
    // column, so it gets mid(5) and width 110, and only then is 通道 added after it.
    if (buyer) {
        // The buyer's time drops the year ("2026-"), which the page has no room for.
        columns.last().display = [](const QString &time) { return time.mid(5); };
        columns.last().width = 110;
        columns.append({QStringLiteral("通道"), 60, QStringLiteral("].td"), {}});
    }
    return columns;
}

QString recordRefusalText(RecordSide side)
{
    return side == RecordSide::Buyer ? QStringLiteral("获取数据失败") : QStringLiteral("没有获取到数据");
}

} // namespace vq
