/*
 * Runs every settings file access on a dedicated thread through a plain worker object. Each write
 * or read is posted to the worker as a queued call, so requests run one by one in posting order. A
 * read then posts its value back to the application object's thread. The destructor and flush()
 * rely on that ordered queue.
 */
#include "session/SettingsStore.h"

#include "platform/SettingsFile.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace vq {

SettingsStore::SettingsStore(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    m_thread.setObjectName(QStringLiteral("settings"));
    // The worker has no parent so that it can be moved to the thread, and it is deleted there once
    // the thread's loop ends.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

SettingsStore::~SettingsStore()
{
    // Pending writes still run: quit() is queued behind them.
    m_thread.quit();
    m_thread.wait();
}

void SettingsStore::write(const QString &section, const QString &key, const QString &value)
{
    // Path and texts are captured by value because the lambda runs later on the other thread,
    // after the caller's arguments are gone.
    QMetaObject::invokeMethod(
        m_worker, [path = m_path, section, key, value] { SettingsFile(path).write(section, key, value); },
        Qt::QueuedConnection);
}

void SettingsStore::read(const QString &section, const QString &key, QObject *context,
                         std::function<void(QString)> done)
{
    // The guard turns null when `context` is destroyed, which may happen while the read is still
    // queued.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        m_worker,
        [path = m_path, section, key, guard, done = std::move(done)]() mutable {
            QString value = SettingsFile(path).read(section, key);
            // The value is posted back to the application object, so `done` runs on that object's
            // thread and not on the settings thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done = std::move(done), value = std::move(value)] {
                    if (guard)
                        done(value);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SettingsStore::flush()
{
    // A blocking queued call made from the settings thread onto its own queue would wait for
    // itself forever.
    if (QThread::currentThread() == &m_thread)
        return;
    // The empty call returns only after every request queued before it has run, because the queue
    // is first in, first out.
    QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace vq
