#include "app/Application.h"

#include "app/LoginWindow.h"
#include "session/SettingsStore.h"
#include "app/SplashWindow.h"
#include "buyer/UserConsole.h"
#include "merchant/console/MerchantConsole.h"
#include "platform/ApiClient.h"
#include "platform/Background.h"
#include "platform/SettingsFile.h"
#include "ui/ComboAccessibility.h"
#include "ui/QtPrompts.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace vq {

Application::Application(ClientConfig config, Prompts *prompts, const QString &settingsPath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<SettingsStore>(settingsPath.isEmpty() ? SettingsFile::defaultPath() : settingsPath))
{
    if (!prompts) {
        m_prompts = std::make_unique<QtPrompts>();
        prompts = m_prompts.get();
    }
    m_context.prompts = prompts;
    // Pool work waits on the network, not the processor: a slow server must not queue a
    // click behind two hanging requests on a two-core machine.
    QThreadPool::globalInstance()->setMaxThreadCount(qMax(16, QThread::idealThreadCount()));
    m_context.settings = m_settings.get();
    m_context.config = std::move(config);
    ApiClient::setReplyLimit(m_context.config.platformReplyBytes());
    // Every combo of both consoles reads its name, not its current item, to screen readers.
    installComboAccessibility();
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Application::shutdown);
}

Application::~Application()
{
    shutdown();
}

void Application::start()
{
    auto *splash = new SplashWindow;
    connect(splash, &SplashWindow::finished, this, &Application::openLogin);
    splash->show();
}

void Application::openLogin()
{
    auto *login = new LoginWindow(m_context);
    connect(login, &LoginWindow::loggedIn, this, [this](LoginOutcome::Kind kind) { openConsole(int(kind)); });
    login->show();
}

void Application::openConsole(int kind)
{
    QWidget *console = nullptr;
    if (kind == int(LoginOutcome::Kind::Merchant))
        console = new MerchantConsole(m_context);
    else
        console = new UserConsole(m_context);
    m_console = console;
    console->show();
}

void Application::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The console goes first: its destruction reports the merchant's numbers offline while
    // the workers are still allowed to talk to the platform.
    delete m_console;
    Shutdown::requestAndWait();
    m_settings->flush();
}

} // namespace vq
