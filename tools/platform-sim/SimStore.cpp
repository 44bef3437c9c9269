/*
 * Keeps the emulator's state in one SQLite connection and runs all SQL through a cache of prepared
 * statements. open() creates or reuses the database file, switches it to WAL and creates any
 * missing tables, and close() finalizes the cached statements before closing the connection.
 * query, queryOne and exec take m_mutex and run their SQL through a Statement, which borrows the
 * cached statement for that SQL or prepares a one-off when the cached one is already in use. Scope
 * objects nest on a depth counter, so only the outermost one begins, commits or rolls back a
 * transaction.
 */
#include "SimStore.h"

#include <sqlite3.h>

namespace vq::sim {

namespace {

// Money is kept in cents (INTEGER) so that charges and credits add up exactly.
constexpr const char *kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('buyer', 'merchant')),
    balance INTEGER NOT NULL DEFAULT 0,
    withdrawable INTEGER NOT NULL DEFAULT 0,
    security_hash TEXT NOT NULL DEFAULT '',
    page_size INTEGER NOT NULL DEFAULT 20,
    country TEXT NOT NULL DEFAULT '86',
    payout_account TEXT NOT NULL DEFAULT '',
    contact TEXT NOT NULL DEFAULT '',
    real_name TEXT NOT NULL DEFAULT '',
    invite_code TEXT NOT NULL DEFAULT '',
    only_dedicated INTEGER NOT NULL DEFAULT 0,
    sms_sending INTEGER NOT NULL DEFAULT 1,
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
    token_hash TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id),
    issued TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS countries (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    code TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS projects (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    price INTEGER NOT NULL,
    merchant_price INTEGER NOT NULL,
    developer_share INTEGER NOT NULL DEFAULT 0,
    kind TEXT NOT NULL DEFAULT '短信',
    keyword TEXT NOT NULL DEFAULT '',
    template TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'approved',
    applicant_id INTEGER,
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS favourites (
    account_id INTEGER NOT NULL,
    project_id INTEGER NOT NULL,
    PRIMARY KEY (account_id, project_id)
);
CREATE TABLE IF NOT EXISTS not_doing (
    merchant_id INTEGER NOT NULL,
    project_id INTEGER NOT NULL,
    PRIMARY KEY (merchant_id, project_id)
);
CREATE TABLE IF NOT EXISTS numbers (
    phone TEXT PRIMARY KEY,
    merchant_id INTEGER NOT NULL,
    online INTEGER NOT NULL DEFAULT 0,
    country TEXT NOT NULL DEFAULT '',
    operator TEXT NOT NULL DEFAULT '',
    card_type TEXT NOT NULL DEFAULT '',
    region TEXT NOT NULL DEFAULT '',
    link TEXT NOT NULL DEFAULT '',
    online_since TEXT NOT NULL DEFAULT '',
    last_taken TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    buyer_id INTEGER NOT NULL,
    merchant_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    project_id INTEGER NOT NULL,
    price INTEGER NOT NULL,
    merchant_income INTEGER NOT NULL,
    agent_id INTEGER,
    agent_income INTEGER NOT NULL DEFAULT 0,
    channel_code TEXT NOT NULL DEFAULT '',
    state INTEGER NOT NULL DEFAULT 0,
    sms TEXT NOT NULL DEFAULT '',
    code TEXT NOT NULL DEFAULT '',
    created TEXT NOT NULL,
    finished TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS orders_phone_state ON orders (phone, state);
CREATE TABLE IF NOT EXISTS blacklist (
    buyer_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    project_id INTEGER NOT NULL,
    PRIMARY KEY (buyer_id, phone, project_id)
);
CREATE TABLE IF NOT EXISTS sms_log (
    id INTEGER PRIMARY KEY,
    phone TEXT NOT NULL,
    merchant_id INTEGER,
    content TEXT NOT NULL,
    received TEXT NOT NULL,
    order_id INTEGER
);
CREATE TABLE IF NOT EXISTS channels (
    id INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    merchant_id INTEGER NOT NULL,
    project_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    merchant_price INTEGER NOT NULL,
    price INTEGER NOT NULL,
    public INTEGER NOT NULL DEFAULT 1,
    invite_open INTEGER NOT NULL DEFAULT 0,
    remark TEXT NOT NULL DEFAULT '',
    is_invitation INTEGER NOT NULL DEFAULT 0,
    parent_id INTEGER,
    agent_id INTEGER,
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS channel_members (
    channel_id INTEGER NOT NULL,
    account_id INTEGER NOT NULL,
    joined TEXT NOT NULL,
    PRIMARY KEY (channel_id, account_id)
);
CREATE TABLE IF NOT EXISTS channel_keys (
    key TEXT PRIMARY KEY,
    channel_id INTEGER NOT NULL,
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS demands (
    id INTEGER PRIMARY KEY,
    buyer_id INTEGER NOT NULL,
    project_id INTEGER NOT NULL,
    reward INTEGER NOT NULL,
    card_type TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    remark TEXT NOT NULL DEFAULT '',
    created TEXT NOT NULL,
    merchant_id INTEGER,
    channel_code TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS api_links (
    id INTEGER PRIMARY KEY,
    merchant_id INTEGER NOT NULL,
    phone TEXT NOT NULL,
    token TEXT NOT NULL UNIQUE,
    mode TEXT NOT NULL,
    expires TEXT NOT NULL DEFAULT '',
    price INTEGER NOT NULL DEFAULT 0,
    keyword TEXT NOT NULL DEFAULT '',
    bound_account_id INTEGER,
    first_sms_id INTEGER NOT NULL DEFAULT 0,
    last_charged_sms INTEGER NOT NULL DEFAULT 0,
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS link_pages (
    token TEXT PRIMARY KEY,
    phone TEXT NOT NULL,
    format INTEGER NOT NULL,
    content TEXT NOT NULL DEFAULT '',
    mode TEXT NOT NULL DEFAULT 'normal',
    target TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS card_secrets (
    id INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    value INTEGER NOT NULL,
    issuer_id INTEGER NOT NULL,
    used_by_id INTEGER,
    used_at TEXT NOT NULL DEFAULT '',
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS purchase_links (
    id INTEGER PRIMARY KEY,
    merchant_id INTEGER NOT NULL,
    url TEXT NOT NULL,
    value INTEGER NOT NULL,
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS withdrawals (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL,
    amount INTEGER NOT NULL,
    payout_account TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT '1',
    created TEXT NOT NULL
);
)SQL";

// Maps the storage class of one column of the current row to a QVariant. Integers become qint64,
// text is decoded as UTF-8 using its byte length, blobs become QByteArray, and NULL becomes an
// invalid QVariant.
QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
            sqlite3_column_bytes(stmt, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
            sqlite3_column_bytes(stmt, column)));
    default:
        return QVariant();
    }
}

} // namespace

// A statement from the store's cache, bound to this call's parameters; reset when done.
class Statement final
{
public:
    // Prepares the SQL once per cache entry and reuses it on later calls with the same sql.
    // Parameters are bound in order to placeholders 1, 2, and so on.
    Statement(SimStore &store, const char *sql, const QVariantList &params)
        : m_db(store.m_db)
    {
        if (!m_db)
            throw SqlError("store is not open");
        auto [it, added] = store.m_statements.try_emplace(sql);
        // A new entry, or one that holds no statement, is prepared with the persistent hint
        // because it stays alive until dropStatements.
        if (added || !it->second.stmt) {
            if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &it->second.stmt, nullptr)
                != SQLITE_OK) {
                // Erasing the failed entry means the cache never keeps an entry without a
                // statement, and the next call with this SQL tries to prepare it again.
                store.m_statements.erase(it);
                fail(sql);
            }
        }
        // A cached statement is lent to one Statement at a time. If the same SQL runs while an
        // earlier Statement still holds it (a nested call), this one prepares its own statement,
        // and release finalizes it.
        if (!it->second.busy) {
            m_stmt = it->second.stmt;
            m_lent = &it->second;
            m_lent->busy = true;
        } else if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            fail(sql);
        }
        try {
            for (int i = 0; i < params.size(); ++i)
                bind(i + 1, params.at(i));
        } catch (...) {
            release(); // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~Statement() { release(); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Returns true for each result row and false once the statement is done. Any other SQLite
    // result throws SqlError naming the SQL.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(sqlite3_sql(m_stmt));
        return false;
    }

    // Columns are keyed by name, so two result columns with the same name collapse into one entry.
    // Alias them in the SELECT.
    SqlRow row() const
    {
        SqlRow row;
        const int count = sqlite3_column_count(m_stmt);
        for (int c = 0; c < count; ++c)
            row.insert(QString::fromUtf8(sqlite3_column_name(m_stmt, c)), columnValue(m_stmt, c));
        return row;
    }

private:
    // Bool and every integer type are bound as int64, so true is stored as 1. QByteArray is bound
    // as a blob, an invalid or null variant as NULL, and anything else as its UTF-8 toString()
    // text. SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local arrays
    // are gone after the break.
    void bind(int index, const QVariant &value)
    {
        int rc = SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(m_stmt, index);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
            rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            if (value.isNull()) {
                rc = sqlite3_bind_null(m_stmt, index);
                break;
            }
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail(sqlite3_sql(m_stmt));
    }

    // The message takes SQLite's latest error text for this connection, followed by the SQL.
    [[noreturn]] void fail(const char *sql) const
    {
        throw SqlError(std::string(sqlite3_errmsg(m_db)) + " in: " + (sql ? sql : ""));
    }

    // A one-off statement is finalized here. A lent one is reset and its bindings cleared, so the
    // next borrower starts before its first row with no leftover parameters, and then it is marked
    // free again.
    void release()
    {
        if (!m_lent) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            return;
        }
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_lent->busy = false;
        m_lent = nullptr;
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    SimStore::Prepared *m_lent = nullptr;
};

SimStore::~SimStore()
{
    close();
}

// Any connection already open is closed first, which also drops its cached statements. NOMUTEX
// leaves serialization to m_mutex rather than SQLite.
bool SimStore::open(const QString &path, QString *error)
{
    std::lock_guard lock(m_mutex);
    close();
    const QByteArray file = path.toUtf8();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed
        // before m_db is cleared.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    try {
        execPlain("PRAGMA journal_mode = WAL");
        execPlain("PRAGMA synchronous = NORMAL");
        // Every CREATE in the schema uses IF NOT EXISTS, so opening an existing file keeps its
        // tables and rows.
        createSchema();
    } catch (const SqlError &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        close();
        return false;
    }
    return true;
}

void SimStore::close()
{
    std::lock_guard lock(m_mutex);
    // Statements must be finalized first, because sqlite3_close refuses to close a connection that
    // still has unfinalized statements.
    dropStatements();
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

// sqlite3_exec runs every statement in a multi-statement string, which the schema needs, but it
// bypasses the cache. The error text it allocates is copied, then freed with sqlite3_free before
// the throw.
void SimStore::execPlain(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw SqlError(text);
    }
}

// Runs a statement that has no parameters and no wanted rows through the cache. Scope uses it for
// its repeated transaction statements.
void SimStore::execCached(const char *sql)
{
    Statement stmt(*this, sql, {});
    while (stmt.step()) { }
}

void SimStore::dropStatements()
{
    for (auto &[sql, prepared] : m_statements)
        sqlite3_finalize(prepared.stmt);
    m_statements.clear();
}

void SimStore::createSchema()
{
    execPlain(kSchema);
}

QList<SqlRow> SimStore::query(const char *sql, const QVariantList &params)
{
    std::lock_guard lock(m_mutex);
    Statement stmt(*this, sql, params);
    QList<SqlRow> rows;
    while (stmt.step())
        rows.append(stmt.row());
    return rows;
}

// Only the first row is read. The Statement destructor resets the statement, which discards any
// remaining rows.
std::optional<SqlRow> SimStore::queryOne(const char *sql, const QVariantList &params)
{
    std::lock_guard lock(m_mutex);
    Statement stmt(*this, sql, params);
    if (!stmt.step())
        return std::nullopt;
    return stmt.row();
}

// Returns the first value of the row, so it is meant for one-column queries. No row, or an empty
// one, gives an invalid QVariant, and setting() treats that as missing.
QVariant SimStore::scalar(const char *sql, const QVariantList &params)
{
    const std::optional<SqlRow> row = queryOne(sql, params);
    if (!row || row->isEmpty())
        return {};
    return row->constBegin().value();
}

int SimStore::exec(const char *sql, const QVariantList &params)
{
    std::lock_guard lock(m_mutex);
    Statement stmt(*this, sql, params);
    while (stmt.step()) { }
    // sqlite3_changes counts the rows changed by the most recent INSERT, UPDATE or DELETE on the
    // connection. For other statements it keeps the earlier count.
    return sqlite3_changes(m_db);
}

qint64 SimStore::lastInsertId() const
{
    // Gives the rowid of the connection's latest successful insert, or 0 when no database is open.
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

QString SimStore::setting(const QString &key, const QString &fallback)
{
    const QVariant value = scalar("SELECT value FROM settings WHERE key = ?", {key});
    return value.isValid() ? value.toString() : fallback;
}

void SimStore::setSetting(const QString &key, const QString &value)
{
    // An upsert: a new key is inserted, and an existing key has its value replaced.
    exec("INSERT INTO settings (key, value) VALUES (?, ?) "
         "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        {key, value});
}

// m_depth counts live scopes. Only a scope built at depth 0 opens a transaction; for example, an
// outer scope moves the depth from 0 to 1 and begins, and an inner one only moves it from 1 to 2.
// BEGIN IMMEDIATE takes the write lock at the start, so later writes in the transaction do not
// have to upgrade a read lock.
SimStore::Scope::Scope(SimStore &store)
    : m_store(store)
    , m_outer(store.m_depth == 0)
{
    if (m_outer)
        m_store.execCached("BEGIN IMMEDIATE");
    ++m_store.m_depth;
}

// An inner scope's commit only marks it done. Its work is written when the outermost scope
// commits, and it is undone if that scope ends without committing.
void SimStore::Scope::commit()
{
    m_done = true;
    if (m_outer)
        m_store.execCached("COMMIT");
}

SimStore::Scope::~Scope()
{
    // Rolls back only in the outermost scope and only when commit() was not called, which covers
    // leaving by an exception. A failed ROLLBACK is swallowed because this destructor can run
    // during stack unwinding, where throwing would terminate the program.
    --m_store.m_depth;
    if (m_outer && !m_done) {
        try {
            m_store.execCached("ROLLBACK");
        } catch (const SqlError &) {
            // Nothing more to undo; the error that got us here is already on its way up.
        }
    }
}

} // namespace vq::sim
