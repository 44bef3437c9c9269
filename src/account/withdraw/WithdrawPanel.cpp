/*
 * Implements the withdrawal tab for either console. withdraw() validates the typed amount, asks
 * for the security code, and posts through runGuarded with the 提现 button as guard. It then shows
 * the reply, emits withdrawalAnswered and reloads the records. The records list is filled by
 * loadOnce from a single request, and its menu's refresh entry follows the loader's busy state.
 * Buyer and merchant differ in placeholder, labels, column header, request path and code prompt.
 */
#include "account/withdraw/WithdrawPanel.h"

#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/NamedControls.h"
#include "ui/PlaceholderToggle.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>
#include <utility>

namespace vq {

WithdrawPanel::WithdrawPanel(WithdrawSide side, const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_context(context)
{
    const bool buyer = side == WithdrawSide::Buyer;
    setObjectName(buyer ? QStringLiteral("提现") : QStringLiteral("提现明细"));

    auto *group = new QGroupBox(QStringLiteral("申请提现"), this);
    group->setObjectName(QStringLiteral("分组框3"));
    // Only the buyer's box gets the placeholder; the merchant's starts empty and has a 金额： label
    // before it.
    m_amount = namedEdit(group, QStringLiteral("编辑框_提现金额"), buyer ? kAmountPlaceholder : QString());
    m_amount->setFixedWidth(180);
    m_button = namedButton(group, QStringLiteral("提现"), QStringLiteral("提现"));
    auto *groupLayout = new QVBoxLayout(group);
    // The merchant notice is added to the group before the row, so it sits above the amount box.
    if (!buyer) {
        auto *notice = namedLabel(group, QStringLiteral("透明标签12"),
            QStringLiteral(
                "1.请用U提现，请在安全中心---提现账号--填入U的地址\n2.请知悉，汇率以结算时间为准！"));
        groupLayout->addWidget(notice);
    }
    auto *row = new QHBoxLayout;
    if (!buyer)
        row->addWidget(namedLabel(group, QStringLiteral("透明标签4"), QStringLiteral("金额：")));
    row->addWidget(m_amount);
    row->addWidget(m_button);
    row->addStretch(1);
    groupLayout->addLayout(row);
    if (buyer)
        PlaceholderToggle::attach(m_amount, kAmountPlaceholder);

    auto *model = new PagedModel(withdrawalColumns(side), this);
    auto *loader = sessionPagedLoader(model, this);
    // The reply's "code" is not examined: whatever records it holds are listed.
    loader->setCodeRule(ReplyCodeRule::AnyCode);
    m_view = new PagedListView(loader, {QStringLiteral("提现列表"), {}, {}, {}}, m_context.prompts, this);
    m_view->setScrollToLast(false);

    // The menu belongs to the whole list: it is the only way to fill an empty one.
    m_menu = new QMenu(this);
    m_menu->setObjectName(buyer ? QStringLiteral("提现右键") : QStringLiteral("提现记录右键"));
    m_refresh = m_menu->addAction(buyer ? QStringLiteral("刷新提现") : QStringLiteral("刷新提现记录"));
    connect(m_refresh, &QAction::triggered, this, &WithdrawPanel::loadRecords);
    m_view->setListMenu(m_menu);
    // While the loader is busy the refresh entry is disabled, so a second reload cannot be started
    // from the menu during one that is still running.
    connect(
        loader, &PagedLoader::busyChanged, m_refresh, [this](bool busy) { m_refresh->setEnabled(!busy); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(group);
    layout->addWidget(m_view, 1);

    connect(m_button, &QPushButton::clicked, this, &WithdrawPanel::withdraw);
}

void WithdrawPanel::loadRecords()
{
    // Each reload builds a fresh request from the current session client. The request carries no
    // page or limit field.
    m_view->loader()->loadOnce(withdrawalRecordsRequest(sessionApi()));
}

void WithdrawPanel::withdraw()
{
    // A click while the code box is open or a request is under way starts nothing.
    if (m_asking || !m_button->isEnabled())
        return;
    // The amount is validated first, so an empty or malformed amount is refused without prompting
    // for the code.
    const AmountCheck check = checkWithdrawalAmount(m_amount->text());
    if (!check.accepted) {
        showReplyText(*m_context.prompts, this, check.refusal);
        return;
    }
    m_asking = true;
    const QString prompt = securityPrompt(m_side);
    Prompts::Input code = m_context.prompts->inputText(window(), prompt, prompt, true);
    m_asking = false;
    if (!code.accepted)
        return;
    // Accepting an empty box is refused locally and nothing is posted.
    if (code.text.isEmpty()) {
        showReplyText(*m_context.prompts, this, QStringLiteral("请输入安全码"));
        return;
    }
    // The client, side and amount are copied before runGuarded, so the worker lambda reads no
    // panel state.
    const ApiClient api = sessionApi();
    const WithdrawSide side = m_side;
    // check.amount is the trimmed text, so " 12.5 " is sent as "12.5".
    const QString amount = check.amount;
    runGuarded(
        m_button, this,
        // The code moves into the request and out of it again once sent; nothing keeps it.
        [api, side, amount, secret = std::move(code.text)](std::stop_token stop) mutable {
            return postWithdrawal(api, side, std::exchange(secret, QString()), amount, stop);
        },
        [this](const QString &message) {
            showReplyText(*m_context.prompts, this, message);
            emit withdrawalAnswered();
            loadRecords();
        });
}

} // namespace vq
