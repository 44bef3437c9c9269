/*
 * Builds the merchant's main window: a skinned window whose one tab "上传号码" holds an empty page,
 * and a status bar naming the user. Title and user name are read from the current session once,
 * when the window is made.
 */
#include "merchant/bridge/MerchantConsole.h"

#include "app/SessionState.h"
#include "ui/Skin.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>

namespace vq {

MerchantConsole::MerchantConsole(const AppContext &context, QWidget *parent)
    : QMainWindow(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("MerchantConsole"));
    // The window deletes itself once closed, so no pointer to it may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(SessionState::current().consoleTitle + QStringLiteral("商户端"));
    resize(891, 600);
    Skin::apply(this, Skin::kConsole);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("选择夹1"));
    tabs->setAccessibleName(QStringLiteral("选择夹1"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("上传号码"));
    setCentralWidget(tabs);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("商户状态条"));
    status->setAccessibleName(QStringLiteral("商户状态条"));
    status->addWidget(new QLabel(QStringLiteral("用户名:") + SessionState::current().userName, status));
    setStatusBar(status);
}

} // namespace vq
