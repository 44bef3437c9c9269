/*
 * Keeps one process-wide session behind a mutex. A login reply is turned into a SessionState,
 * stored with setCurrent and read back as a copy by current(); balance and country code can be
 * replaced in place. sessionApi() builds a client from the server base URL and the stored token.
 */
#include "app/SessionState.h"

#include "app/ServerAddress.h"
#include "platform/JsonDoc.h"

#include <QMutex>
#include <QMutexLocker>

namespace vq {

namespace {
QMutex g_mutex;
SessionState g_state;
} // namespace

SessionState SessionState::fromLoginReply(const JsonDoc &reply, const QString &loginPassword)
{
    SessionState s;
    s.token = reply.textAt(QStringLiteral("data.token"));
    s.pageSize = reply.textAt(QStringLiteral("data.qj_fy"));
    s.announcement = reply.textAt(QStringLiteral("data.gg"));
    s.balance = reply.textAt(QStringLiteral("data.money"));
    s.developerApiUrl = reply.textAt(QStringLiteral("data.api"));
    s.userAnnouncement = reply.textAt(QStringLiteral("data.yhgg"));
    s.merchantAnnouncement = reply.textAt(QStringLiteral("data.shgg"));
    s.consoleTitle = reply.textAt(QStringLiteral("data.title"));
    s.loginPassword = loginPassword;
    s.userName = reply.textAt(QStringLiteral("data.username"));
    s.supportContact = reply.textAt(QStringLiteral("data.kefu"));
    // The '+' is added in front of whatever text the reply's "data.diqu" gives.
    s.countryCode = QLatin1Char('+') + reply.textAt(QStringLiteral("data.diqu"));
    s.inviteLink = reply.textAt(QStringLiteral("data.invite_link"));
    return s;
}

SessionState SessionState::current()
{
    // Returned by value under the lock, so a caller on any thread gets a whole snapshot rather
    // than a half-written one.
    QMutexLocker lock(&g_mutex);
    return g_state;
}

void SessionState::setCurrent(const SessionState &state)
{
    QMutexLocker lock(&g_mutex);
    g_state = state;
}

void SessionState::setBalance(const QString &balance)
{
    QMutexLocker lock(&g_mutex);
    g_state.balance = balance;
}

void SessionState::setCountryCode(const QString &countryCode)
{
    QMutexLocker lock(&g_mutex);
    g_state.countryCode = countryCode;
}

ApiClient sessionApi()
{
    return ApiClient(ServerAddress::baseUrl(), SessionState::current().token);
}

} // namespace vq
