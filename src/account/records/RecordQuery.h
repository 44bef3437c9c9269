#pragma once

#include "platform/ApiClient.h"
#include "platform/paged/PagedLoader.h"
#include "platform/paged/PagedModel.h"

#include <QString>

namespace vq {

// Whose numbers: those a buyer took or those a merchant supplied.
enum class RecordSide { Buyer, Merchant };

// The filters of a record query as the controls hold them now.
struct RecordFilters
{
    QString phone; // empty when the box shows its placeholder
    QString projectId;
    bool success = false; // "成功"
    bool released = false; // "释放"
    bool blacklisted = false; // "拉黑"
};

inline const QString kPhonePlaceholder = QStringLiteral("手机号码");
inline const QString kProjectIdPlaceholder = QStringLiteral("项目id");

// A filter box's text, or the empty text while it shows its placeholder.
QString filterText(const QString &boxText, const QString &placeholder);

QString recordPath(RecordSide side);
// The request of one page: token, the three state flags, account name, filters, sign, page,
// page size, in the platform's order.
PagedRequest recordRequest(const ApiClient &api, RecordSide side, const RecordFilters &filters, int page,
    const QString &userName, const QString &pageSize);

// "状态" of a record: 0 待取码, 1 待匹配, 2 已取码, 4 已释放, 5 已拉黑, any other value unchanged.
QString recordStateText(const QString &state);
PagedColumns recordColumns(RecordSide side);
// The refusal shown when a page does not load.
QString recordRefusalText(RecordSide side);

} // namespace vq
