#pragma once

#include "platform/UrlEncoding.h"

#include <QByteArray>
#include <QString>

namespace vq {

// A platform request body: name=value pairs joined by "&" in the order added.
// add() encodes the value as a standard form value, so a typed or received "&", "=" or
// "+" stays inside its value. addEncoded() takes a value that one of the platform's named
// encodings (urlEncodeUtf8, urlEncodeAlnum) has already made safe; add() with a named
// encoding applies it on the way in. The body is kept as the UTF-8 bytes that are sent.
class FormBody final
{
public:
    FormBody() = default;

    FormBody &add(const QString &name, const QString &value, ValueEncoding encoding = ValueEncoding::Form);
    FormBody &addEncoded(const QString &name, const QString &encodedValue);

    QString text() const { return QString::fromUtf8(m_bytes); }
    const QByteArray &bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

private:
    void appendName(const QString &name);

    QByteArray m_bytes;
};

} // namespace vq
