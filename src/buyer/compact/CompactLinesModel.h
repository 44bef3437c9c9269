#pragma once

#include "buyer/TakenNumberModel.h"
#include "buyer/compact/TakenSummary.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace vq {

// The compact window's lines: the receive page's rows as they are (same rows, same order,
// changed when they change), shown as project, number, countdown and code.
class CompactLinesModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Project = 0, Phone = 1, Countdown = 2, Code = 3, ColumnCount = 4 };
    // Whether the line's code is new (not yet copied here or from the tray).
    static constexpr int FreshRole = Qt::UserRole + 1;

    CompactLinesModel(TakenNumberModel *source, TakenSummary *summary, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    quint64 serialAt(int row) const;
    TakenNumberModel *source() const { return m_source; }

private:
    QString text(int row, int column) const;

    QPointer<TakenNumberModel> m_source;
    QPointer<TakenSummary> m_summary;
};

} // namespace vq
