#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vq {

// A price as the merchant typed it, rounded half-up to the two decimals the platform keeps,
// worked on the decimal digits themselves (1.005 gives 1.01, which binary floating point
// would not), written without trailing zeros ("10.50" -> "10.5", "10.00" -> "10").
// Surrounding blanks are ignored. Anything that is not a plain non-negative decimal number
// (sign, exponent, letters, several points, empty) gives nothing.
std::optional<QString> roundPriceText(const QString &typed);

// The phone list of a link generation: every phone followed by a comma.
QString linkPhoneList(const QStringList &phones);

// One line per link, phone + "-" + link (or phone + "-" + price + "-" + link), each ended
// with CR LF. Each entry is {phone, price, link}.
struct LinkLine
{
    QString phone;
    QString price;
    QString link;
};
QString linkCopyText(const QList<LinkLine> &lines, bool withPrice);

// The part of a docking code before its first "-"; empty when it has none or begins with it.
QString dockingCodePrefix(const QString &code);

} // namespace vq
