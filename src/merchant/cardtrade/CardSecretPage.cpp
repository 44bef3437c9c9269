/*
 * Builds the voucher tab: a link form and an issue form on the left and a voucher list on the
 * right. Issuing and link submission post in the background through runGuarded. Each shows the
 * platform's reply text and then emits actionAnswered. Listing replaces the list with one unpaged
 * load whose body picks used or unused vouchers. Copying reads the list back by column title and
 * keeps only rows whose state text is "未使用".
 */
#include "merchant/cardtrade/CardSecretPage.h"

#include "merchant/cardtrade/CardTradeRequests.h"
#include "platform/PlatformAnswer.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/LoadingWindow.h"
#include "ui/NamedControls.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace vq {

namespace {

// Each entry gives a title, a width, a path read from the reply, and an optional text transform.
// "状态" goes through voucherStateName, so the model holds 已使用 or 未使用. copyUnused depends on exactly
// that text.
PagedColumns voucherColumns()
{
    // The first column stays empty: the list numbers nothing ("]" reads no field).
    return {
        {QStringLiteral("序号"), 40, QStringLiteral("]"), [](const QString &) { return QString(); }},
        {QStringLiteral("拥有用户名"), 100, QStringLiteral("].shengchengren"), {}},
        {QStringLiteral("卡密"), 240, QStringLiteral("].kami"), {}},
        {QStringLiteral("金额"), 80, QStringLiteral("].money"), {}},
        {QStringLiteral("状态"), 100, QStringLiteral("].zt"), voucherStateName},
        {QStringLiteral("使用人"), 110, QStringLiteral("].name"), {}},
        {QStringLiteral("使用时间"), 180, QStringLiteral("].shijian"), {}},
    };
}

} // namespace

CardSecretPage::CardSecretPage(const AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("卡密转换"));

    auto *model = new PagedModel(voucherColumns(), this);
    m_loader = sessionPagedLoader(model, this);
    // "code" is not examined: whatever "data" holds is listed; no reply lists nothing.
    m_loader->setCodeRule(ReplyCodeRule::AnyCode);
    // Only the list is named; the three pager names stay empty because this list is filled by
    // loadOnce, never page by page.
    m_view = new PagedListView(
        m_loader, {QStringLiteral("超级列表框_卡密列表"), {}, {}, {}}, m_context.prompts, this);
    m_view->setScrollToLast(false);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("卡密右键"));
    m_copyAction = m_menu->addAction(QStringLiteral("复制未使用卡密"));
    m_copyAction->setObjectName(m_copyAction->text());
    m_view->setListMenu(m_menu);
    m_loading = new LoadingWindow(this);

    auto *left = new QVBoxLayout;
    left->addWidget(buildLinkGroup());
    left->addWidget(buildIssueGroup());
    left->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(left);
    layout->addWidget(m_view, 1);

    m_view->addBusyControl(m_listUnused);
    m_view->addBusyControl(m_listUsed);
    connect(m_submit, &QPushButton::clicked, this, &CardSecretPage::submitLink);
    connect(m_issue, &QPushButton::clicked, this, &CardSecretPage::issue);
    // Both list buttons share one slot, and the flag picks the voucher state sent in the body.
    connect(m_listUnused, &QPushButton::clicked, this, [this] { listVouchers(false); });
    connect(m_listUsed, &QPushButton::clicked, this, [this] { listVouchers(true); });
    connect(m_copyAction, &QAction::triggered, this, &CardSecretPage::copyUnused);
}

QWidget *CardSecretPage::buildLinkGroup()
{
    auto *group = new QGroupBox(QStringLiteral("卡密链接提交"), this);
    group->setObjectName(QStringLiteral("卡密链接提交"));
    m_link = namedEdit(group, QStringLiteral("编辑框链接提交审核"));
    m_amount = namedEdit(group, QStringLiteral("编辑框提交卡密金额"));
    m_submit = namedButton(group, QStringLiteral("按钮3"), QStringLiteral("提交"));
    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("链接:"), m_link);
    auto *amountRow = new QHBoxLayout;
    amountRow->addWidget(m_amount, 1);
    amountRow->addWidget(m_submit);
    form->addRow(QStringLiteral("金额:"), amountRow);
    return group;
}

