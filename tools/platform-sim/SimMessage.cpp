/*
 * Helpers on the request, reply and form types: header lookup by name, reply construction with a
 * status and content type, and first-match lookup over decoded form pairs.
 */
#include "SimMessage.h"

#include "platform/UrlEncoding.h"

namespace vq::sim {

QByteArray SimRequest::header(const QByteArray &name) const
{
    for (const HeaderLine &line : headers) {
        // Only the name comparison ignores case; the value is returned as sent, untrimmed.
        if (line.first.compare(name, Qt::CaseInsensitive) == 0)
            return line.second;
    }
    return {};
}

QByteArray SimRequest::host() const
{
    const QByteArray value = header("Host").trimmed();
    // Because of the trim, a Host header of only spaces also falls back.
    return value.isEmpty() ? QByteArray("127.0.0.1") : value;
}

SimReply SimReply::text(const QByteArray &body, int status)
{
    SimReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = body;
    return reply;
}

SimReply SimReply::json(const QByteArray &body, int status)
{
    SimReply reply;
    reply.status = status;
    // Keeps the struct's default JSON content type.
    reply.body = body;
    return reply;
}

SimForm::SimForm(QList<QPair<QString, QString>> pairs)
    : m_pairs(std::move(pairs))
{ }

SimForm SimForm::fromBody(const QByteArray &body)
{
    // formDecode does the decoding; the pair order is kept, so value and has find the first
    // occurrence.
    return SimForm(vq::formDecode(body));
}

QString SimForm::value(const QString &name) const
{
    for (const auto &pair : m_pairs) {
        if (pair.first == name)
            return pair.second;
    }
    // A missing name and an empty value both give an empty string; has tells them apart.
    return {};
}

bool SimForm::has(const QString &name) const
{
    for (const auto &pair : m_pairs) {
        if (pair.first == name)
            return true;
    }
    return false;
}

} // namespace vq::sim
