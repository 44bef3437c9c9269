#include "platform/FormBody.h"

namespace vq {

namespace {

// Names and encoded values are ASCII but for a caller's own oddities: those go as UTF-8.
void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *p = out.data() + start;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            out.truncate(start);
            out += text.toUtf8();
            return;
        }
        *p++ = char(c.unicode());
    }
}

} // namespace

void FormBody::appendName(const QString &name)
{
    if (m_bytes.isEmpty())
        m_bytes.reserve(256); // an upload with its SMS text fits
    else
        m_bytes += '&';
    appendUtf8(m_bytes, name);
    m_bytes += '=';
}

FormBody &FormBody::add(const QString &name, const QString &value, ValueEncoding encoding)
{
    appendName(name);
    appendEncoded(m_bytes, value, encoding);
    return *this;
}

FormBody &FormBody::addEncoded(const QString &name, const QString &encodedValue)
{
    appendName(name);
    appendUtf8(m_bytes, encodedValue);
    return *this;
}

} // namespace vq
