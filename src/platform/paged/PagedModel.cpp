/*
 * A table model for paged lists: the columns are fixed at construction, and the rows are replaced
 * whole with a model reset. A serial column holds no data and shows the row number counted from 1.
 * Every other column maps through m_valueIndex to a position in each row's text list.
 */
#include "platform/paged/PagedModel.h"

namespace vq {

PagedModel::PagedModel(PagedColumns columns, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
{
    // Example: columns serial, id, name give the indices -1, 0, 1, so each row needs two texts.
    int next = 0;
    for (const PagedColumn &column : m_columns)
        m_valueIndex.append(column.isSerial() ? -1 : next++);
}

void PagedModel::setRows(QList<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void PagedModel::clear()
{
    // Skips the reset when there are already no rows, so attached views are not reset for nothing.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int PagedModel::columnOf(const QString &header) const
{
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].header == header)
            return i;
    }
    return -1;
}

QString PagedModel::text(int row, const QString &header) const
{
    const int column = columnOf(header);
    if (row < 0 || row >= m_rows.size() || column < 0)
        return {};
    // Goes through data(), so the column's display mapping applies to the returned text.
    return data(index(row, column)).toString();
}

int PagedModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PagedModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant PagedModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    const int value = m_valueIndex[index.column()];
    if (value < 0)
        return QString::number(index.row() + 1);
    const QStringList &row = m_rows[index.row()];
    // A row shorter than the columns shows an empty cell rather than reading past its end.
    const QString text = value < row.size() ? row[value] : QString();
    const PagedColumn &column = m_columns[index.column()];
    return column.display ? column.display(text) : text;
}

QVariant PagedModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_columns[section].header;
}

} // namespace vq
