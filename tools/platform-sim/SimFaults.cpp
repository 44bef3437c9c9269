/*
 * Keeps per-path fault rules and canned replies under one mutex, and turns a fault kind into the
 * reply it sends. Names map to kinds through one table that serves kindFromName, nameOf and
 * kindNames. takeFault and takeNextReply each use up one request. A fault with times 0 stays until
 * cleared, while a canned reply always has at least one use. replacement builds a whole reply for
 * kinds that discard the normal one, transform edits the normal reply for Bom and CodeAsString,
 * and Delay gets a default reply from replacement and is left as it is by transform.
 */
#include "SimFaults.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vq::sim {

namespace {

struct KindName
{
    FaultKind kind;
    const char *name;
};

constexpr KindName kKinds[] = {
    {FaultKind::Delay, "delay"},
    {FaultKind::Hang, "hang"},
    {FaultKind::Close, "close"},
    {FaultKind::Redirect, "redirect"},
    {FaultKind::ServerError, "http500"},
    {FaultKind::NotJson, "notjson"},
    {FaultKind::CodeAsString, "codestring"},
    {FaultKind::Bom, "bom"},
};

} // namespace

std::optional<FaultKind> SimFaults::kindFromName(const QString &name)
{
    for (const KindName &k : kKinds) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

QString SimFaults::nameOf(FaultKind kind)
{
    for (const KindName &k : kKinds) {
        if (k.kind == kind)
            return QLatin1String(k.name);
    }
    // A kind missing from the table gives an empty name.
    return {};
}

QStringList SimFaults::kindNames()
{
    QStringList names;
    for (const KindName &k : kKinds)
        names.append(QLatin1String(k.name));
    return names;
}

void SimFaults::setFault(const QByteArray &path, const SimFault &fault)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier fault of the same path; each path holds at most one fault.
    m_faults.insert(path, fault);
}

void SimFaults::clearFault(const QByteArray &path)
{
    std::lock_guard lock(m_mutex);
    // Removes the path's canned reply as well as its fault.
    m_faults.remove(path);
    m_replies.remove(path);
}

void SimFaults::clearAll()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
    m_replies.clear();
}

std::optional<SimFault> SimFaults::takeFault(const QByteArray &path)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_faults.find(path);
    if (it == m_faults.end())
        return std::nullopt;
    // Copied before the count drops, so the caller sees the count before this use; a fault with
    // times 1 is returned with times 1 and then erased.
    const SimFault fault = it.value();
    // times 0 is never decremented, so the fault never expires; times 3 becomes 2, then 1, and is
    // erased on the third take.
    if (it->times > 0 && --it->times == 0)
        m_faults.erase(it);
    return fault;
}

void SimFaults::setNextReply(const QByteArray &path, const SimReply &reply, int times)
{
    std::lock_guard lock(m_mutex);
    // Counts below 1 become 1, and a new reply replaces the path's earlier one along with its
    // remaining uses.
    m_replies.insert(path, Canned{reply, std::max(1, times)});
}

std::optional<SimReply> SimFaults::takeNextReply(const QByteArray &path)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_replies.find(path);
    if (it == m_replies.end())
        return std::nullopt;
    const SimReply reply = it->reply;
    // With times 2, the first take leaves 1 and the second erases the entry.
    if (--it->times <= 0)
        m_replies.erase(it);
    return reply;
}

SimReply SimFaults::replacement(FaultKind kind)
{
    SimReply reply;
    switch (kind) {
    // Hang and Close keep the default status and body; the flags alone mark that no HTTP answer is
    // written.
    case FaultKind::Hang:
        reply.hangUp = true;
        break;
    case FaultKind::Close:
        reply.closeConnection = true;
        break;
    case FaultKind::Redirect:
        reply
            = SimReply::text("<html><head><title>302 Found</title></head><body><h1>Found</h1>"
                             "<p>The document has moved <a href=\"/login.html\">here</a>.</p></body></html>",
                302);
        reply.contentType = "text/html; charset=utf-8";
        reply.headers.append(HeaderLine("Location", "/login.html"));
        break;
    case FaultKind::ServerError:
        reply = SimReply::text("<html><head><title>500 Internal Server Error</title></head>"
                               "<body><h1>Internal Server Error</h1></body></html>",
            500);
        reply.contentType = "text/html; charset=utf-8";
        break;
    case FaultKind::NotJson:
        reply = SimReply::text("<html><body>Warning: mysql_connect(): Too many connections</body></html>");
        reply.contentType = "text/html; charset=utf-8";
        break;
    // These kinds get a default reply here; their effect comes from the delay or from transform.
    case FaultKind::Delay:
    case FaultKind::CodeAsString:
    case FaultKind::Bom:
        break;
    }
    return reply;
}

SimReply SimFaults::transform(FaultKind kind, SimReply reply)
{
    if (kind == FaultKind::Bom) {
        // Prepends the three-byte UTF-8 byte-order mark and leaves the rest of the body unchanged.
        reply.body.prepend("\xEF\xBB\xBF");
    } else if (kind == FaultKind::CodeAsString) {
        // A body that is not a JSON object, or whose "code" is not a number, passes through
        // unchanged.
        QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        if (doc.isObject()) {
            QJsonObject object = doc.object();
            const QJsonValue code = object.value(QStringLiteral("code"));
            if (code.isDouble()) {
                object.insert(QStringLiteral("code"), QString::number(code.toInteger()));
                // {"code":0} becomes {"code":"0"}; QJsonObject keeps its keys sorted, so the
                // re-serialised body may list keys in a different order.
                reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
            }
        }
    }
    return reply;
}

} // namespace vq::sim
