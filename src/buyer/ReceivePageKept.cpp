// The receive page's taken rows kept across restarts: each new row goes to the store, kept
// rows come back at login (or are released), and finished rows leave the store.
#include "buyer/ReceivePage.h"

#include "session/SessionState.h"
#include "buyer/NumberActions.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/store/TakenNumberStore.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QDateTime>

namespace vq {

namespace {

// The project's name in a combo item: "[id]name-价格：price" gives name; a channel item
// ("name[id]") is named as it stands.
QString projectNameOf(const QString &itemText)
{
    const qsizetype priceAt = itemText.lastIndexOf(QStringLiteral("-价格："));
    const qsizetype close = itemText.indexOf(QLatin1Char(']'));
    if (itemText.startsWith(QLatin1Char('[')) && close > 0 && priceAt > close)
        return itemText.mid(close + 1, priceAt - close - 1);
    return itemText;
}

} // namespace

QString ReceivePage::currentProjectName() const
{
    return projectNameOf(m_projects->currentText());
}

void ReceivePage::appendTaken(const TakeReply &reply, bool withChannel)
{
    TakenNumber number;
    const QDateTime now = QDateTime::currentDateTime();
    number.phone = reply.phone;
    number.price = reply.price;
    number.region = reply.region;
    number.orderId = reply.orderId;
    number.channel = withChannel ? channelText(reply.type) : QString();
    number.takenAt = now;
    number.takenAtMs = Clock::instance().nowMs();
    number.project = projectNameOf(m_projects->currentText());
    const quint64 serial = m_model->append(number);
    if (!m_store)
        return;
    StoredNumber kept;
    kept.orderId = number.orderId;
    kept.phone = number.phone;
    kept.project = m_projects->currentText();
    kept.price = number.price;
    kept.region = number.region;
    kept.channel = number.channel;
    kept.takenAtEpochMs = Clock::instance().epochMs();
    m_kept[serial] = kept;
    m_store->put(kept);
}

void ReceivePage::setStore(TakenNumberStore *store)
{
    m_store = store;
    m_kept.clear();
    if (!m_store)
        return;
    m_store->load(this, [this](const QList<StoredNumber> &numbers) { restoreKept(numbers); });
}

void ReceivePage::restoreKept(const QList<StoredNumber> &numbers)
{
    const qint64 nowEpoch = Clock::instance().epochMs();
    const qint64 nowClock = Clock::instance().nowMs();
    QList<TakenNumber> rows;
    QList<StoredNumber> rowKept;
    int released = 0;
    for (const StoredNumber &kept : numbers) {
        const qint64 ageMs = std::max<qint64>(0, nowEpoch - kept.takenAtEpochMs);
        const bool gotCode = kept.state == StoredNumber::State::GotCode;
        if (gotCode && nowEpoch - kept.codeAtEpochMs > kKeptCodeMs) {
            m_store->remove(kept.orderId, kept.phone);
            continue;
        }
        if (!gotCode && ageMs > TakenNumberModel::kAutoReleaseSeconds * 1000) {
            // Its wait ended while the client was closed: give the number back.
            ++released;
            releaseKept(kept, kReleaseRetryMs);
            continue;
        }
        TakenNumber number;
        number.phone = kept.phone;
        number.price = kept.price;
        number.region = kept.region;
        number.orderId = kept.orderId;
        number.channel = kept.channel;
        number.project = projectNameOf(kept.project);
        number.takenAt = QDateTime::fromMSecsSinceEpoch(kept.takenAtEpochMs);
        // The wait goes on where it stopped, on the process clock.
        number.takenAtMs = nowClock - ageMs;
        if (gotCode) {
            number.code = kept.code;
            number.sms = kept.sms;
        }
        rows.append(number);
        rowKept.append(kept);
    }
    if (!rows.isEmpty()) {
        const quint64 first = m_model->append(rows);
        for (qsizetype i = 0; i < rowKept.size(); ++i)
            m_kept[first + quint64(i)] = rowKept[i];
    }
    emit storeRestored(int(rows.size()), released);
}

void ReceivePage::releaseKept(const StoredNumber &kept, qint64 retryMs)
{
    runInBackground(
        this,
        [api = sessionApi(), orderId = orderIdText(kept.orderId), phone = kept.phone](
            std::stop_token stop) { return finishOrder(api, OrderAction::Release, orderId, phone, stop); },
        [this, kept, retryMs](const OrderReply &reply) {
            if (reply.answered) {
                // Released or refused, the platform has settled it.
                m_store->remove(kept.orderId, kept.phone);
                return;
            }
            // No answer: the number may still be held (and paid for). It stays kept, so the
            // next login tries again too.
            pumpingDelay(this, retryMs, [this, kept, retryMs] {
                releaseKept(kept, std::min(retryMs * 2, kReleaseRetryMaxMs));
            });
        });
}

void ReceivePage::keepFinished(quint64 serial)
{
    const bool releaseUnanswered = m_releaseUnanswered.erase(serial) > 0;
    const auto it = m_kept.find(serial);
    if (!m_store || it == m_kept.end())
        return;
    if (m_model->cellOf(serial, TakenNumberModel::Status) == TakenNumberModel::kCodeStatus) {
        it->second.state = StoredNumber::State::GotCode;
        it->second.code = m_model->cellOf(serial, TakenNumberModel::Code);
        it->second.sms = m_model->cellOf(serial, TakenNumberModel::Sms);
        it->second.codeAtEpochMs = Clock::instance().epochMs();
        m_store->put(it->second);
        return;
    }
    if (releaseUnanswered) {
        // Timed out, but the platform never heard the release: the number may still be held
        // (and paid for). It stays kept until a release is answered.
        releaseKept(it->second, kReleaseRetryMs);
        m_kept.erase(it);
        return;
    }
    // Released, blacklisted or timed out: nothing to bring back.
    m_store->remove(it->second.orderId, it->second.phone);
    m_kept.erase(it);
}

void ReceivePage::forgetRows(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const auto it = m_kept.find(m_model->serialAt(row));
        if (it == m_kept.end())
            continue;
        if (m_store)
            m_store->remove(it->second.orderId, it->second.phone);
        m_kept.erase(it);
    }
}

} // namespace vq
