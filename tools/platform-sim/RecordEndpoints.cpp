// Record queries: one row per order, for the buyer who took the number or the merchant who
// supplied it. States: 0 waiting, 2 code received, 4 released, 5 blacklisted.
#include "SimEndpoints.h"
#include "SimRoutes.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonArray>

namespace vq::sim {

namespace {

// Appended right after each account condition, so its placeholders follow the account id in this
// order: the any-flag value, the three state flags, the project twice and the phone twice. It is
// undefined again after records, so it stays local to this function.
#define VQ_RECORD_FILTER                                                                                     \
    " AND (? = 0 OR (o.state = 2 AND ? = 1) OR (o.state = 4 AND ? = 1) OR (o.state = 5 AND ? = 1))"          \
    " AND (? = '' OR CAST(o.project_id AS TEXT) = ?)"                                                        \
    " AND (? = '' OR instr(o.phone, ?) > 0)"

// Serves both sides from one body; merchantSide only picks whether the account id is matched
// against merchant_id or buyer_id.
QJsonObject records(ApiCall &call, bool merchantSide)
{
    // Only the exact value "1" turns a flag on; any other value or a missing parameter leaves it
    // off.
    const bool success = call.param(QStringLiteral("chenggong")) == QLatin1String("1");
    const bool released = call.param(QStringLiteral("shifang")) == QLatin1String("1");
    const bool blacklisted = call.param(QStringLiteral("lahei")) == QLatin1String("1");
    const QString project = call.param(QStringLiteral("id")).trimmed();
    const QString phone = call.param(QStringLiteral("iphone")).trimmed();
    // The order here must match the placeholder order above. The second value is 0 when no flag is
    // set, which lets every state through, waiting orders included; with only shifang=1 it is 1
    // and only state 4 passes. An empty project or phone disables that test. A project must equal
    // the id text exactly, while a phone matches as a substring, so "0013" finds 13800130001.
    const QVariantList params{call.account.id, (success || released || blacklisted) ? 1 : 0, success ? 1 : 0,
        released ? 1 : 0, blacklisted ? 1 : 0, project, project, phone, phone};

    // count covers all matching rows, not just the page fetched below.
    const qint64 count = merchantSide
        ? call.store.scalar("SELECT COUNT(*) FROM orders o WHERE o.merchant_id = ?" VQ_RECORD_FILTER, params)
              .toLongLong()
        : call.store.scalar("SELECT COUNT(*) FROM orders o WHERE o.buyer_id = ?" VQ_RECORD_FILTER, params)
              .toLongLong();
    // The copy keeps params unchanged for the count query; limit and offset go last to fill the
    // trailing LIMIT and OFFSET placeholders.
    QVariantList pageParams = params;
    pageParams << call.limit() << call.offset();
    // The LEFT JOIN keeps orders whose project row is gone, giving them an empty project name; the
    // newest orders come first.
    const QList<SqlRow> rows = merchantSide
        ? call.store.query(
            "SELECT o.*, p.name AS project_name FROM orders o LEFT JOIN projects p ON p.id = o.project_id "
            "WHERE o.merchant_id = ?" VQ_RECORD_FILTER " ORDER BY o.id DESC LIMIT ? OFFSET ?",
            pageParams)
        : call.store.query(
            "SELECT o.*, p.name AS project_name FROM orders o LEFT JOIN projects p ON p.id = o.project_id "
            "WHERE o.buyer_id = ?" VQ_RECORD_FILTER " ORDER BY o.id DESC LIMIT ? OFFSET ?",
            pageParams);

    QJsonArray data;
    for (const SqlRow &row : rows) {
        const bool paid = row.value(QStringLiteral("state")).toInt() == 2;
        // td is 大厅 when the order has no channel code and 专属 otherwise; zt carries the raw state
        // number as text.
        data.append(QJsonObject{
            {QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("xiangmuid"), row.value(QStringLiteral("project_id")).toString()},
            {QStringLiteral("xiangmu"), row.value(QStringLiteral("project_name")).toString()},
            // Only a delivered code moves money; the other rows have no flow.
            {QStringLiteral("shouru"),
                paid ? formatMoney(row.value(QStringLiteral("price")).toLongLong()) : QString()},
            {QStringLiteral("sshouru"),
                paid ? formatMoney(row.value(QStringLiteral("merchant_income")).toLongLong()) : QString()},
            {QStringLiteral("shouji"), row.value(QStringLiteral("phone")).toString()},
            {QStringLiteral("zt"), row.value(QStringLiteral("state")).toString()},
            {QStringLiteral("duanxin"), row.value(QStringLiteral("sms")).toString()},
            {QStringLiteral("shijian"), row.value(QStringLiteral("created")).toString()},
            {QStringLiteral("td"),
                row.value(QStringLiteral("channel_code")).toString().isEmpty() ? QStringLiteral("大厅")
                                                                               : QStringLiteral("专属")},
        });
    }
    // data holds at most one page of rows, while count is the total over all pages.
    return listReply(data, count);
}

#undef VQ_RECORD_FILTER

} // namespace

void registerRecordEndpoints(SimRoutes &routes)
{
    // Any role may read its own purchases here. The merchant route needs Role::Merchant and lists
    // orders by supplier instead; both routes require token and signature.
    routes.api("/api/user/record", Auth::TokenAndSign, Role::Any,
        [](ApiCall &call) { return records(call, false); });
    routes.api("/api/sh/record", Auth::TokenAndSign, Role::Merchant,
        [](ApiCall &call) { return records(call, true); });
}

} // namespace vq::sim
