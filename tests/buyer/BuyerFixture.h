#pragma once

#include "SimServer.h"
#include "session/AppContext.h"
#include "platform/Clock.h"
#include "support/RecordingPrompts.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

namespace vq {
class UserConsole;
}

namespace vq::test {

using FormFields = QList<QPair<QString, QString>>;

// A control of the console by its name; a missing one ends the test run (every later step
// would only fail on a null pointer).
template <typename T> T *findControl(const QObject *root, const char *name)
{
    auto *widget = root->findChild<T *>(QString::fromUtf8(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// The buyer console against the platform emulator: a seeded emulator on 127.0.0.1, the demo
// buyer logged in, a manual clock, recorded prompts.
class BuyerFixture final
{
public:
    BuyerFixture();
    ~BuyerFixture();

    // Emulator up, "demo" logged in, the manual clock installed.
    bool start();
    void stop();

    // Creates and shows the console; waits for its version check when asked.
    UserConsole *openConsole(
        bool waitForVersionCheck = true, const std::function<void(AppContext &)> &adjust = {});
    UserConsole *console() const { return m_console; }
    // Settles the opened console: its announcement hidden, the balance refresh started with it
    // over, then the journal and the prompts cleared, so a case sees only its own.
    bool settleConsole();

    sim::SimServer &sim() { return *m_sim; }
    ManualClock &clock() { return m_clock; }
    RecordingPrompts &prompts() { return m_prompts; }
    AppContext context();

    // Decoded form bodies of the requests to a path, oldest first.
    QList<FormFields> forms(const QByteArray &path) const;
    // One field of every request to a path.
    QStringList values(const QByteArray &path, const QString &name) const;
    int requests(const QByteArray &path) const;

    // Moves the clock on in steps until `done` holds (false after the time-out).
    bool advanceUntil(qint64 stepMs, const std::function<bool()> &done, int timeoutMs = 5000);
    // Lets the poll worker make its next request and waits until the emulator has it.
    bool pollOnce();

    static QString field(const FormFields &form, const QString &name);

private:
    std::unique_ptr<sim::SimServer> m_sim;
    ManualClock m_clock;
    RecordingPrompts m_prompts;
    QPointer<UserConsole> m_console;
};

} // namespace vq::test
