#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>

struct sqlite3;

namespace vq {

// One taken number as kept across restarts. Times are wall-clock milliseconds since the
// epoch (Clock::epochMs): the monotonic scale does not carry over a restart.
struct StoredNumber
{
    enum class State { Waiting = 0, GotCode = 1 };

    QString orderId;
    QString phone;
    QString project;
    QString price;
    QString region;
    QString channel;
    qint64 takenAtEpochMs = 0;
    State state = State::Waiting;
    QString code;
    QString sms;
    qint64 codeAtEpochMs = 0;
};

// The buyer's taken numbers, one SQLite file per account and server (WAL, owner-only).
// Every request runs on a thread of its own, in the order made: the GUI thread never waits
// on the file. A number leaves the store when it is finished (released, blacklisted, timed
// out) or removed from the list.
class TakenNumberStore final : public QObject
{
    Q_OBJECT
public:
    explicit TakenNumberStore(QString path, QObject *parent = nullptr);
    ~TakenNumberStore() override;

    // <app data folder>/taken-<account>@<host>_<port>.sqlite, names made safe for a file.
    static QString pathFor(const QString &account, const QString &host, const QString &port);

    const QString &path() const { return m_path; }

    void put(const StoredNumber &number); // insert or replace by (order id, phone)
    void remove(const QString &orderId, const QString &phone);
    void clear();
    // `done` runs on `context`'s thread with every kept number, oldest first.
    void load(QObject *context, std::function<void(QList<StoredNumber>)> done);

    // `done` runs on `context`'s thread once every earlier request has run: what was put
    // before is then in the file, and survives the process being killed.
    void afterWrites(QObject *context, std::function<void()> done);

    // Blocks until every earlier request has run (shutdown, tests).
    void flush();

private:
    void post(std::function<void()> task);
    bool ensureOpen();

    QString m_path;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    sqlite3 *m_db = nullptr; // used on m_thread only
};

} // namespace vq
