#pragma once

// What the benchmarks share: a user who answers nothing, a probe of the GUI thread's longest
// stall, the demo platform logged in as one of its accounts, percentiles of a sample, and a
// wait that keeps the event loop running.

#include "SimServer.h"
#include "session/LoginFlow.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "ui/Prompts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace vq::bench {

// Answers every question with OK and shows nothing: a benchmark has no user.
class SilentPrompts final : public Prompts
{
public:
    void information(QWidget *, const QString &) override { }
    bool askOkCancel(QWidget *, const QString &) override { return true; }
    bool askYesNo(QWidget *, const QString &) override { return true; }
    Input inputText(QWidget *, const QString &, const QString &, bool, const QString &) override
    {
        return {};
    }
    void balloonTip(QWidget *, const QString &) override { }
    void setClipboardText(const QString &) override { }
    void openUrl(const QString &) override { }
};

// The longest gap between ticks of a 1 ms timer on the GUI thread since the last reset.
class StallProbe final : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Logs in to a started emulator as one of its accounts; the server address and the session
// become the process-wide ones the client reads. False (and a line on stderr) on a refusal.
inline bool logIn(const sim::SimServer &platform, const QString &user, const QString &password)
{
    ServerAddress::set(QStringLiteral("127.0.0.1"), QString::number(platform.port()), false);
    const LoginOutcome login = LoginFlow::login(platform.baseUrl(), user, password);
    if (login.session.token.isEmpty()) {
        std::fprintf(stderr, "login as %s failed\n", qPrintable(user));
        return false;
    }
    SessionState::setCurrent(login.session);
    return true;
}

inline bool startAndLogIn(sim::SimServer &platform, const QString &user, const QString &password)
{
    QString error;
    if (!platform.start(&error)) {
        std::fprintf(stderr, "platform emulator did not start: %s\n", qPrintable(error));
        return false;
    }
    return logIn(platform, user, password);
}

// Twenty numbers `prefix` + 00..19 put online for the demo merchant "shop", whose SMS the
// emulator then takes.
inline QStringList putShopPhonesOnline(sim::SimServer &platform, const QString &prefix)
{
    QStringList phones;
    for (int i = 0; i < 20; ++i)
        phones.append(prefix + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    platform.control().putOnline(QStringLiteral("shop"), phones);
    return phones;
}

// Median, 99th percentile and largest value of a sample.
struct Figures
{
    double median = 0;
    double p99 = 0;
    double max = 0;
};

inline Figures figuresOf(std::vector<double> values)
{
    Figures f;
    if (values.empty())
        return f;
    std::sort(values.begin(), values.end());
    f.median = values[values.size() / 2];
    f.p99 = values[std::min(values.size() - 1, size_t(double(values.size()) * 0.99))];
    f.max = values.back();
    return f;
}

// Runs the event loop until `done` holds, looking every `checkMs` milliseconds.
template <typename Done> void pumpUntil(Done done, int checkMs = 1)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(checkMs);
    loop.exec();
}

} // namespace vq::bench
