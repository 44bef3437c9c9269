#pragma once

#include "SimAccounts.h"
#include "SimEndpoints.h"
#include "SimFaults.h"
#include "SimMessage.h"

#include <QStringList>

namespace vq::sim {

class SimJournal;
class SimStore;

// Control operations for tests and demos. In-process callers use the methods directly;
// over HTTP the same operations answer under "/_sim/" when the emulator runs with control
// enabled (see handleHttp and docs/platform-sim.md). Use it while the server is started:
// the store must be open.
class SimControl final
{
public:
    SimControl(SimStore &store, SimJournal &journal, SimFaults &faults);

    // Delivers an SMS to a number as its merchant's "API_SMS_upload" would.
    SmsDelivery deliverSms(const QString &phone, const QString &content);
    // Puts phones online for a merchant; returns how many, or -1 for an unknown merchant.
    int putOnline(const QString &merchant, const QStringList &phones, bool replaceSet = false);

    // The plain text files "/yuming.txt", "/banben.txt", "/kashangbanben.txt".
    bool setTextFile(const QString &path, const QByteArray &body);

    void setNextReply(const QByteArray &path, const SimReply &reply, int times = 1);
    void setFault(const QByteArray &path, const SimFault &fault);
    // Clears faults and canned replies of one path, or of all paths when path is empty.
    void clearFaults(const QByteArray &path = {});

    qint64 createAccount(const NewAccount &account);
    // Platform-wide texts of the login reply: "gg", "yhgg", "shgg", "title", "kefu", "api",
    // "invite_base", and "host_token" (the token of the hall supply listing).
    bool setSetting(const QString &key, const QString &value);
    QString setting(const QString &key);

    // A per-number SMS link page answering in reply format 1 (JSON) or 2 (plain text), or
    // misbehaving; returns the page's token (its address is "/get_msg?token=" + token).
    QString setLinkPage(const QString &phone, const LinkPageChange &change);

    void clearJournal();

    // The "/_sim/" operations over HTTP.
    SimReply handleHttp(const SimRequest &request);

    static QStringList settingKeys();

private:
    SimStore &m_store;
    SimJournal &m_journal;
    SimFaults &m_faults;
};

} // namespace vq::sim
