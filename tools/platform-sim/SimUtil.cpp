/*
 * Helpers shared by the emulator's endpoints: money held as integer cents, local timestamps,
 * random tokens and an MD5 digest, SMS code extraction, prefix-based facts about phone numbers,
 * comma-list splitting and the JSON reply envelopes. They keep no state beyond compiled regular
 * expressions and constant tables in function statics. Every phone fact goes through nationalPart
 * first, so a number given with +86 or 86 is judged by its national digits.
 */
#include "SimUtil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>

namespace vq::sim {

std::optional<qint64> parseMoney(const QString &text)
{
    // Accepts 1 to 9 whole digits and an optional dot with any number of digits after it, spaces
    // allowed around; a sign, ".5" with no whole part or a thousands separator fails the match.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,9})(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    qint64 cents = match.captured(1).toLongLong() * 100;
    const QString fraction = match.captured(2);
    if (!fraction.isEmpty()) {
        // Round half up at the third decimal: 12.346 -> 12.35.
        const QString padded = QString(fraction + QStringLiteral("000")).left(3);
        const int milli = padded.toInt();
        cents += (milli + 5) / 10;
    }
    return cents;
}

QString formatMoney(qint64 cents)
{
    const QString sign = cents < 0 ? QStringLiteral("-") : QString();
    // The sign is written apart from the magnitude, so -5 cents prints "-0.05".
    const qint64 value = std::llabs(cents);
    return sign + QString::number(value / 100) + u'.'
        + QStringLiteral("%1").arg(value % 100, 2, 10, QChar(u'0'));
}

QString nowText()
{
    return dateTimeText(0);
}

QString dateTimeText(qint64 secondsFromNow)
{
    return QDateTime::currentDateTime()
        .addSecs(secondsFromNow)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QString randomAlnum(int length)
{
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(
            QChar::fromLatin1(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)]));
    return out;
}

QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString codeInSms(const QString &sms)
{
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    auto it = digits.globalMatch(sms);
    // Runs are tried in order, so in "reply 12 to 5678" the 2-digit run is skipped and "5678" is
    // returned; with no run of 4 to 8 digits the result is empty.
    while (it.hasNext()) {
        const QString run = it.next().captured();
        if (run.size() >= 4 && run.size() <= 8)
            return run;
    }
    return {};
}

namespace {

bool hasPrefix(const QString &phone, std::initializer_list<const char *> prefixes)
{
    for (const char *p : prefixes) {
        if (phone.startsWith(QLatin1String(p)))
            return true;
    }
    return false;
}

QString nationalPart(const QString &phone)
{
    if (phone.startsWith(QLatin1String("+86")))
        return phone.mid(3);
    // A bare 86 is taken off only when exactly 11 characters follow it.
    if (phone.startsWith(QLatin1String("86")) && phone.size() == 13)
        return phone.mid(2);
    return phone;
}

} // namespace

QString operatorOf(const QString &phone)
{
    const QString p = nationalPart(phone);
    if (p.size() != 11 || !p.startsWith(u'1'))
        return QStringLiteral("其他");
    // The first list is checked before the second, and any other 11-digit number starting with 1
    // gets the last label, including prefixes neither list names.
    if (hasPrefix(
            p, {"133", "149", "153", "162", "173", "177", "180", "181", "189", "190", "191", "193", "199"}))
        return QStringLiteral("电信");
    if (hasPrefix(p,
            {"130", "131", "132", "145", "155", "156", "166", "167", "171", "175", "176", "185", "186",
                "196"}))
        return QStringLiteral("联通");
    return QStringLiteral("移动");
}

QString cardTypeOf(const QString &phone)
{
    const QString p = nationalPart(phone);
    // No length check here: any national part starting with one of these prefixes is labelled
    // virtual.
    if (hasPrefix(p, {"162", "165", "167", "170", "171"}))
        return QStringLiteral("虚拟");
    return QStringLiteral("实卡");
}

QString regionOf(const QString &phone)
{
    static const char *const kRegions[] = {"广东深圳", "广东广州", "浙江杭州", "江苏南京", "上海", "北京",
        "四川成都", "湖北武汉", "福建厦门", "山东济南", "河南郑州", "湖南长沙"};
    const QString p = nationalPart(phone);
    if (p.size() != 11 || !p.startsWith(u'1'))
        return QStringLiteral("海外");
    // The 4th to 7th digits stand for the area; any stable pick serves the emulator.
    const uint area = p.mid(3, 4).toUInt();
    return QString::fromUtf8(kRegions[area % (sizeof kRegions / sizeof kRegions[0])]);
}

bool looksLikePhone(const QString &phone)
{
    static const QRegularExpression pattern(QStringLiteral("^\\+?\\d{5,20}$"));
    return pattern.match(phone).hasMatch();
}

QStringList commaItems(const QString &list)
{
    QStringList items;
    // SkipEmptyParts drops empty pieces and the trimmed check drops blank ones, so " a, ,b" gives
    // "a" and "b".
    for (const QString &item : list.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

QJsonObject okReply(const QString &msg, const QJsonValue &data)
{
    QJsonObject reply{{QStringLiteral("code"), 0}, {QStringLiteral("msg"), msg}};
    // Only an undefined value leaves "data" out; the default QJsonValue() is null, so a call
    // without data writes "data": null.
    if (!data.isUndefined())
        reply.insert(QStringLiteral("data"), data);
    return reply;
}

QJsonObject failReply(const QString &msg, int code)
{
    return QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}};
}

QJsonObject listReply(const QJsonArray &data, qint64 count, const QString &msg)
{
    return QJsonObject{{QStringLiteral("code"), 0},
        {QStringLiteral("msg"), msg.isEmpty() ? QStringLiteral("获取成功") : msg},
        {QStringLiteral("count"), count}, {QStringLiteral("data"), data}};
}

} // namespace vq::sim
