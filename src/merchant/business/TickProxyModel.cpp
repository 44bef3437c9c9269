/*
 * Keeps a set of ticked row numbers beside any source model and serves it as the check state of
 * column 0, so ticks live in the proxy and never in the source. Every tick change emits
 * dataChanged for Qt::CheckStateRole only. The set is emptied when a new source is set, and when
 * the source resets or removes rows.
 */
#include "merchant/business/TickProxyModel.h"

#include <algorithm>

namespace vq {

TickProxyModel::TickProxyModel(QObject *parent)
    : QIdentityProxyModel(parent)
{ }

void TickProxyModel::setSourceModel(QAbstractItemModel *source)
{
    // Without this, the old source's reset and removal lambdas would still clear ticks after
    // switching to another source.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QIdentityProxyModel::setSourceModel(source);
    m_ticked.clear();
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_ticked.clear(); });
        // Ticks are kept by row number, and a removal shifts the numbers below it, so all ticks
        // are dropped rather than remapped.
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_ticked.clear(); });
    }
}

void TickProxyModel::setTicked(int row, bool ticked)
{
    // Out-of-range rows are ignored and emit nothing.
    if (row < 0 || row >= rowCount())
        return;
    if (ticked)
        m_ticked.insert(row);
    else
        m_ticked.remove(row);
    const QModelIndex cell = index(row, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void TickProxyModel::tickAll()
{
    tickWhere([](int) { return true; });
}

void TickProxyModel::invertTicks()
{
    // The copy is needed because tickWhere clears m_ticked before asking. With 4 rows and {1}
    // ticked, the result is {0, 2, 3}.
    const QSet<int> before = m_ticked;
    tickWhere([&before](int row) { return !before.contains(row); });
}

QList<int> TickProxyModel::tickedRows() const
{
    // QSet iteration order is unspecified, so the rows are sorted.
    QList<int> rows(m_ticked.begin(), m_ticked.end());
    std::sort(rows.begin(), rows.end());
    return rows;
}

Qt::ItemFlags TickProxyModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TickProxyModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::CheckStateRole && index.isValid() && index.column() == 0)
        return m_ticked.contains(index.row()) ? Qt::Checked : Qt::Unchecked;
    return QIdentityProxyModel::data(index, role);
}

bool TickProxyModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == Qt::CheckStateRole && index.isValid() && index.column() == 0) {
        // Any value other than Qt::Checked, including Qt::PartiallyChecked, unticks. The source
        // model never sees the change.
        setTicked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    return QIdentityProxyModel::setData(index, value, role);
}

void TickProxyModel::notifyAll()
{
    // An empty model emits nothing, since index(-1, 0) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

} // namespace vq
