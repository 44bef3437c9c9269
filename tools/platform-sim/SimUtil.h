#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace vq::sim {

// Money travels as decimal text ("0.4", "12.35") and is kept in cents.
std::optional<qint64> parseMoney(const QString &text);
QString formatMoney(qint64 cents);

// Local date and time as the platform writes it: "2024-05-01 13:45:12".
QString nowText();
QString dateTimeText(qint64 secondsFromNow);

QString randomHex(int bytes);
QString randomAlnum(int length);
QString md5Hex(const QByteArray &bytes);

// The verification code of an SMS: its first run of 4 to 8 digits (longer runs, such as
// phone numbers, are not codes).
QString codeInSms(const QString &sms);

// What the platform tells about a mainland phone number from its prefix; other numbers get
// neutral answers.
QString operatorOf(const QString &phone);
QString cardTypeOf(const QString &phone);
QString regionOf(const QString &phone);
bool looksLikePhone(const QString &phone);

// Splits a comma list ("a,b," or ",a,,b") into its non-empty items.
QStringList commaItems(const QString &list);

// Reply envelopes: "code" is always a JSON number.
QJsonObject okReply(const QString &msg, const QJsonValue &data = QJsonValue());
QJsonObject failReply(const QString &msg, int code = 1);
QJsonObject listReply(const QJsonArray &data, qint64 count, const QString &msg = QString());

} // namespace vq::sim
