/*
 * Stores and checks account credentials and session tokens in the store's accounts and tokens
 * tables. Passwords and security codes go through hashSecret, which salts and runs PBKDF2-SHA256.
 * verifySecret re-derives the key from the iteration count and salt kept in the stored string.
 * Tokens are stored only as an unsalted SHA-256 hex digest, so accountByToken hashes the presented
 * token before joining tokens to accounts. The three lookups share fromRow, createAccount refuses
 * a taken name, and the balance helpers change cent amounts with SQL arithmetic.
 */
#include "SimAccounts.h"

#include "SimStore.h"
#include "SimUtil.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

namespace vq::sim {

namespace {

// Written into every new digest; verifySecret reads the count back from the stored string, so
// changing this leaves existing digests verifiable.
constexpr int kIterations = 4096;

// libcrypto's PBKDF2: Qt's allocates on every round and made each emulator start (four
// seeded accounts) cost a tenth of a second.
QByteArray derive(const QString &secret, const QByteArray &salt, int iterations)
{
    // A zero or negative count, such as a non-numeric stored field that toInt turns into 0, yields
    // an empty key, which verifySecret rejects.
    if (iterations <= 0)
        return {};
    const QByteArray password = secret.toUtf8();
    QByteArray key(32, Qt::Uninitialized);
    // Asks for 32 bytes, the SHA-256 output size; any OpenSSL result other than 1 gives an empty
    // key.
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
            reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations, EVP_sha256(),
            int(key.size()), reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return {};
    return key;
}

// No salt, so one token always maps to one digest and accountByToken can find it with an equality
// query.
QString tokenHash(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Role is stored as text; only "merchant" sets the flag, and any other value reads as a buyer.
Account fromRow(const SqlRow &row)
{
    Account account;
    account.id = row.value(QStringLiteral("id")).toLongLong();
    account.username = row.value(QStringLiteral("username")).toString();
    account.merchant = row.value(QStringLiteral("role")).toString() == QLatin1String("merchant");
    account.pageSize = row.value(QStringLiteral("page_size")).toInt();
    return account;
}

} // namespace

QString hashSecret(const QString &secret)
{
    // randomHex(16) gives 32 hex digits, decoded here to 16 salt bytes.
    const QByteArray salt = QByteArray::fromHex(randomHex(16).toLatin1());
    // Produces "pbkdf2-sha256$4096$" followed by 32 hex digits of salt, "$" and 64 hex digits of
    // key.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()),
            QString::fromLatin1(derive(secret, salt, kIterations).toHex()));
}

bool verifySecret(const QString &secret, const QString &stored)
{
    // Anything that does not split into exactly four fields with the scheme tag fails, including
    // the empty hash that createAccount stores when there is no security code.
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
        return false;
    const QByteArray expected = QByteArray::fromHex(parts.at(3).toLatin1());
    // If derivation failed, actual is empty and the size and emptiness check below rejects it, so
    // an empty pair never verifies.
    const QByteArray actual
        = derive(secret, QByteArray::fromHex(parts.at(2).toLatin1()), parts.at(1).toInt());
    // Constant-time comparison; these are secrets.
    if (expected.size() != actual.size() || expected.isEmpty())
        return false;
    char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= char(expected.at(i) ^ actual.at(i));
    return diff == 0;
}

std::optional<Account> accountByName(SimStore &store, const QString &username)
{
    const auto row
        = store.queryOne("SELECT id, username, role, page_size FROM accounts WHERE username = ?", {username});
    if (!row)
        return std::nullopt;
    return fromRow(*row);
}

std::optional<Account> accountById(SimStore &store, qint64 id)
{
    const auto row = store.queryOne("SELECT id, username, role, page_size FROM accounts WHERE id = ?", {id});
    if (!row)
        return std::nullopt;
    return fromRow(*row);
}

std::optional<Account> accountByToken(SimStore &store, const QString &token)
{
    // An empty token returns at once, without a query.
    if (token.isEmpty())
        return std::nullopt;
    const auto row = store.queryOne("SELECT a.id, a.username, a.role, a.page_size FROM tokens t "
                                    "JOIN accounts a ON a.id = t.account_id WHERE t.token_hash = ?",
        {tokenHash(token)});
    if (!row)
        return std::nullopt;
    return fromRow(*row);
}

QString issueToken(SimStore &store, qint64 accountId)
{
    // The plain token goes only to the caller; the table keeps its digest, so a lost token cannot
    // be recovered.
    const QString token = randomHex(16);
    store.exec("INSERT INTO tokens (token_hash, account_id, issued) VALUES (?, ?, ?)",
        {tokenHash(token), accountId, nowText()});
    return token;
}

qint64 createAccount(SimStore &store, const NewAccount &account)
{
    // A duplicate name returns 0 before anything is written.
    if (accountByName(store, account.username))
        return 0;
    // The invite code is 8 random alphanumeric characters; an empty security code is stored as an
    // empty hash, which verifySecret never accepts.
    store.exec(
        "INSERT INTO accounts (username, password_hash, role, balance, withdrawable, security_hash, "
        "page_size, country, payout_account, invite_code, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {account.username, hashSecret(account.password),
            account.merchant ? QStringLiteral("merchant") : QStringLiteral("buyer"), account.balance,
            account.withdrawable,
            account.securityCode.isEmpty() ? QString() : hashSecret(account.securityCode), account.pageSize,
            account.country, account.payoutAccount, randomAlnum(8), nowText()});
    return store.lastInsertId();
}

qint64 balanceOf(SimStore &store, qint64 accountId)
{
    return store.scalar("SELECT balance FROM accounts WHERE id = ?", {accountId}).toLongLong();
}

void addBalance(SimStore &store, qint64 accountId, qint64 cents)
{
    // The sum is formed in SQL, so no balanceOf read is needed first; negative cents debit, and an
    // unknown id updates no row.
    store.exec("UPDATE accounts SET balance = balance + ? WHERE id = ?", {cents, accountId});
}

void addWithdrawable(SimStore &store, qint64 accountId, qint64 cents)
{
    store.exec("UPDATE accounts SET withdrawable = withdrawable + ? WHERE id = ?", {cents, accountId});
}

} // namespace vq::sim
