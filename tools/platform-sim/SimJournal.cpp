/*
 * Records incoming requests in a bounded list guarded by a mutex and serialises them for
 * inspection. Each reader copies the list under the lock, so callers work on a snapshot that later
 * appends do not change. When the list is full, append drops the oldest tenth in one step before
 * adding. toJson takes one snapshot through entries and encodes each request's raw head and body
 * as base64.
 */
#include "SimJournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vq::sim {

SimJournal::SimJournal(int capacity)
    : m_capacity(capacity)
{ }

void SimJournal::append(const SimRequest &request)
{
    std::lock_guard lock(m_mutex);
    // Keep memory bounded on long demo runs: drop the oldest tenth at once.
    if (m_entries.size() >= m_capacity)
        m_entries.remove(0, std::max(1, m_capacity / 10));
    m_entries.append(request);
}

QList<SimRequest> SimJournal::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

QList<SimRequest> SimJournal::entriesFor(const QByteArray &path) const
{
    std::lock_guard lock(m_mutex);
    QList<SimRequest> found;
    for (const SimRequest &entry : m_entries) {
        if (entry.path == path)
            found.append(entry);
    }
    return found;
}

int SimJournal::size() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

void SimJournal::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

QByteArray SimJournal::toJson() const
{
    // entries() takes the lock itself, so the JSON is built from a copy without holding the mutex.
    const QList<SimRequest> all = entries();
    QJsonArray requests;
    for (const SimRequest &entry : all) {
        QJsonArray headers;
        for (const HeaderLine &line : entry.headers) {
            // Header bytes are Latin-1 on the wire; map them 1:1 so nothing is lost.
            headers.append(QJsonArray{QString::fromLatin1(line.first), QString::fromLatin1(line.second)});
        }
        // Only the raw head and body bytes are kept as base64; the dechunked content field is not
        // written out.
        requests.append(QJsonObject{
            {QStringLiteral("time"), entry.time.toString(Qt::ISODateWithMs)},
            {QStringLiteral("method"), QString::fromLatin1(entry.method)},
            {QStringLiteral("path"), QString::fromLatin1(entry.path)},
            {QStringLiteral("query"), QString::fromLatin1(entry.query)},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("head_base64"), QString::fromLatin1(entry.head.toBase64())},
            {QStringLiteral("body_base64"), QString::fromLatin1(entry.body.toBase64())},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("requests"), requests}}).toJson(QJsonDocument::Compact);
}

} // namespace vq::sim
