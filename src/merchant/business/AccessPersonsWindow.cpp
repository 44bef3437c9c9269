/*
 * Shows the users of the docking code the window was opened with, as one list loaded from one
 * platform path, and lets the user reload it or remove the selected user. The constructor builds
 * the paged model, its loader and the list view, wires the menu's two actions to refresh and
 * removeSelected, and loads the list once at the end. removeSelected posts the removal off the GUI
 * thread through runGuarded; when the reply comes it shows the reply's message and calls refresh,
 * so the list shows what the platform now holds, whatever that reply said.
 */
#include "merchant/business/AccessPersonsWindow.h"

#include "platform/PlatformAnswer.h"
#include "platform/paged/PagedLoader.h"
#include "session/SessionPagedLoader.h"
#include "session/SessionState.h"
#include "ui/Prompts.h"
#include "ui/paged/GuardedAction.h"
#include "ui/paged/PagedListView.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

namespace vq {

namespace {
const QString kUserHeader = QStringLiteral("接入人");
}

// The docking code is fixed for the window's life: every request, list or removal, sends this one.
AccessPersonsWindow::AccessPersonsWindow(
    const AppContext &context, const QString &dockingCode, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_context(context)
    , m_dockingCode(dockingCode)
{
    setObjectName(QStringLiteral("AccessPersonsWindow"));
    // With Qt::Window the widget is its own top-level window even with a parent, and it is deleted
    // when closed, so nothing may keep its pointers past a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_dockingCode + QStringLiteral("接入人"));
    resize(325, 465);

    // The second column sits under kUserHeader; removeSelected reads the selected user by that
    // same header text, so the two must stay equal.
    auto *model = new PagedModel(
        {{QStringLiteral("序号"), 50, {}, {}}, {kUserHeader, 200, QStringLiteral("]['zs_yonghuming']"), {}}},
        this);
    m_loader = sessionPagedLoader(model, this);
    // The reply's "code" is not examined: whatever users it lists are shown.
    m_loader->setCodeRule(ReplyCodeRule::AnyCode);
    m_view = new PagedListView(
        m_loader, {QStringLiteral("专属对接人列表"), {}, {}, {}}, m_context.prompts, this);
    m_view->setScrollToLast(false);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("借入人右键"));
    m_refreshAction = m_menu->addAction(QStringLiteral("刷新"));
    m_removeAction = m_menu->addAction(QStringLiteral("移除"));
    // Each action's object name is set to its own text.
    for (QAction *action : m_menu->actions())
        action->setObjectName(action->text());
    // "刷新" needs no row: it is the way to see users who joined an empty channel since.
    m_view->setListMenu(m_menu);
    connect(m_refreshAction, &QAction::triggered, this, &AccessPersonsWindow::refresh);
    connect(m_removeAction, &QAction::triggered, this, &AccessPersonsWindow::removeSelected);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_view);

    // Loads at once, so the window opens showing the list rather than an empty table.
    refresh();
}

void AccessPersonsWindow::refresh()
{
    const ApiClient api = sessionApi();
    // The body starts from the session's token form; the docking code and the sign are added after
    // it.
    FormBody body = api.withToken();
    body.add(QStringLiteral("duijiema"), m_dockingCode).addEncoded(QStringLiteral("sign"), api.sign());
    m_loader->loadOnce({QStringLiteral("/api/sh/zhuanshu_duijieren"), body});
}

void AccessPersonsWindow::removeSelected()
{
    const QString user = m_view->selectedText(kUserHeader);
    // With no row selected, or a selected row with an empty user, nothing is sent.
    if (user.isEmpty())
        return;
    const ApiClient api = sessionApi();
    FormBody body = api.withToken();
    body.add(QStringLiteral("yichuren"), user)
        .add(QStringLiteral("duijiema"), m_dockingCode)
        .addEncoded(QStringLiteral("sign"), api.sign());
    // The worker lambda captures api and body by value and gets the stop token, so the post needs
    // nothing from the window while it runs; the second lambda handles the reply.
    runGuarded(
        m_removeAction, this,
        [api, body](std::stop_token stop) {
            return postForAnswer(api, QStringLiteral("/api/sh/duijieren_or"), body, std::move(stop));
        },
        [this](const PlatformAnswer &reply) {
            showReplyText(*m_context.prompts, this, reply.message);
            // Reloads after every reply, success or refusal, so a user removed elsewhere also
            // drops from the list.
            refresh();
        });
}

} // namespace vq
