#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <mutex>
#include <string>
#include <unordered_map>
#include <optional>
#include <stdexcept>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace vq::sim {

using SqlRow = QVariantMap;

// A failed statement: a programming error in the emulator, answered as HTTP 500.
class SqlError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The emulator's state: one SQLite connection behind a mutex. Every statement takes bound
// parameters; request input never becomes part of SQL text. Requests run whole inside
// transaction(), so concurrent requests see each other's effects one at a time.
class SimStore final
{
public:
    SimStore() = default;
    ~SimStore();
    SimStore(const SimStore &) = delete;
    SimStore &operator=(const SimStore &) = delete;

    // Opens (creating when needed) the database file, or an in-memory one for ":memory:",
    // and creates the schema.
    bool open(const QString &path, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs fn with the store locked in one transaction: committed when fn returns, rolled
    // back when it throws. Nested calls join the outer transaction.
    template <typename Fn> auto transaction(Fn &&fn) -> decltype(fn())
    {
        std::lock_guard lock(m_mutex);
        Scope scope(*this);
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            scope.commit();
        } else {
            auto result = fn();
            scope.commit();
            return result;
        }
    }

    // Statements. Call them inside transaction(); parameters bind in order to "?".
    QList<SqlRow> query(const char *sql, const QVariantList &params = {});
    std::optional<SqlRow> queryOne(const char *sql, const QVariantList &params = {});
    QVariant scalar(const char *sql, const QVariantList &params = {});
    // Returns the number of rows changed.
    int exec(const char *sql, const QVariantList &params = {});
    qint64 lastInsertId() const;

    QString setting(const QString &key, const QString &fallback = {});
    void setSetting(const QString &key, const QString &value);

private:
    class Scope final
    {
    public:
        explicit Scope(SimStore &store);
        ~Scope();
        void commit();

    private:
        SimStore &m_store;
        bool m_outer = false;
        bool m_done = false;
    };

    friend class Statement;
    void execPlain(const char *sql);
    // One statement without results (BEGIN, COMMIT...), prepared once.
    void execCached(const char *sql);
    void createSchema();
    void dropStatements();

    // Prepared once per SQL text: parsing a statement costs more than running it. A statement
    // in use (a nested call of the same text) is lent out once; the nested one is prepared anew.
    struct Prepared
    {
        sqlite3_stmt *stmt = nullptr;
        bool busy = false;
    };
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, Prepared> m_statements;
    std::recursive_mutex m_mutex;
    int m_depth = 0;
};

} // namespace vq::sim
