/*
 * Shows the link file's accepted lines as a flat table, one row per entry, each paired with its
 * latest info text. reset() swaps every row in one model reset; rowOf() then matches a later
 * answer's line and phone to its row, and setInfo() changes and signals only that row's Info cell.
 */
#include "merchant/linkcard/LinkTableModel.h"

namespace vq {

LinkTableModel::LinkTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

int LinkTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LinkTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LinkTableModel::data(const QModelIndex &index, int role) const
{
    // Only the display role is served; rows past the end answer an empty variant.
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
        return {};
    const Row &row = m_rows.at(index.row());
    switch (index.column()) {
    case Line:
        return QString::number(row.entry.line);
    case Phone:
        return row.entry.phone;
    case Link:
        return row.entry.link;
    case Info:
        return row.info;
    default:
        return QString();
    }
}

QVariant LinkTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Line:
        return QStringLiteral("Com");
    case Phone:
        return QStringLiteral("手机");
    case Info:
        return QStringLiteral("信息");
    default:
        return QString();
    }
}

void LinkTableModel::reset(const QList<LinkEntry> &entries)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(entries.size());
    // Each row starts with empty info; texts of the old rows go with them.
    for (const LinkEntry &entry : entries)
        m_rows.append(Row{entry, {}});
    endResetModel();
}

int LinkTableModel::rowOf(int line, const QString &phone) const
{
    // Lines are ascending: a binary search keeps big tables cheap.
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), line,
        [](const Row &row, int wanted) { return row.entry.line < wanted; });
    if (found == m_rows.cend() || found->entry.line != line || found->entry.phone != phone)
        return -1;
    return int(found - m_rows.cbegin());
}

QString LinkTableModel::info(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).info : QString();
}

void LinkTableModel::setInfo(int row, const QString &text)
{
    // An unchanged text emits nothing, so identical repeated answers cause no repaint.
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).info == text)
        return;
    m_rows[row].info = text;
    const QModelIndex cell = index(row, Info);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

} // namespace vq
