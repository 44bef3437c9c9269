#pragma once

#include "merchant/stats/PoolSnapshot.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <memory>

namespace vq {

class UploadTableModel;

// The statistics tab's per-card table: one row per phone of the upload table (port, phone,
// region), then the phones that have counts but are not in the table now (a card taken out,
// a restart before the first number sync). GUI thread; refilled from a snapshot at most once
// a second, as one change when the rows stay the same.
class CardStatsModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Port,
        Phone,
        Region,
        Today,
        LastHour,
        LastSms,
        Taken,
        Unmatched,
        Refused,
        Waiting,
        State,
        ColumnCount
    };
    static constexpr int kSortRole = Qt::UserRole;

    struct Row
    {
        QString port;
        QString phone;
        QString region;
        bool online = false; // in the upload table
        CardFigures figures;
        bool quiet = false;
    };

    explicit CardStatsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void update(const UploadTableModel &table, const PoolSnapshot &snapshot);
    const Row &row(int index) const { return m_rows.at(index); }
    int rowOf(const QString &phone) const;
    int quietCount() const;

    static QString quietText();
    static QString timeText(qint64 epochMs);

private:
    QList<Row> m_rows;
};

} // namespace vq
