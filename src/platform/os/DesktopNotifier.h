#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace vq {

// Short messages on the desktop: a freedesktop notification over the session bus where a
// notification service runs, else the tray's balloon where there is a tray, else nothing.
// Nothing here waits on the bus: it is joined on a worker and calls go out without waiting
// for their replies. A bus or service that is missing is logged once, not once per message.
class DesktopNotifier final : public QObject
{
    Q_OBJECT
public:
    enum class Route { Desktop, Tray, Nowhere };
    Q_ENUM(Route)

    static inline const QString kAppName = QStringLiteral("vq");
    static constexpr int kExpireMs = 8000;
    // Messages waiting for the bus to be joined; older ones are dropped past this.
    static constexpr int kMaxWaiting = 20;

    // On the desktop's session bus.
    explicit DesktopNotifier(QObject *parent = nullptr);
    // On the bus at `busAddress` (a D-Bus address); an empty address means there is no bus.
    explicit DesktopNotifier(const QString &busAddress, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // The session bus address of this login, or empty when there is none. Never starts a bus.
    static QString sessionBusAddress();

    // `body` is plain text.
    void notify(const QString &summary, const QString &body);

    // A tray icon the program already shows (not owned): balloons go there instead of on an
    // icon of the notifier's own, so the tray never shows two. Once it is gone, the notifier's
    // own icon is used again where there is a tray.
    void setTrayIcon(QSystemTrayIcon *icon);
    // The icon balloons go to now: the one given, else the notifier's own once made, else null.
    QSystemTrayIcon *trayIcon() const;
    // How the tray's presence is learnt: the desktop's answer unless replaced (tests).
    void setTrayAvailabilityCheck(std::function<bool()> check);

signals:
    // Where a message went, once per notify().
    void routed(vq::DesktopNotifier::Route route);

private:
    struct Note
    {
        QString summary;
        QString body;
    };
    struct Link; // the bus connection, shared with the worker that joins it
    enum class Bus { NotJoined, Joining, Joined };

    void join();
    void joined(bool ok);
    void flush();
    void askCapabilities();
    void send(const Note &note);
    void busFailed(const Note &note, const QString &why, bool connectionLost);
    void fallBack(const Note &note);
    bool showInTray(const Note &note);
    void logProblem(const QString &why);

    QString m_address;
    std::shared_ptr<Link> m_link;
    Bus m_bus = Bus::NotJoined;
    QList<Note> m_waiting;
    // Whether the service reads markup in bodies; unknown until asked.
    std::optional<bool> m_markup;
    bool m_askingCapabilities = false;
    bool m_problemLogged = false;
    std::optional<bool> m_trayAvailable;
    std::function<bool()> m_trayCheck;
    QSystemTrayIcon *m_tray = nullptr; // the notifier's own
    QPointer<QSystemTrayIcon> m_givenTray;
};

} // namespace vq
