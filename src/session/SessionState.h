#pragma once

#include "platform/ApiClient.h"

#include <QString>

namespace vq {

class JsonDoc;

// Process-wide values from the login reply. Written by the login before any console
// exists; afterwards only the balance, the merchant's country and (after an accepted
// password change) the login password change, so every access goes through a lock and
// readers take a copy.
struct SessionState
{
    QString token;
    QString pageSize;
    QString announcement;
    QString balance;
    QString developerApiUrl;
    QString userAnnouncement;
    QString merchantAnnouncement;
    QString consoleTitle;
    QString loginPassword;
    QString userName;
    QString supportContact;
    QString countryCode;
    QString inviteLink;

    // Every field read from its reply path; a missing field is the empty text. The
    // country code is stored with a leading "+".
    static SessionState fromLoginReply(const JsonDoc &reply, const QString &loginPassword);

    static SessionState current();
    static QString currentToken(); // current().token without the rest
    static void setCurrent(const SessionState &state);
    static void setBalance(const QString &balance);
    // The merchant's country follows the platform's answer to each number upload.
    static void setCountryCode(const QString &countryCode);
    // A password change the platform accepted: later requests that send the login password
    // (docking a card-shortage demand) must send the new one.
    static void setLoginPassword(const QString &password);
};

// The platform client of this session: the process-wide address and token.
ApiClient sessionApi();

} // namespace vq
