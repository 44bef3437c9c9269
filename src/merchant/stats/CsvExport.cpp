/*
 * Turns a header and rows into CSV text, quoting and guarding each field, and writes the bytes
 * through QSaveFile, which replaces the target only on a successful commit.
 */
#include "merchant/stats/CsvExport.h"

#include <QRegularExpression>
#include <QSaveFile>

namespace vq {

namespace {

bool startsFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first == QLatin1Char('=') || first == QLatin1Char('@') || first == QLatin1Char('\t')
        || first == QLatin1Char('\r'))
        return true;
    // "+86" and "-3" are numbers, not formulas; "+A1" or "-cmd|..." are not.
    if (first == QLatin1Char('+') || first == QLatin1Char('-')) {
        static const QRegularExpression number(QStringLiteral("^[+-][0-9]+(\\.[0-9]+)?$"));
        // Only a plain signed number such as +86 or -3.5 escapes the apostrophe; +A1 or -1e5 gets
        // one.
        return !number.match(text).hasMatch();
    }
    return false;
}

} // namespace

QString csvField(const QString &text)
{
    // The apostrophe goes on before quoting, so =a,b comes out as "'=a,b" with the apostrophe
    // inside the quotes.
    QString field = startsFormula(text) ? QString(QLatin1Char('\'') + text) : text;
    if (field.contains(QLatin1Char('"')) || field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        // Quotes are doubled before wrapping: a"b becomes "a""b".
        field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QByteArray csvDocument(const QStringList &header, const QList<QStringList> &rows)
{
    QString text;
    const auto line = [&text](const QStringList &fields) {
        QStringList quoted;
        quoted.reserve(fields.size());
        for (const QString &f : fields)
            quoted.append(csvField(f));
        text += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString writeFileReplacing(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // On failure the error text is returned; an uncommitted QSaveFile leaves any existing file as
    // it was.
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(bytes);
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace vq
