#pragma once

#include <QIdentityProxyModel>
#include <QList>
#include <QSet>

namespace vq {

// A tick box in column 0 of every row of a list. The ticks belong to the rows on screen:
// a new fill of the list starts with every row unticked.
class TickProxyModel final : public QIdentityProxyModel
{
    Q_OBJECT
public:
    explicit TickProxyModel(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *source) override;

    bool isTicked(int row) const { return m_ticked.contains(row); }
    void setTicked(int row, bool ticked);
    void tickAll();
    void invertTicks();
    // Ticks exactly the rows for which `pick` holds.
    template <typename Pick> void tickWhere(Pick pick)
    {
        m_ticked.clear();
        for (int row = 0; row < rowCount(); ++row) {
            if (pick(row))
                m_ticked.insert(row);
        }
        notifyAll();
    }
    QList<int> tickedRows() const; // in row order

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    void notifyAll();

    QSet<int> m_ticked;
};

} // namespace vq
