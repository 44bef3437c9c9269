#pragma once

#include <QString>
#include <optional>

namespace vq::sim {

class SimStore;

struct Account
{
    qint64 id = 0;
    QString username;
    bool merchant = false;
    int pageSize = 20;
};

// Passwords and security codes are kept as salted PBKDF2 digests; tokens as SHA-256
// digests, so a copy of the database file gives away no secret.
QString hashSecret(const QString &secret);
bool verifySecret(const QString &secret, const QString &stored);

std::optional<Account> accountByName(SimStore &store, const QString &username);
std::optional<Account> accountByToken(SimStore &store, const QString &token);
std::optional<Account> accountById(SimStore &store, qint64 id);

// Issues a new session token (32 lower-case hex digits) for the account.
QString issueToken(SimStore &store, qint64 accountId);

struct NewAccount
{
    QString username;
    QString password;
    bool merchant = false;
    qint64 balance = 0; // cents
    qint64 withdrawable = 0; // cents
    QString securityCode; // empty: none yet
    QString payoutAccount;
    QString country = QStringLiteral("86");
    int pageSize = 20;
};

// Returns the new id, or 0 when the name is taken.
qint64 createAccount(SimStore &store, const NewAccount &account);

qint64 balanceOf(SimStore &store, qint64 accountId);
void addBalance(SimStore &store, qint64 accountId, qint64 cents);
void addWithdrawable(SimStore &store, qint64 accountId, qint64 cents);

} // namespace vq::sim
