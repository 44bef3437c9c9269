#pragma once

#include "platform/HttpRequest.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stop_token>

namespace vq {

struct HttpTextFetchArgs
{
    QString url; // full address with scheme; port and path optional
    int method = 0; // coded as HttpRequestArgs::method
    QString body; // sent as GBK bytes (not for GET)
    std::optional<QString> cookies;
    QString extraHeaders; // "Name: value" lines separated by "\r\n"
    bool noRedirect = false;
    QByteArray byteBody; // sent instead of body when not empty
    QString proxy; // "host:port"; empty = direct
    bool mergeCookies = true;
    bool completeHeaders = true;
    bool normaliseHeaderNames = true;
    qint64 maxBodyBytes = kTextFileBodyMax; // a longer body fails the fetch with an empty body
    std::stop_token stop; // a requested stop aborts the exchange at once
};

// The plain fetch used for the small text files on the platform server. Unlike httpRequest it
// sets no time-outs of its own (libcurl's defaults apply; a stop request still ends it), sends
// a text body in the local code page, returns the bytes read so far when the exchange breaks
// off (but nothing when the body passed its cap), and its headers start with the status
// line, at most 5000 characters. A plain url only
// follows redirects to plain urls, a secure one only to secure ones.
HttpResult httpTextFetch(const HttpTextFetchArgs &args);

} // namespace vq
