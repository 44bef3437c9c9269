// The receive page's actions on taken numbers: taking, releasing or blacklisting them all or
// the selected one, and copying from the list.
#include "buyer/ReceivePage.h"

#include "session/SessionState.h"
#include "buyer/NumberActions.h"
#include "buyer/TakenNumberModel.h"
#include "platform/Background.h"
#include "ui/Prompts.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

namespace vq {

// Starts one acquire run for the count in the box. The button's enabled state serves as the
// run-in-progress flag: it is cleared here, then restored either by the over-limit refusal below
// or by the run's finished signal.
void ReceivePage::acquireNumbers()
{
    // One run at a time, whichever window asked for it.
    if (!m_acquireButton->isEnabled())
        return;
    m_acquireButton->setEnabled(false);
    // A count above AcquireRun::kMaxCount is refused before any request is made. The button has to
    // be re-enabled here because no run exists to emit finished.
    if (takeCount(m_count->text()) > AcquireRun::kMaxCount) {
        message(QStringLiteral("一次最多只能取100个号码"));
        m_acquireButton->setEnabled(true);
        return;
    }
    // With a particular number in the box only that one number can be taken, so the count box is
    // overwritten with 1 before takeCount reads it again on the next line.
    if (numberSpecified())
        m_count->setText(QStringLiteral("1"));
    // The run gets a callback rather than a fixed request, so every time it calls it the request
    // is built from the filter controls as they are at that moment. The run is parented to the
    // page.
    auto *run = new AcquireRun(
        sessionApi(), takeCount(m_count->text()), [this] { return currentTakeRequest(); }, this);
    // Numbers taken by a run are appended with their channel text (withChannel true), unlike
    // numbers re-taken in reacquireSelected.
    connect(run, &AcquireRun::taken, this, [this](const TakeReply &reply) { appendTaken(reply, true); });
    connect(run, &AcquireRun::refused, this, &ReceivePage::message);
    connect(run, &AcquireRun::finished, this, [this] { m_acquireButton->setEnabled(true); });
    run->start();
}

// Both bulk buttons are disabled together, so release-all and blacklist-all cannot overlap. The
// run works on the whole model, and its finished signal gives both buttons back.
void ReceivePage::runBulk(OrderAction action)
{
    m_releaseAllButton->setEnabled(false);
    m_blacklistAllButton->setEnabled(false);
    auto *run = new BulkOrderRun(m_model, sessionApi(), action, this);
    connect(run, &BulkOrderRun::finished, this, [this] {
        m_releaseAllButton->setEnabled(true);
        m_blacklistAllButton->setEnabled(true);
    });
    run->start();
}

void ReceivePage::releaseAll()
{
    runBulk(OrderAction::Release);
}

void ReceivePage::blacklistAll()
{
    runBulk(OrderAction::Blacklist);
}

// Returns the first selected row, or -1 when nothing is selected; every caller here treats a
// negative result as "do nothing".
int ReceivePage::selectedRow() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The menu only appears when a row is selected. pos is in viewport coordinates, hence the
// mapToGlobal.
void ReceivePage::showContextMenu(const QPoint &pos)
{
    if (selectedRow() < 0)
        return;
    m_menu->popup(m_list->viewport()->mapToGlobal(pos));
}

// A click copies the row's code when it has one and emits codeCopied with the row's serial.
// Otherwise it copies the phone and emits nothing.
void ReceivePage::copyOnClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString code = m_model->cell(index.row(), TakenNumberModel::Code);
    if (!code.isEmpty()) {
        m_context.prompts->setClipboardText(code);
        balloon(QStringLiteral("成功复制验证码") + code);
        emit codeCopied(m_model->serialAt(index.row()));
        return;
    }
    const QString phone = m_model->cell(index.row(), TakenNumberModel::Phone);
    m_context.prompts->setClipboardText(phone);
    balloon(QStringLiteral("已复制手机号") + phone);
}

void ReceivePage::copySelectedNumber()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_context.prompts->setClipboardText(m_model->cell(row, TakenNumberModel::Phone));
    balloon(QStringLiteral("复制号码成功"));
}

void ReceivePage::copySelectedSms()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_context.prompts->setClipboardText(m_model->cell(row, TakenNumberModel::Sms));
    balloon(QStringLiteral("复制短信成功"));
}

// Unlike the other copy actions, this one copies even an empty code and reports through message
// rather than balloon. codeCopied is emitted only for a non-empty code.
void ReceivePage::copySelectedCode()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString code = m_model->cell(row, TakenNumberModel::Code);
    m_context.prompts->setClipboardText(code);
    message(QStringLiteral("复制成功"));
    if (!code.isEmpty())
        emit codeCopied(m_model->serialAt(row));
}

// Joins every non-empty phone, each followed by CRLF; two rows give "p1\r\np2\r\n". With no phones
// at all, nothing is copied or shown.
void ReceivePage::copyAllNumbers()
{
    QString text;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString phone = m_model->cell(row, TakenNumberModel::Phone);
        if (!phone.isEmpty())
            text += phone + QStringLiteral("\r\n");
    }
    if (text.isEmpty())
        return;
    m_context.prompts->setClipboardText(text);
    balloon(text);
}

// The selected row is turned into its serial before the background call, because positions shift
// as rows are removed.
void ReceivePage::finishSelected(OrderAction action)
{
    const int row = selectedRow();
    if (row >= 0)
        finishRow(m_model->serialAt(row), action);
}

// Phone and order id are copied out now, since the reply arrives later. By then the row may have
// moved or been removed, and removeSerial on a gone serial simply returns false. A failed reply
// keeps the row.
void ReceivePage::finishRow(quint64 serial, OrderAction action)
{
    const int row = m_model->rowOf(serial);
    if (row < 0)
        return;
    const QString phone = m_model->cell(row, TakenNumberModel::Phone);
    const QString orderId = orderIdText(m_model->cell(row, TakenNumberModel::OrderId));
    runInBackground(
        this,
        [api = sessionApi(), action, orderId, phone](
            std::stop_token stop) { return finishOrder(api, action, orderId, phone, std::move(stop)); },
        [this, serial](const OrderReply &reply) {
            // The row is named by its identity: the selection may have moved meanwhile.
            if (reply.succeeded)
                m_model->removeSerial(serial);
            // The balloon appears on success and failure alike, showing text derived from the
            // reply's message.
            balloon(replyTextOrNetworkHint(reply.message));
        });
}

void ReceivePage::releaseSelected()
{
    finishSelected(OrderAction::Release);
}

void ReceivePage::blacklistSelected()
{
    finishSelected(OrderAction::Blacklist);
}

// Re-takes the selected phone for the current project using only project and phone, without the
// region, operator or card filters. On success it becomes a new row without channel text, and the
// old row stays.
void ReceivePage::reacquireSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    TakeRequest request;
    request.projectId = currentProjectId();
    request.phone = m_model->cell(row, TakenNumberModel::Phone);
    runInBackground(
        this,
        [api = sessionApi(), request](
            std::stop_token stop) { return takeNumber(api, request, std::move(stop)); },
        [this](const TakeReply &reply) {
            if (reply.succeeded)
                appendTaken(reply, false);
            else
                message(reply.message);
        });
}

// Clearing needs confirmation; the model drops every row and every waiting entry in one reset.
void ReceivePage::clearList()
{
    if (m_context.prompts->askOkCancel(this, QStringLiteral("清空无法恢复，请确认是否清空！")))
        m_model->clear();
}

} // namespace vq
