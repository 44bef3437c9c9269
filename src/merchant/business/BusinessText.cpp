/*
 * Text helpers for the business pages: rounding a price on its decimal digits, building the phone
 * list and copy text of generated links, and taking the prefix of a docking code. Each is a pure
 * function of its arguments.
 */
#include "merchant/business/BusinessText.h"

namespace vq {

std::optional<QString> roundPriceText(const QString &typed)
{
    const QString text = typed.trimmed();
    const qsizetype point = text.indexOf(u'.');
    QString whole = point < 0 ? text : text.left(point);
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // Every character of both parts must be a digit, so a sign, an exponent or a second point
    // fails here; for example, "1.2.3" leaves "2.3" as the fraction.
    for (const QString &part : {whole, fraction}) {
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
    }
    // Digits as integer arithmetic on text: whole part and two decimals, plus a carry from
    // the third decimal.
    QString cents = fraction.left(2).leftJustified(2, u'0');
    const bool carry = fraction.size() > 2 && fraction.at(2) >= u'5';
    QString digits = (whole.isEmpty() ? QStringLiteral("0") : whole) + cents;
    if (carry) {
        qsizetype i = digits.size() - 1;
        while (i >= 0) {
            if (digits.at(i) == u'9') {
                digits[i] = u'0';
                --i;
            } else {
                digits[i] = QChar(digits.at(i).unicode() + 1);
                break;
            }
        }
        // All digits were 9. For example, "9.995" gives digits "999", the loop turns them into
        // "000", and the carry becomes a new leading 1: "1000", which is 10.00 and comes back as
        // "10".
        if (i < 0)
            digits.prepend(u'1');
    }
    whole = digits.left(digits.size() - 2);
    cents = digits.right(2);
    // Leading zeros go but one digit stays: "007.5" gives "7.5", and ".5" gives "0.5" through the
    // "0" put in for an empty whole part.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole.remove(0, 1);
    while (cents.endsWith(u'0'))
        cents.chop(1);
    return cents.isEmpty() ? whole : whole + u'.' + cents;
}

QString linkPhoneList(const QStringList &phones)
{
    QString list;
    for (const QString &phone : phones)
        list += phone + u',';
    return list;
}

QString linkCopyText(const QList<LinkLine> &lines, bool withPrice)
{
    QString text;
    for (const LinkLine &line : lines) {
        text += line.phone + u'-';
        if (withPrice)
            text += line.price + u'-';
        text += line.link + QStringLiteral("\r\n");
    }
    return text;
}

QString dockingCodePrefix(const QString &code)
{
    const qsizetype dash = code.indexOf(u'-');
    // dash <= 0 covers both no dash (-1) and a leading one (0): "12-ab" gives "12", while "-ab"
    // and "ab" both give an empty string.
    return dash <= 0 ? QString() : code.left(dash);
}

} // namespace vq
