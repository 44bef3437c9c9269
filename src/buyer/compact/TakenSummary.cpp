/*
 * Derives, from the receive page's model signals alone, how many numbers wait, which listed code
 * came last, and which codes are still new. onCodeArrived records each arrival's serial in order
 * and marks it fresh. newestCode walks those serials back to the latest row still listed. Each
 * model change runs update, which rebuilds the tooltip text and emits changed only when the text
 * differs. markSeen drops a serial from the fresh set, and removed rows drop theirs first.
 */
#include "buyer/compact/TakenSummary.h"

#include "buyer/TakenNumberModel.h"

namespace vq {

TakenSummary::TakenSummary(TakenNumberModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    connect(model, &TakenNumberModel::codeArrived, this, &TakenSummary::onCodeArrived);
    // The countdown's one-second refresh lands here too; update() only signals real changes.
    connect(model, &QAbstractItemModel::dataChanged, this, &TakenSummary::update);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TakenSummary::update);
    // Fresh serials are dropped before the rows go, while serialAt can still name them. m_arrivals
    // is pruned later, in onCodeArrived.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                m_fresh.remove(m_model->serialAt(row));
        });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TakenSummary::update);
    // After a reset no earlier serial belongs to a row, so both lists start empty.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_arrivals.clear();
        m_fresh.clear();
        update();
    });
    // Starting from the present text, the first update emits only if something really changed.
    m_lastText = toolTipText();
}

int TakenSummary::waitingCount() const
{
    return m_model ? m_model->waitingRows()->size() : 0;
}

TakenSummary::Code TakenSummary::newestCode() const
{
    Code newest;
    if (!m_model)
        return newest;
    int row = -1;
    // Goes from the latest arrival back, stopping at the first serial whose row is still listed.
    for (auto it = m_arrivals.rbegin(); it != m_arrivals.rend() && row < 0; ++it)
        row = m_model->rowOf(*it);
    if (row < 0) {
        // Only codes brought back from the last run: the lowest such row is the latest.
        for (int r = m_model->rowCount() - 1; r >= 0 && row < 0; --r) {
            if (!m_model->cell(r, TakenNumberModel::Code).isEmpty())
                row = r;
        }
    }
    // No listed arrival and no row holding a code: serial stays 0.
    if (row < 0)
        return newest;
    newest.serial = m_model->serialAt(row);
    newest.phone = m_model->cell(row, TakenNumberModel::Phone);
    newest.code = m_model->cell(row, TakenNumberModel::Code);
    newest.project = m_model->projectAt(row);
    return newest;
}

void TakenSummary::markSeen(quint64 serial)
{
    // Emits only if the serial was fresh, so copying the same code twice signals once.
    if (m_fresh.remove(serial))
        emit freshChanged(serial);
}

QString TakenSummary::toolTipText() const
{
    const Code newest = newestCode();
    QString text = QStringLiteral("VQ 接码客户端\n等待验证码：") + QString::number(waitingCount())
        + QStringLiteral(" 个号码\n最新验证码：");
    // With no code the tooltip ends in "无", with no phone in brackets.
    if (newest.serial == 0)
        return text + QStringLiteral("无");
    return text + newest.code + QStringLiteral("（") + newest.phone + QStringLiteral("）");
}

void TakenSummary::onCodeArrived(quint64 serial)
{
    // Pruned as it grows: rows that are gone no longer name the newest code.
    if (m_arrivals.size() >= 256 && m_model) {
        std::erase_if(m_arrivals, [this](quint64 s) { return m_model->rowOf(s) < 0; });
    }
    m_arrivals.push_back(serial);
    // A QSet, so a code arriving again for the same serial leaves one entry.
    m_fresh.insert(serial);
    emit freshChanged(serial);
    update();
}

void TakenSummary::update()
{
    const QString text = toolTipText();
    // Countdown ticks change neither the count nor the newest code, so the text matches and
    // nothing is emitted.
    if (text == m_lastText)
        return;
    m_lastText = text;
    emit changed();
}

} // namespace vq
