/*
 * Keeps the buyer's taken numbers in a SQLite file that only a dedicated worker thread touches.
 * Every public call wraps its work in a lambda posted to the worker object by a queued invocation,
 * so requests run one at a time in the order made, and the database handle is opened lazily by the
 * first request that needs it. Writes upsert by order id and phone; load reads rows back in
 * insertion order and hands them to the caller's thread through a second queued call guarded by a
 * QPointer. The destructor closes the handle on the worker before stopping the thread.
 */
#include "buyer/store/TakenNumberStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sqlite3.h>

namespace vq {

namespace {

// seq is an autoincrement key that fixes list order, while UNIQUE(order_id, phone) is the conflict
// target the upsert in put relies on; code_at is 0 for a row stored without a code time.
constexpr const char *kSchema = "CREATE TABLE IF NOT EXISTS taken ("
                                " order_id TEXT NOT NULL, phone TEXT NOT NULL, project TEXT, price TEXT,"
                                " region TEXT, channel TEXT, taken_at INTEGER NOT NULL, state INTEGER NOT NULL,"
                                " code TEXT, sms TEXT, code_at INTEGER NOT NULL DEFAULT 0,"
                                " seq INTEGER PRIMARY KEY AUTOINCREMENT, UNIQUE(order_id, phone))";

// Every character outside letters, digits, dot, underscore and hyphen becomes an underscore, e.g.
// "a b/c" gives "a_b_c", so account, host and port cannot add path separators to the file name.
QString safeName(const QString &text)
{
    QString name = text;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return name;
}

void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
    // this function returns.
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *statement, int column)
{
    // A NULL column gives a null pointer and so a null QString; the byte count is passed so the
    // text is not cut at an embedded zero byte.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// Runs one statement with bound values; failures are dropped (the list still works).
void run(sqlite3 *db, const char *sql, const std::function<void(sqlite3_stmt *)> &bind = {})
{
    // Only one step is taken, which is enough for INSERT and DELETE statements that return no
    // rows.
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return;
    if (bind)
        bind(statement);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
}

} // namespace

TakenNumberStore::TakenNumberStore(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    // The worker has no parent so it can be moved to the thread; the finished connection deletes
    // it on that thread.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("taken-number-store"));
    m_thread.start();
}

TakenNumberStore::~TakenNumberStore()
{
    // Blocking: quitting the thread drops requests still queued.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            if (m_db)
                sqlite3_close(m_db);
            m_db = nullptr;
        },
        Qt::BlockingQueuedConnection);
    // The QThread member must have stopped before it is destroyed with this object, hence quit
    // followed by wait.
    m_thread.quit();
    m_thread.wait();
}

QString TakenNumberStore::pathFor(const QString &account, const QString &host, const QString &port)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder + QStringLiteral("/taken-") + safeName(account) + QLatin1Char('@') + safeName(host)
        + QLatin1Char('_') + safeName(port) + QStringLiteral(".sqlite");
}

void TakenNumberStore::post(std::function<void()> task)
{
    // Queued even when called on the worker thread itself, so tasks keep their first-in, first-out
    // order.
    QMetaObject::invokeMethod(m_worker, std::move(task), Qt::QueuedConnection);
}

void TakenNumberStore::flush()
{
    // An empty task run with a blocking call: once it returns, every earlier task has finished. It
    // must not be called from the worker thread, where a blocking queued call cannot return.
    QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
}

bool TakenNumberStore::ensureOpen()
{
    // Runs only on the worker thread, so m_db needs no lock; after a failed open the handle is
    // null again and the next request retries.
    if (m_db)
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Created owner-only before SQLite opens it; its journal files take the same mode.
    QFile file(m_path);
    // The empty file is created only when absent, then narrowed to owner read and write whether it
    // was new or already there.
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
            nullptr)
        != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails, so it is closed before being
        // cleared.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
    return true;
}

