/*
 * Builds the recharge page: a card-secret box with three buttons above two paged lists, recharge
 * records and purchase links, that share one slot. Redeeming runs redeemCardSecret on a worker,
 * emits redeemAnswered and then shows the reply. Each list button first makes its own list the
 * visible one and then issues a single load. Purchase links open in the browser from the row menu
 * or by double-clicking a row.
 */
#include "buyer/pages/RechargePage.h"

#include "account/recharge/CardSecretRecharge.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

namespace vq {

RechargePage::RechargePage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("充值"));
    createLayout();
    connectLayout();
}

void RechargePage::createLayout()
{
    m_cardSecret = namedEdit(this, QStringLiteral("积分充值卡密"));
    PlaceholderToggle::attach(m_cardSecret, cardSecretPlaceholder);
    m_redeemButton = namedButton(this, QStringLiteral("积分充值提交"), QStringLiteral("积分充值"));
    m_recordsButton = namedButton(this, QStringLiteral("积分充值记录"), QStringLiteral("充值记录"));
    m_linksButton = namedButton(this, QStringLiteral("购买卡密按钮"), QStringLiteral("卡密链接"));

    // Each list has its own loader and model, so loading one never clears the other.
    m_recordsLoader = sessionPagedLoader(new PagedModel(rechargeRecordColumns(), this), this);
    m_recordsView = new PagedListView(
        m_recordsLoader, {QStringLiteral("充值记录列表"), {}, {}, {}}, m_context.prompts, this);
    m_recordsView->addBusyControl(m_recordsButton);

    m_linksLoader = sessionPagedLoader(new PagedModel(purchaseLinkColumns(), this), this);
    // The reply's "code" is not examined: whatever links it holds are listed; without a
    // reply the list just stays empty.
    m_linksLoader->setCodeRule(ReplyCodeRule::AnyCode);
    m_linksView = new PagedListView(
        m_linksLoader, {QStringLiteral("卡密链接框"), {}, {}, {}}, m_context.prompts, this);
    m_linksView->addBusyControl(m_linksButton);
    m_linkMenu = new QMenu(this);
    m_linkMenu->setObjectName(QStringLiteral("卡密右键"));
    m_openAction = m_linkMenu->addAction(QStringLiteral("打开网址"));
    m_linksView->setRowMenu(m_linkMenu);
    // Links start hidden; showRecords switches which of the two lists is visible.
    m_linksView->hide();

    auto *top = new QHBoxLayout;
    top->addWidget(m_cardSecret, 1);
    top->addWidget(m_redeemButton);
    top->addWidget(m_recordsButton);
    top->addWidget(m_linksButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(m_recordsView, 1);
    layout->addWidget(m_linksView, 1);
}

void RechargePage::connectLayout()
{
    connect(m_redeemButton, &QPushButton::clicked, this, &RechargePage::redeem);
    connect(m_recordsButton, &QPushButton::clicked, this, &RechargePage::loadRechargeRecords);
    connect(m_linksButton, &QPushButton::clicked, this, &RechargePage::loadPurchaseLinks);
    // Both routes pass a row index; openPurchaseLink ignores negative rows.
    connect(
        m_openAction, &QAction::triggered, this, [this] { openPurchaseLink(m_linksView->selectedRow()); });
    connect(m_linksView->table(), &QTableView::doubleClicked, this,
        [this](const QModelIndex &index) { openPurchaseLink(index.row()); });

    // Only the records loader has a refusal handler, and it replaces the platform's text with a
    // fixed one.
    connect(m_recordsLoader, &PagedLoader::refused, this, [this](const PagedResult &) {
        showReplyText(*m_context.prompts, this, QStringLiteral("获取数据失败"));
    });
}

void RechargePage::showRecords(bool records)
{
    m_recordsView->setVisible(records);
    m_linksView->setVisible(!records);
}

void RechargePage::redeem()
{
    const ApiClient api = sessionApi();
    // The user name and card text are read on the UI thread and captured by value for the worker.
    const QString userName = SessionState::current().userName;
    const QString cardSecret = m_cardSecret->text();
    runGuarded(
        m_redeemButton, this,
        [api, userName, cardSecret](
            std::stop_token stop) { return redeemCardSecret(api, userName, cardSecret, std::move(stop)); },
        [this](const PlatformAnswer &reply) {
            // The balance refresh starts before the message box waits for the user.
            emit redeemAnswered(reply.succeeded);
            showReplyText(*m_context.prompts, this, reply.message);
        });
}

void RechargePage::loadRechargeRecords()
{
    showRecords(true);
    // Uses whatever is in the card-secret box together with the session user name.
    m_recordsLoader->loadOnce(
        rechargeRecordsRequest(sessionApi(), SessionState::current().userName, m_cardSecret->text()));
}

void RechargePage::loadPurchaseLinks()
{
    showRecords(false);
    m_linksLoader->loadOnce(purchaseLinksRequest(sessionApi()));
}

void RechargePage::openPurchaseLink(int row)
{
    if (row < 0)
        return;
    // Trimmed before the check, so spaces around the cell text do not stop the link from opening;
    // anything isWebLink rejects is silently ignored.
    const QString link = m_linksLoader->model()->text(row, purchaseLinkHeader).trimmed();
    if (isWebLink(link))
        m_context.prompts->openUrl(link);
}

} // namespace vq
