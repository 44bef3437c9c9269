#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>

namespace vq {

// Sees the application's quit request (a termination signal, for one) before the windows
// are asked to close, so a console can close without its "really quit?" question.
class QuitWatcher final : public QObject
{
public:
    static void install(QObject *owner, std::function<void()> onQuit)
    {
        QCoreApplication::instance()->installEventFilter(new QuitWatcher(owner, std::move(onQuit)));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            m_onQuit();
        return false;
    }

private:
    QuitWatcher(QObject *owner, std::function<void()> onQuit)
        : QObject(owner)
        , m_onQuit(std::move(onQuit))
    { }

    std::function<void()> m_onQuit;
};

} // namespace vq