QWidget *CardSecretPage::buildIssueGroup()
{
    auto *group = new QGroupBox(QStringLiteral("卡密生成"), this);
    group->setObjectName(QStringLiteral("卡密生成"));
    m_number = namedEdit(group, QStringLiteral("编辑框卡密数量"));
    m_value = namedCombo(group, QStringLiteral("组合框卡密金额"),
        {QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("50")});
    // Index 0 selects "5", so a value is sent unless the combo loses its items.
    m_value->setCurrentIndex(0);
    m_prefix = namedEdit(group, QStringLiteral("编辑框卡密前缀"), QStringLiteral("Tarvo"));
    m_digits = namedEdit(group, QStringLiteral("编辑框卡密位数"), QStringLiteral("18"));
    m_issue = namedButton(group, QStringLiteral("生成卡密"), QStringLiteral("生成卡密"));
    m_listUnused = namedButton(group, QStringLiteral("生成卡密1"), QStringLiteral("未使用卡密"));
    m_listUsed = namedButton(group, QStringLiteral("生成卡密2"), QStringLiteral("已使用卡密"));
    auto *form = new QFormLayout(group);
    form->addRow(QStringLiteral("生成数量："), m_number);
    form->addRow(QStringLiteral("生成金额："), m_value);
    form->addRow(QStringLiteral("生成前缀："), m_prefix);
    form->addRow(QStringLiteral("卡密位数："), m_digits);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_issue);
    buttons->addWidget(m_listUnused);
    buttons->addWidget(m_listUsed);
    form->addRow(buttons);
    return group;
}

void CardSecretPage::issue()
{
    IssueInput input;
    input.digits = m_digits->text();
    input.number = m_number->text();
    // currentIndex is -1 when nothing is selected, and the value is then sent empty.
    input.value = m_value->currentIndex() >= 0 ? m_value->currentText() : QString();
    input.prefix = m_prefix->text();
    const ApiClient api = sessionApi();
    // The body is built here from the widget texts, so the worker lambda reads no widget and only
    // posts with the copied api and body.
    const bool started = runGuarded(
        m_issue, this,
        [api, body = issueBody(api, input)](std::stop_token stop) {
            return postForAnswer(api, QString::fromLatin1(kIssuePath), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) {
            m_loading->hide();
            showReplyText(*m_context.prompts, this, reply.message);
            emit actionAnswered();
        });
    // started is false when runGuarded does not start the request. The loading window is then not
    // shown, because only the reply handler hides it.
    if (started)
        m_loading->show();
}

void CardSecretPage::listVouchers(bool used)
{
    // No page request is set on this loader, so each click does one fresh load that replaces the
    // rows, with a newly signed body.
    m_loader->loadOnce({QString::fromLatin1(kVoucherListPath), voucherListBody(sessionApi(), used)});
}

void CardSecretPage::copyUnused()
{
    const PagedModel *model = m_loader->model();
    QList<VoucherRow> rows;
    // Rows are read by column title, not position. Renaming a column in voucherColumns breaks the
    // copy.
    for (int row = 0; row < model->rowCount(); ++row) {
        rows.append({model->text(row, QStringLiteral("卡密")), model->text(row, QStringLiteral("金额")),
            model->text(row, QStringLiteral("状态"))});
    }
    // If no row is marked "未使用", for example on an empty list, the text is empty and the early
    // return below runs.
    const QString text = unusedVoucherText(rows);
    // An empty clipboard after "复制完成" would look like a copy that worked.
    if (text.isEmpty()) {
        m_context.prompts->information(this, kNothingToCopyText);
        return;
    }
    m_context.prompts->setClipboardText(text);
    m_context.prompts->information(this, QStringLiteral("复制完成"));
}

void CardSecretPage::submitLink()
{
    const ApiClient api = sessionApi();
    const std::optional<FormBody> body = salesLinkBody(api, m_link->text(), m_amount->text());
    // A refused amount still emits actionAnswered, so listeners get one signal per click whether
    // the refusal was local or came from the platform.
    if (!body) {
        showReplyText(*m_context.prompts, this, kBadAmountText);
        emit actionAnswered();
        return;
    }
    // Unlike issue, no loading window is shown. m_submit is the guarded control for the post.
    runGuarded(
        m_submit, this,
        [api, body = *body](std::stop_token stop) {
            return postForAnswer(api, QString::fromLatin1(kSalesLinkPath), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) {
            showReplyText(*m_context.prompts, this, reply.message);
            emit actionAnswered();
        });
}

} // namespace vq
