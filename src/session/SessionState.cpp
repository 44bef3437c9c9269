#include "session/SessionState.h"

#include "session/ServerAddress.h"
#include "platform/JsonDoc.h"
#include "platform/TextCut.h"

#include <QMutex>
#include <QMutexLocker>

namespace vq {

namespace {
QMutex g_sessionMutex;
SessionState g_state;
} // namespace

SessionState SessionState::fromLoginReply(const JsonDoc &reply, const QString &loginPassword)
{
    SessionState s;
    s.token = reply.textAt(QStringLiteral("data.token"));
    s.pageSize = reply.textAt(QStringLiteral("data.qj_fy"));
    // Texts that are only shown are cut to a displayable length here, once; the others are
    // sent back to the platform and stay as they came.
    s.announcement = cutForDisplay(reply.textAt(QStringLiteral("data.gg")));
    s.balance = cutForDisplay(reply.textAt(QStringLiteral("data.money")), kLineTextMax);
    s.developerApiUrl = reply.textAt(QStringLiteral("data.api"));
    s.userAnnouncement = cutForDisplay(reply.textAt(QStringLiteral("data.yhgg")));
    s.merchantAnnouncement = cutForDisplay(reply.textAt(QStringLiteral("data.shgg")));
    s.consoleTitle = cutForDisplay(reply.textAt(QStringLiteral("data.title")), kLineTextMax);
    s.loginPassword = loginPassword;
    s.userName = reply.textAt(QStringLiteral("data.username"));
    s.supportContact = reply.textAt(QStringLiteral("data.kefu"));
    s.countryCode = QLatin1Char('+') + reply.textAt(QStringLiteral("data.diqu"));
    s.inviteLink = reply.textAt(QStringLiteral("data.invite_link"));
    return s;
}

SessionState SessionState::current()
{
    QMutexLocker lock(&g_sessionMutex);
    return g_state;
}

void SessionState::setCurrent(const SessionState &state)
{
    QMutexLocker lock(&g_sessionMutex);
    g_state = state;
}

void SessionState::setBalance(const QString &balance)
{
    QMutexLocker lock(&g_sessionMutex);
    g_state.balance = balance;
}

void SessionState::setCountryCode(const QString &countryCode)
{
    QMutexLocker lock(&g_sessionMutex);
    g_state.countryCode = countryCode;
}

void SessionState::setLoginPassword(const QString &password)
{
    QMutexLocker lock(&g_sessionMutex);
    g_state.loginPassword = password;
}

QString SessionState::currentToken()
{
    QMutexLocker lock(&g_sessionMutex);
    return g_state.token;
}

ApiClient sessionApi()
{
    // Every upload worker asks for this per request: the token alone, not a copy of the
    // whole session under the lock.
    return ApiClient(ServerAddress::baseUrl(), SessionState::currentToken());
}

} // namespace vq
