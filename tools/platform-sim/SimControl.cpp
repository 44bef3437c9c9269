/*
 * Gives tests and demos direct handles on the emulator's state. It wraps the shared business
 * steps, account creation and setting writes in store transactions, passes fault and canned-reply
 * control to SimFaults, and clears the journal. Text files and settings are written only for names
 * in its fixed lists; an unknown name returns false without touching the store. setLinkPage also
 * delivers the page's new content as an incoming SMS when an online number's link carries that
 * page's token.
 */
#include "SimControl.h"

#include "SimJournal.h"
#include "SimStore.h"

#include <QUrl>
#include <QUrlQuery>

namespace vq::sim {

namespace {

// The only paths setTextFile accepts; each body is stored as the setting "file:" + path.
const char *const kTextFiles[] = {"/yuming.txt", "/banben.txt", "/kashangbanben.txt"};
// Whitelist checked by setSetting and returned by settingKeys.
const char *const kSettingKeys[]
    = {"gg", "yhgg", "shgg", "title", "kefu", "api", "invite_base", "host_token"};

} // namespace

SimControl::SimControl(SimStore &store, SimJournal &journal, SimFaults &faults)
    : m_store(store)
    , m_journal(journal)
    , m_faults(faults)
{ }

SmsDelivery SimControl::deliverSms(const QString &phone, const QString &content)
{
    // Merchant id 0 lets deliverSms find the number's owner itself.
    return m_store.transaction([&] { return vq::sim::deliverSms(m_store, 0, phone, content); });
}

int SimControl::putOnline(const QString &merchant, const QStringList &phones, bool replaceSet)
{
    return m_store.transaction([&] {
        const std::optional<Account> account = accountByName(m_store, merchant);
        // A missing name and a buyer account both give -1.
        if (!account || !account->merchant)
            return -1;
        // The numbers' country comes from the merchant's account with "+" prepended; a stored "86"
        // becomes "+86".
        const QString country = QStringLiteral("+")
            + m_store.scalar("SELECT country FROM accounts WHERE id = ?", {account->id}).toString();
        return setNumbersOnline(m_store, account->id, phones, country, replaceSet);
    });
}

bool SimControl::setTextFile(const QString &path, const QByteArray &body)
{
    bool known = false;
    // Exact string match, so a path without its leading slash is refused.
    for (const char *file : kTextFiles)
        known = known || path == QLatin1String(file);
    if (!known)
        return false;
    m_store.transaction([&] { m_store.setSetting(QStringLiteral("file:") + path, QString::fromUtf8(body)); });
    return true;
}

void SimControl::setNextReply(const QByteArray &path, const SimReply &reply, int times)
{
    m_faults.setNextReply(path, reply, times);
}

void SimControl::setFault(const QByteArray &path, const SimFault &fault)
{
    m_faults.setFault(path, fault);
}

void SimControl::clearFaults(const QByteArray &path)
{
    // An empty path clears every fault and canned reply of every path.
    if (path.isEmpty())
        m_faults.clearAll();
    else
        m_faults.clearFault(path);
}

qint64 SimControl::createAccount(const NewAccount &account)
{
    return m_store.transaction([&] { return vq::sim::createAccount(m_store, account); });
}

QStringList SimControl::settingKeys()
{
    QStringList keys;
    for (const char *key : kSettingKeys)
        keys.append(QLatin1String(key));
    return keys;
}

bool SimControl::setSetting(const QString &key, const QString &value)
{
    // The key is checked before any transaction is opened.
    if (!settingKeys().contains(key))
        return false;
    m_store.transaction([&] { m_store.setSetting(key, value); });
    return true;
}

QString SimControl::setting(const QString &key)
{
    return m_store.transaction([&] { return m_store.setting(key); });
}

QString SimControl::setLinkPage(const QString &phone, const LinkPageChange &change)
{
    return m_store.transaction([&] {
        // Creates the page when missing and applies only the fields set in change.
        const QString token = linkPageFor(m_store, phone, change);
        // Only content set in this change counts; a change without content delivers nothing, even
        // when the page already holds some.
        const QString content = change.content.value_or(QString());
        // A number synchronised in server-reading mode with this page as its link: the
        // platform reads the link itself, so new content counts as an arriving SMS.
        const QString link
            = m_store.scalar("SELECT link FROM numbers WHERE phone = ? AND online = 1", {phone}).toString();
        const QString linkToken = QUrlQuery(QUrl(link).query()).queryItemValue(QStringLiteral("token"));
        // Delivers only when the link's token matches this page's token exactly; for example, link
        // "/get_msg?token=abc" and page token "abc".
        if (!content.isEmpty() && !linkToken.isEmpty() && linkToken == token)
            vq::sim::deliverSms(m_store, 0, phone, content);
        return token;
    });
}

void SimControl::clearJournal()
{
    m_journal.clear();
}

} // namespace vq::sim
