/*
 * Two self-deleting runs that chain background requests through `runInBackground` callbacks, one
 * request at a time. `AcquireRun` takes up to `count` numbers, rereading the request before each
 * take and stopping at the first refusal. `BulkOrderRun` releases or blacklists the rows the model
 * holds when it starts, pausing `kPaceMs` after each request, then removes all of those rows. Both
 * emit `finished` and then `deleteLater`, so a caller must not use a run after `finished`.
 */
#include "buyer/NumberActions.h"

#include "platform/Background.h"
#include "platform/Clock.h"

#include <QSet>

namespace vq {

// ---- AcquireRun ----------------------------------------------------------------------------

AcquireRun::AcquireRun(ApiClient api, int count, ReadRequest readRequest, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_count(count)
    , m_readRequest(std::move(readRequest))
{ }

QString AcquireRun::refusalText(const QString &message)
{
    // Only the exact text "请求失败" is replaced with "暂无可用号码"; any other refusal is shown as sent.
    return message == QStringLiteral("请求失败") ? QStringLiteral("暂无可用号码") : message;
}

void AcquireRun::start()
{
    next();
}

void AcquireRun::next()
{
    // A count of 0 or less finishes at once without any request.
    if (m_done >= m_count) {
        finish();
        return;
    }
    // Reread before every take, so edits made between takes apply to the next one.
    const TakeRequest request = m_readRequest();
    // A prefix under four characters, such as "138", is refused before any request; "1380" or a
    // full number passes.
    if (!request.phone.isEmpty() && request.phone.size() < 4) {
        emit refused(QStringLiteral("指定号段必须是前四位或者完整的手机号"));
        finish();
        return;
    }
    runInBackground(
        this,
        [api = m_api, request](std::stop_token stop) { return takeNumber(api, request, std::move(stop)); },
        [this](const TakeReply &reply) {
            if (!reply.succeeded) {
                emit refused(refusalText(reply.message));
                finish();
                return;
            }
            ++m_done;
            emit taken(reply);
            // The next take starts only from this callback, so takes never overlap.
            next();
        });
}

void AcquireRun::finish()
{
    emit finished();
    deleteLater();
}

// ---- BulkOrderRun --------------------------------------------------------------------------

BulkOrderRun::BulkOrderRun(TakenNumberModel *model, ApiClient api, OrderAction action, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_api(std::move(api))
    , m_action(action)
{ }

QString BulkOrderRun::finalText(OrderAction action)
{
    return action == OrderAction::Release ? TakenNumberModel::kReleasedText
                                          : TakenNumberModel::kBlacklistedText;
}

void BulkOrderRun::start()
{
    // Serials are captured once; rows added later are not covered, and without a model the list
    // stays empty and the run finishes.
    if (m_model)
        m_targets = m_model->serials();
    step(0);
}

void BulkOrderRun::step(int index)
{
    // Rows already in the final state (or removed meanwhile) are passed over without a pause.
    for (; index < m_targets.size(); ++index) {
        if (!m_model) {
            finish();
            return;
        }
        const quint64 serial = m_targets.at(index);
        const int row = m_model->rowOf(serial);
        // A row no longer present, or already showing the final text, is skipped with no request
        // and no pause.
        if (row < 0 || m_model->cell(row, TakenNumberModel::Sms) == finalText(m_action))
            continue;
        const QString phone = m_model->cell(row, TakenNumberModel::Phone);
        const QString orderId = orderIdText(m_model->cell(row, TakenNumberModel::OrderId));
        runInBackground(
            this,
            [api = m_api, action = m_action, orderId, phone](
                std::stop_token stop) { return finishOrder(api, action, orderId, phone, std::move(stop)); },
            [this, serial, index](const OrderReply &reply) {
                if (reply.succeeded && m_model)
                    m_model->setFinalText(serial, finalText(m_action));
                // The pause follows every request, succeeded or not; `index` is captured so the
                // scan resumes at the next target.
                pumpingDelay(this, kPaceMs, [this, index] { step(index + 1); });
            });
        return;
    }
    finish();
}

void BulkOrderRun::finish()
{
    if (m_model) {
        // Every captured serial is removed, including rows whose request did not succeed.
        const QSet<quint64> covered(m_targets.cbegin(), m_targets.cend());
        m_model->removeSerials(covered);
    }
    emit finished();
    deleteLater();
}

} // namespace vq
