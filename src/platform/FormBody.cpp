#include "platform/FormBody.h"

#include "platform/UrlEncoding.h"

namespace vq {

void FormBody::appendName(const QString &name)
{
    if (!m_text.isEmpty())
        m_text += QLatin1Char('&');
    m_text += name;
    m_text += QLatin1Char('=');
}

FormBody &FormBody::add(const QString &name, const QString &value)
{
    appendName(name);
    m_text += formEncode(value);
    return *this;
}

FormBody &FormBody::addEncoded(const QString &name, const QString &encodedValue)
{
    appendName(name);
    m_text += encodedValue;
    return *this;
}

} // namespace vq
