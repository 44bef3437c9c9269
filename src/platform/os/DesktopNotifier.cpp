/*
 * Routes each note either to a freedesktop Notify call on a D-Bus connection or to a tray balloon.
 * notify queues notes, the bus is joined on a worker, then flush asks the service whether it reads
 * body markup before sending the queue, and each call's reply either reports Desktop or falls back
 * to the tray. Every bus attempt is a shared Link, and callbacks compare their captured Link with
 * m_link so answers from an abandoned attempt are ignored. m_bus, m_waiting and m_markup carry the
 * state between these steps; a lost connection puts m_bus back to NotJoined so the next note joins
 * again.
 */
#include "platform/os/DesktopNotifier.h"

#include "platform/Background.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStyle>
#include <QSystemTrayIcon>

#ifdef VQ_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#include <atomic>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcNotify, "vq.notify")

namespace vq {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A reply slower than this counts as no service.
constexpr int kCallTimeoutMs = 10000;

QString nextConnectionName()
{
    // A fresh name per attempt, such as "vq-notify-1" then "vq-notify-2", so a new connection
    // never reuses the name of one being torn down.
    static std::atomic<int> counter{0};
    return QStringLiteral("vq-notify-") + QString::number(++counter);
}

} // namespace

// One attempt to join the bus. The worker that connects and the notifier that may be gone by
// then agree under the mutex on who disconnects, so no connection is left behind.
struct DesktopNotifier::Link
{
    QString name = nextConnectionName();
    std::mutex mutex;
    bool connected = false;
    bool abandoned = false;

    // Marks the attempt dead: a worker still connecting sees abandoned and disconnects itself,
    // while a connection already made is closed here.
    void abandon()
    {
        std::lock_guard lock(mutex);
        abandoned = true;
#ifdef VQ_HAVE_QTDBUS
        if (connected)
            QDBusConnection::disconnectFromBus(name);
#endif
        connected = false;
    }
};

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(sessionBusAddress(), parent)
{ }

DesktopNotifier::DesktopNotifier(const QString &busAddress, QObject *parent)
    : QObject(parent)
    , m_address(busAddress)
    , m_trayCheck([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{ }

DesktopNotifier::~DesktopNotifier()
{
    // Abandons the attempt so a worker finishing after the notifier is gone disconnects its
    // connection.
    if (m_link)
        m_link->abandon();
}

QString DesktopNotifier::sessionBusAddress()
{
    const QString fromEnvironment = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // The per-login bus of systemd sessions; anything else would start a bus of its own.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Example: XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus" when that
    // socket exists.
    if (!runtime.isEmpty()) {
        const QString socket = runtime + QStringLiteral("/bus");
        if (QFileInfo::exists(socket))
            return QStringLiteral("unix:path=") + socket;
    }
    return {};
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    const Note note{summary, body};
#ifdef VQ_HAVE_QTDBUS
    // Without a bus address nothing is queued: the note goes straight to the tray.
    if (m_address.isEmpty()) {
        logProblem(QStringLiteral("no session bus"));
        fallBack(note);
        return;
    }
    // The oldest waiting note is dropped and reported as Nowhere, so every notify still emits
    // routed once.
    if (m_waiting.size() >= kMaxWaiting) {
        m_waiting.removeFirst();
        emit routed(Route::Nowhere);
    }
    m_waiting.append(note);
    if (m_bus == Bus::NotJoined)
        join();
    else if (m_bus == Bus::Joined)
        flush();
#else
    fallBack(note);
#endif
}

void DesktopNotifier::join()
{
#ifdef VQ_HAVE_QTDBUS
    m_bus = Bus::Joining;
    if (m_link)
        m_link->abandon();
    m_link = std::make_shared<Link>();
    // A new connection may reach a different service, so the markup answer is forgotten and asked
    // again.
    m_markup.reset();
    runInBackground(
        this,
        [link = m_link, address = m_address](std::stop_token) {
            const QDBusConnection connection = QDBusConnection::connectToBus(address, link->name);
            const bool ok = connection.isConnected();
            std::lock_guard lock(link->mutex);
            // Deciding under the mutex means exactly one of this worker or abandon() disconnects.
            if (!ok || link->abandoned) {
                QDBusConnection::disconnectFromBus(link->name);
                return false;
            }
            link->connected = true;
            return true;
        },
        [this, link = m_link](bool ok) {
            // Only the current attempt's result counts; a stale one is ignored.
            if (link == m_link)
                joined(ok);
        });
#endif
}

void DesktopNotifier::joined(bool ok)
{
    if (ok) {
        m_bus = Bus::Joined;
        flush();
        return;
    }
    // Tried again with the next message: the bus may come up later.
    m_bus = Bus::NotJoined;
    logProblem(QStringLiteral("the session bus at ") + m_address + QStringLiteral(" cannot be reached"));
    // Every waiting note goes to the tray now rather than wait for a bus that failed.
    const QList<Note> waiting = std::exchange(m_waiting, {});
    for (const Note &note : waiting)
        fallBack(note);
}

void DesktopNotifier::flush()
{
    if (m_bus != Bus::Joined)
        return;
    // Notes keep waiting until the capabilities answer arrives; its handler calls flush again.
    if (!m_markup) {
        askCapabilities();
        return;
    }
    const QList<Note> waiting = std::exchange(m_waiting, {});
    for (const Note &note : waiting)
        send(note);
}

void DesktopNotifier::askCapabilities()
{
#ifdef VQ_HAVE_QTDBUS
    // Several notes can reach flush before the answer comes; one request is enough.
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection(m_link->name).asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, link = m_link](QDBusPendingCallWatcher *self) {
            self->deleteLater();
            m_askingCapabilities = false;
            // A reply for an abandoned attempt leaves m_markup unknown and sends nothing.
            if (link != m_link)
                return;
            const QDBusPendingReply<QStringList> reply = *self;
            // Without an answer the body goes out plain; the message itself tells whether anyone listens.
            m_markup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
            flush();
        });
#endif
}

