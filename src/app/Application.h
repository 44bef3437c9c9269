#pragma once

#include "session/AppContext.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace vq {

class Prompts;
class QtPrompts;
class SettingsStore;

// The program's path from splash to console, and its orderly end.
class Application final : public QObject
{
    Q_OBJECT
public:
    // `prompts` and `settingsPath` replace the desktop ones (tests); null/empty: the real ones.
    explicit Application(ClientConfig config, Prompts *prompts = nullptr, const QString &settingsPath = {},
                         QObject *parent = nullptr);
    ~Application() override;

    void start();
    const AppContext &context() const { return m_context; }
    // Stops workers and waits for them (also run on QCoreApplication::aboutToQuit).
    void shutdown();

private:
    void openLogin();
    void openConsole(int kind);

    std::unique_ptr<QtPrompts> m_prompts;
    std::unique_ptr<SettingsStore> m_settings;
    AppContext m_context;
    QPointer<QWidget> m_console;
    bool m_shutDown = false;
};

} // namespace vq