void TakenNumberStore::put(const StoredNumber &number)
{
    // number is captured by value because the task runs later on another thread, after the
    // caller's object may be gone.
    post([this, number] {
        if (!ensureOpen())
            return;
        // An update keeps the row's place (its seq); a new number goes last.
        run(m_db,
            "INSERT INTO taken (order_id, phone, project, price, region, channel, taken_at, state, code, sms,"
            " code_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
            " ON CONFLICT(order_id, phone) DO UPDATE SET project = ?3, price = ?4, region = ?5, channel = ?6,"
            " taken_at = ?7, state = ?8, code = ?9, sms = ?10, code_at = ?11",
            [&](sqlite3_stmt *s) {
                // ?3 to ?11 are reused in the UPDATE branch, so a conflict overwrites every column
                // except the key pair and seq.
                bindText(s, 1, number.orderId);
                bindText(s, 2, number.phone);
                bindText(s, 3, number.project);
                bindText(s, 4, number.price);
                bindText(s, 5, number.region);
                bindText(s, 6, number.channel);
                sqlite3_bind_int64(s, 7, number.takenAtEpochMs);
                // The state is stored as the enum's integer value, 0 or 1.
                sqlite3_bind_int(s, 8, int(number.state));
                bindText(s, 9, number.code);
                bindText(s, 10, number.sms);
                sqlite3_bind_int64(s, 11, number.codeAtEpochMs);
            });
    });
}

void TakenNumberStore::remove(const QString &orderId, const QString &phone)
{
    post([this, orderId, phone] {
        if (!ensureOpen())
            return;
        // Removing a pair that is not stored changes nothing.
        run(m_db, "DELETE FROM taken WHERE order_id = ?1 AND phone = ?2", [&](sqlite3_stmt *s) {
            bindText(s, 1, orderId);
            bindText(s, 2, phone);
        });
    });
}

void TakenNumberStore::clear()
{
    post([this] {
        // When the file cannot be opened the clear is dropped without notice.
        if (ensureOpen())
            run(m_db, "DELETE FROM taken");
    });
}

void TakenNumberStore::afterWrites(QObject *context, std::function<void()> done)
{
    // The target is checked twice: on the worker before queuing the callback, and on its own
    // thread before running it, since it may be destroyed in between.
    QPointer<QObject> target(context);
    post([target, done = std::move(done)] {
        if (target)
            QMetaObject::invokeMethod(
                target, [target, done] { if (target) done(); }, Qt::QueuedConnection);
    });
}

void TakenNumberStore::load(QObject *context, std::function<void(QList<StoredNumber>)> done)
{
    QPointer<QObject> target(context);
    post([this, target, done = std::move(done)] {
        // Without an open file or after a failed prepare, done still receives an empty list.
        QList<StoredNumber> numbers;
        sqlite3_stmt *s = nullptr;
        if (ensureOpen()
            && sqlite3_prepare_v2(m_db,
                   "SELECT order_id, phone, project, price, region, channel, taken_at, state, code, sms, code_at"
                   " FROM taken ORDER BY seq",
                   -1, &s, nullptr)
                == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                StoredNumber n;
                n.orderId = columnText(s, 0);
                n.phone = columnText(s, 1);
                n.project = columnText(s, 2);
                n.price = columnText(s, 3);
                n.region = columnText(s, 4);
                n.channel = columnText(s, 5);
                n.takenAtEpochMs = sqlite3_column_int64(s, 6);
                // Any stored state other than 1 reads back as Waiting.
                n.state = sqlite3_column_int(s, 7) == 1 ? StoredNumber::State::GotCode : StoredNumber::State::Waiting;
                n.code = columnText(s, 8);
                n.sms = columnText(s, 9);
                n.codeAtEpochMs = sqlite3_column_int64(s, 10);
                numbers.append(n);
            }
        }
        // Finalizing a null statement does nothing, so this one call also covers the
        // failed-prepare path.
        sqlite3_finalize(s);
        // numbers is captured by value into the queued callback, which runs done on the target's
        // thread.
        if (target)
            QMetaObject::invokeMethod(
                target, [target, done, numbers] { if (target) done(numbers); }, Qt::QueuedConnection);
    });
}

} // namespace vq
