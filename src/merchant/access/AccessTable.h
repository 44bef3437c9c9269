#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace vq {

// One read of an Access table as the reader process delivered it.
struct AccessTable
{
    struct Column
    {
        QString name;
        quint8 jetType = 0;
    };

    QList<Column> columns;
    // Values by column: QString, qint64, double, float, QDateTime, bool, QByteArray; a null
    // field is an invalid QVariant.
    QList<QVariantList> rows;
    // The record count the table definition states, and how many data pages the read took.
    quint32 definedRows = 0;
    quint32 pagesRead = 0;

    // The column of that name, letter case ignored as Jet does; -1 when there is none.
    int columnIndex(const QString &name) const;
};

// Parses the reader's stream. Anything short, long or malformed gives nothing.
std::optional<AccessTable> parseAccessStream(const QByteArray &stream);

// A Jet date/time (days since 1899-12-30, the fraction the time of day) as the wall-clock time
// it stores, to the second. Jet keeps no time zone; the result is in UTC so no local rule
// shifts it.
QDateTime jetDateTime(double days);

// A field value as text: dates as "yyyy/M/d H:mm:ss", yes/no as "1"/"0", numbers in their
// shortest exact form, binary as hexadecimal, a null as the empty text.
QString accessValueText(const QVariant &value);

} // namespace vq
