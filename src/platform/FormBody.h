#pragma once

#include <QString>

namespace vq {

// A platform request body: name=value pairs joined by "&" in the order added.
// add() encodes the value as a standard form value, so a typed or received "&", "=" or
// "+" stays inside its value. addEncoded() takes a value that one of the platform's named
// encodings (urlEncodeUtf8, urlEncodeAlnum) has already made safe.
class FormBody final
{
public:
    FormBody() = default;

    FormBody &add(const QString &name, const QString &value);
    FormBody &addEncoded(const QString &name, const QString &encodedValue);

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    void appendName(const QString &name);

    QString m_text;
};

} // namespace vq
