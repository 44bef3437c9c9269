#pragma once

#include <QByteArray>
#include <QString>

// GBK is used only where a peer speaks it (modem-pool socket, link-card files, the token
// bytes under the request sign). Everything else inside the client is Unicode.
namespace vq {

QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);

// A platform reply body as text: UTF-8, a leading byte-order mark dropped, the text ends at
// the first NUL. Never fails: empty bytes (a transport failure) give the empty text, and
// malformed sequences become U+FFFD.
QString decodeReply(const QByteArray &body);

// A plain text file from the platform server (taken as local code-page text) up to its
// first zero byte.
QString decodeLocalText(const QByteArray &body);

} // namespace vq