void DesktopNotifier::send(const Note &note)
{
#ifdef VQ_HAVE_QTDBUS
    const QString desktopEntry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    // Urgency 1 is normal in the freedesktop notification specification.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Where the service reads markup, a "<" or "&" in a project name must stay text.
    const QString body = m_markup.value_or(false) ? note.body.toHtmlEscaped() : note.body;
    // Arguments follow Notify's order: app name, replaces id 0 for a new notification, app icon,
    // summary, body, no actions, hints, expiry in milliseconds.
    call << kAppName << uint(0) << desktopEntry << note.summary << body << QStringList() << hints
         << int(kExpireMs);
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection(m_link->name).asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, note, link = m_link](QDBusPendingCallWatcher *self) {
            self->deleteLater();
            const QDBusPendingReply<uint> reply = *self;
            if (!reply.isError()) {
                // A success re-arms logProblem so a later outage is logged again.
                m_problemLogged = false;
                emit routed(Route::Desktop);
                return;
            }
            // The connection counts as lost only when this is still the current attempt and it no
            // longer reports connected; a service error on a live bus keeps the join.
            const bool lost = link == m_link && !QDBusConnection(link->name).isConnected();
            busFailed(note, reply.error().message(), lost);
        });
#else
    Q_UNUSED(note);
#endif
}

void DesktopNotifier::busFailed(const Note &note, const QString &why, bool connectionLost)
{
    logProblem(why);
    // The service may be another one next time: its capabilities are asked again.
    m_markup.reset();
    // Dropping the link makes the next notify join afresh.
    if (connectionLost) {
        m_link->abandon();
        m_bus = Bus::NotJoined;
    }
    fallBack(note);
}

void DesktopNotifier::fallBack(const Note &note)
{
    emit routed(showInTray(note) ? Route::Tray : Route::Nowhere);
}

void DesktopNotifier::setTrayIcon(QSystemTrayIcon *icon)
{
    m_givenTray = icon;
    // Passing null leaves m_tray untouched, so the notifier's own icon, if made, is used again.
    if (icon && m_tray) {
        delete m_tray;
        m_tray = nullptr;
    }
}

QSystemTrayIcon *DesktopNotifier::trayIcon() const
{
    // m_givenTray is a QPointer, so it reads null once the given icon is destroyed.
    return m_givenTray ? m_givenTray.data() : m_tray;
}

void DesktopNotifier::setTrayAvailabilityCheck(std::function<bool()> check)
{
    m_trayCheck = std::move(check);
    // The cached answer is cleared so the next fallback consults the new check.
    m_trayAvailable.reset();
}

bool DesktopNotifier::showInTray(const Note &note)
{
    // The program's own icon stands for a tray that is there.
    if (m_givenTray) {
        m_givenTray->showMessage(note.summary, note.body, QSystemTrayIcon::Information, kExpireMs);
        return true;
    }
    // Asked once: the question itself may go to the desktop's services.
    if (!m_trayAvailable)
        m_trayAvailable = m_trayCheck && m_trayCheck();
    if (!*m_trayAvailable)
        return false;
    if (!m_tray) {
        // Created on first use and parented to the notifier, so it is deleted with it; the window
        // icon is used when set, else a standard information icon.
        QIcon icon = QGuiApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        m_tray = new QSystemTrayIcon(icon, this);
        m_tray->setToolTip(kAppName);
        m_tray->show();
    }
    m_tray->showMessage(note.summary, note.body, QSystemTrayIcon::Information, kExpireMs);
    return true;
}

void DesktopNotifier::logProblem(const QString &why)
{
    if (m_problemLogged)
        return;
    m_problemLogged = true;
    qCInfo(lcNotify, "desktop notifications unavailable: %s", qUtf8Printable(why));
}

} // namespace vq
