#pragma once

#include "SimAccounts.h"
#include "SimMessage.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace vq::sim {

class SimStore;

// What a platform endpoint demands of its body before its handler runs.
enum class Auth {
    None, // no token at all (login, countries)
    Token, // a known token, no sign
    TokenAndSign, // a known token and sign = MD5 hex of the token
};

enum class Role { Any, Buyer, Merchant };

// One platform call in progress: the decoded form, the caller's account (when the route
// checks a token) and the store, locked for the whole call.
struct ApiCall
{
    const SimRequest &request;
    const SimForm &form;
    SimStore &store;
    Account account;

    QString param(const QString &name) const { return form.value(name); }
    // Paging of list endpoints: "page" from 1, "limit" defaulting to the account's page size.
    int page() const;
    int limit() const;
    int offset() const { return (page() - 1) * limit(); }
};

class SimRoutes final
{
public:
    using ApiHandler = std::function<QJsonObject(ApiCall &)>;
    using RawHandler = std::function<SimReply(const SimRequest &, SimStore &)>;

    // A form-encoded POST endpoint answering a JSON envelope.
    void api(const char *path, Auth auth, Role role, ApiHandler handler);
    // Any other exchange (GET pages, JSON bodies): the handler answers in full.
    void raw(const char *method, const char *path, RawHandler handler);

    // No value when no route has this path.
    std::optional<SimReply> dispatch(const SimRequest &request, SimStore &store) const;

    QStringList apiPaths() const;

private:
    struct ApiRoute
    {
        Auth auth;
        Role role;
        ApiHandler handler;
    };
    std::map<QByteArray, ApiRoute> m_api;
    std::map<std::pair<QByteArray, QByteArray>, RawHandler> m_raw;
};

// Every platform endpoint of the emulator, area by area.
SimRoutes buildPlatformRoutes();

} // namespace vq::sim
