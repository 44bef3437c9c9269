#include "buyer/UserConsole.h"

#include "app/SessionState.h"
#include "ui/Skin.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>

namespace vq {

UserConsole::UserConsole(const AppContext &context, QWidget *parent)
    : QMainWindow(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("UserConsole"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(SessionState::current().consoleTitle + QStringLiteral("-用户端"));
    resize(1000, 640);
    Skin::apply(this, Skin::kConsole);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("选择夹1"));
    tabs->setAccessibleName(QStringLiteral("选择夹1"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("收码"));
    setCentralWidget(tabs);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("用户状态条"));
    status->setAccessibleName(QStringLiteral("用户状态条"));
    status->addWidget(new QLabel(QStringLiteral("用户名:") + SessionState::current().userName, status));
    setStatusBar(status);
}

} // namespace vq
