/*
 * Holds the routing tables and runs each request through them. Raw routes, keyed by method and
 * path, are tried first. API routes, keyed by path, are POST-only: they read the form body, check
 * the token, optional signature and role, and pass an ApiCall to the handler. Each handled request
 * runs inside one store transaction, and a SqlError becomes a JSON 500 reply. dispatch returns
 * nothing when neither table has the path, leaving the caller to answer.
 */
#include "SimRoutes.h"

#include "SimEndpoints.h"
#include "SimStore.h"
#include "SimUtil.h"

#include <QJsonDocument>

namespace vq::sim {

namespace {

SimReply jsonReply(const QJsonObject &object, int status = 200)
{
    return SimReply::json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

} // namespace

int ApiCall::page() const
{
    bool ok = false;
    const int value = param(QStringLiteral("page")).toInt(&ok);
    // Missing, non-numeric, zero or negative values all give page 1.
    return ok && value > 0 ? value : 1;
}

int ApiCall::limit() const
{
    bool ok = false;
    const int value = param(QStringLiteral("limit")).toInt(&ok);
    // limit=1000 gives 500; limit=abc with a page size of 50 gives 50; a non-positive page size
    // falls back to 20.
    if (ok && value > 0)
        return std::min(value, 500);
    return account.pageSize > 0 ? account.pageSize : 20;
}

void SimRoutes::api(const char *path, Auth auth, Role role, ApiHandler handler)
{
    // Registering the same path again replaces the earlier route.
    m_api[QByteArray(path)] = ApiRoute{auth, role, std::move(handler)};
}

void SimRoutes::raw(const char *method, const char *path, RawHandler handler)
{
    m_raw[{QByteArray(method), QByteArray(path)}] = std::move(handler);
}

QStringList SimRoutes::apiPaths() const
{
    QStringList paths;
    for (const auto &[path, route] : m_api)
        paths.append(QString::fromLatin1(path));
    return paths;
}

std::optional<SimReply> SimRoutes::dispatch(const SimRequest &request, SimStore &store) const
{
    try {
        // httplib answers HEAD like GET without the body.
        const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
        if (const auto raw = m_raw.find({method, request.path}); raw != m_raw.end())
            return store.transaction([&] { return raw->second(request, store); });

        const auto found = m_api.find(request.path);
        if (found == m_api.end())
            return std::nullopt;
        // Checked after the path matched, so a GET to an API path gets 405 rather than no reply.
        if (request.method != "POST")
            return jsonReply(failReply(QStringLiteral("请使用POST请求")), 405);

        const ApiRoute &route = found->second;
        // content has chunked framing removed, unlike body.
        const SimForm form = SimForm::fromBody(request.content);
        return store.transaction([&] {
            ApiCall call{request, form, store, Account()};
            if (route.auth != Auth::None) {
                // The token is read from the form body, not from a header.
                const QString token = form.value(QStringLiteral("token"));
                const std::optional<Account> account = accountByToken(store, token);
                if (!account)
                    return jsonReply(failReply(QStringLiteral("登录已失效，请重新登录"), 401));
                // The sign field must equal the MD5 hex of the token itself.
                if (route.auth == Auth::TokenAndSign
                    && form.value(QStringLiteral("sign")) != md5Hex(token.toUtf8())) {
                    return jsonReply(failReply(QStringLiteral("签名错误"), 402));
                }
                // Roles other than Buyer and Merchant accept either kind of account.
                if ((route.role == Role::Buyer && account->merchant)
                    || (route.role == Role::Merchant && !account->merchant)) {
                    return jsonReply(failReply(QStringLiteral("该账号无权使用此功能"), 403));
                }
                call.account = *account;
            }
            return jsonReply(route.handler(call));
        });
    } catch (const SqlError &e) {
        // Store failures surface as HTTP 500 with a JSON body instead of propagating to the
        // connection code.
        qWarning("vq-platform-sim: %s", e.what());
        return jsonReply(failReply(QStringLiteral("服务器内部错误"), 500), 500);
    }
}

SimRoutes buildPlatformRoutes()
{
    // Each registration function adds its area's paths; a later one that registers the same path
    // replaces the earlier route.
    SimRoutes routes;
    registerSiteEndpoints(routes);
    registerAccountEndpoints(routes);
    registerNumberEndpoints(routes);
    registerCatalogueEndpoints(routes);
    registerChannelEndpoints(routes);
    registerDemandEndpoints(routes);
    registerApiLinkEndpoints(routes);
    registerCardSecretEndpoints(routes);
    registerFundsEndpoints(routes);
    registerRecordEndpoints(routes);
    return routes;
}

} // namespace vq::sim
