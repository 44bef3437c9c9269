#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace vq::sim {

class SimRoutes;
class SimStore;

// One registration function per business area; each lives in the file of the same name.
void registerSiteEndpoints(SimRoutes &routes); // plain text files, link-card pages
void registerAccountEndpoints(SimRoutes &routes); // login, security code, profile
void registerNumberEndpoints(SimRoutes &routes); // numbers, orders, SMS
void registerCatalogueEndpoints(SimRoutes &routes); // projects, favourites, not-doing, options
void registerChannelEndpoints(SimRoutes &routes); // dedicated channels, invitations, supply
void registerDemandEndpoints(SimRoutes &routes); // card-shortage demands
void registerApiLinkEndpoints(SimRoutes &routes); // generated API links, "/sms?b="
void registerCardSecretEndpoints(SimRoutes &routes); // card secrets, purchase links
void registerFundsEndpoints(SimRoutes &routes); // balance, withdrawals
void registerRecordEndpoints(SimRoutes &routes); // record queries

// Shared business steps, used by the endpoints and by the control operations.

struct SmsDelivery
{
    bool matched = false;
    qint64 orderId = 0;
    QString code;
    QString message;
};

// An SMS for a phone arrives from its merchant (merchantId 0: whoever owns the number).
// When a buyer order waits on the phone, the order gets the SMS and its code, the buyer
// is charged and the merchant credited.
SmsDelivery deliverSms(SimStore &store, qint64 merchantId, const QString &phone, const QString &content);

// Puts the merchant's phones online. With replaceSet the list becomes the merchant's whole
// online set. Phones owned by another merchant are skipped. Returns how many went online.
int setNumbersOnline(
    SimStore &store, qint64 merchantId, const QStringList &phones, const QString &country, bool replaceSet);

// A change to a number's SMS link page; fields left unset keep their value (a new page
// starts as format 1, no SMS, answering normally).
struct LinkPageChange
{
    std::optional<int> format = {}; // 1: JSON, 2: plain text
    std::optional<QString> content = {}; // empty: no SMS yet
    // "normal", "hang" (never answers), "error" (a 500 page), "redirect" (to target)
    std::optional<QString> mode = {};
    std::optional<QString> target = {};
};

// The per-number SMS link page token for a phone (created when missing).
QString linkPageFor(SimStore &store, const QString &phone, const LinkPageChange &change);

} // namespace vq::sim
