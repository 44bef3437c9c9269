#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vq {

// A table as CSV for spreadsheet programs: UTF-8 with a byte-order mark (so that they read
// the Chinese on either system), CRLF line ends, fields quoted where they must be. Texts that
// came from outside (phones, ports) and would start a formula get a leading apostrophe, so a
// spreadsheet shows them as text instead of evaluating them.
QByteArray csvDocument(const QStringList &header, const QList<QStringList> &rows);
QString csvField(const QString &text);

// Writes the document next to `path` and renames it into place; answers an error text (empty: done).
QString writeFileReplacing(const QString &path, const QByteArray &bytes);

} // namespace vq
