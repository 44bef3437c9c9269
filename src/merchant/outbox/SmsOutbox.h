#pragma once

#include <QList>
#include <QString>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vq {

// SMS accepted from a modem program but not yet answered by the platform, kept on disk so
// that neither an outage nor a restart loses them. One file per platform account and server,
// readable by its owner only. Safe to use from any thread.
class SmsOutbox final
{
public:
    static constexpr qint64 kMaxEntries = 100000;

    struct Entry
    {
        qint64 id = 0; // grows with arrival
        QString phone;
        QString content;
    };

    enum class AddResult {
        Added,
        Full, // past the bound: the entry was not kept
        Failed, // the file could not be written
    };

    // The file of this account on this server, under the user's data folder.
    static QString pathFor(const QString &account, const QString &server);

    explicit SmsOutbox(QString path, qint64 maxEntries = kMaxEntries);
    // An outbox left empty takes its files with it.
    ~SmsOutbox();
    SmsOutbox(const SmsOutbox &) = delete;
    SmsOutbox &operator=(const SmsOutbox &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString errorText() const { return m_error; }
    QString path() const { return m_path; }

    AddResult add(const QString &phone, const QString &content, qint64 *id);
    bool remove(qint64 id);
    // Everything still kept, in arrival order.
    QList<Entry> pending() const;
    qint64 count() const;

private:
    bool open();
    void close();
    bool exec(const char *sql);

    QString m_path;
    qint64 m_maxEntries;
    QString m_error;
    mutable std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_delete = nullptr;
    qint64 m_count = 0;
};

} // namespace vq
