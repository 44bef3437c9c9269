#pragma once

#include "platform/FormBody.h"

#include <QByteArray>
#include <QString>

#include <stop_token>

namespace vq {

class JsonDoc;

// A platform reply with its HTTP status, for callers that must tell an answer from an error
// page. status is 0 when no complete answer arrived (the text is then empty).
struct ApiReply
{
    int status = 0;
    QString text; // decoded body (exchange); exchangeBytes leaves it empty
    QByteArray body = {}; // the body's bytes as received
    bool tooLarge = false; // the reply passed replyLimit(): reading stopped there (status is 0)
};

// The one way to talk to the Platform API: a form POST to baseUrl + path with the fixed
// browser headers, no redirects, no cookies, 15 s per phase. Stateless and re-entrant;
// any thread may call it. It never fails: every failure gives the empty text, a reply
// longer than replyLimit() included.
class ApiClient final
{
public:
    static constexpr const char *kUserAgent =
        "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/50.0.2661.87 Safari/537.36 OPR/37.0.2178.32";

    ApiClient(QString baseUrl, QString token);

    QString post(const QString &path, const FormBody &body, std::stop_token stop = {}) const;
    // The same exchange as post(), with the status kept: post() == exchange().text.
    ApiReply exchange(const QString &path, const FormBody &body, std::stop_token stop = {}) const;
    // The same exchange with only the body's bytes kept, for callers that parse them
    // (JsonDoc::parseReply) instead of reading text.
    ApiReply exchangeBytes(const QString &path, const FormBody &body, std::stop_token stop = {}) const;
    // post() parsed: JsonDoc::fromReply of the body (no value after a failure).
    JsonDoc postDoc(const QString &path, const FormBody &body, std::stop_token stop = {}) const;

    // Lower-case MD5 hex of the token's GBK bytes (an empty token still has a sign).
    QString sign() const { return signOf(m_token); }
    static QString signOf(const QString &token);

    // Largest reply body taken, for every client of the process (kReplyBodyMax unless the
    // client settings raise it). Set once at start-up; any thread may read it.
    static void setReplyLimit(qint64 bytes);
    static qint64 replyLimit();

    const QString &token() const { return m_token; }
    const QString &baseUrl() const { return m_baseUrl; }

    // A body that starts with "token=" as most endpoints do.
    FormBody withToken() const;

private:
    QString m_baseUrl;
    QString m_token;
};

// The platform's reply envelope {"code", "msg", "data"}.
namespace ReplyEnvelope {
// "code" read as text is "0" (the number 0 or the text "0").
bool succeeded(const JsonDoc &reply);
// "code" read in its JSON form is the bare number 0 (the text "0" does not count).
bool succeededStrict(const JsonDoc &reply);
} // namespace ReplyEnvelope

// The text the user sees for a reply message: the message itself, or the network hint when
// it is empty (a transport failure or an unparsable reply).
QString replyTextOrNetworkHint(const QString &text);
inline constexpr const char *kNetworkHint = "大概是网络波动，请重试！";
// What the user sees for a reply that passed ApiClient::replyLimit(): no network glitch, and
// trying again will not help.
QString replyTooLargeText();

} // namespace vq
