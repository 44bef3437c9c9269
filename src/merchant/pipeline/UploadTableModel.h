#pragma once

#include "merchant/bridge/DeviceSource.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace vq {

// "上传号码总表": one row per device slot. Lives on the GUI thread; workers change it only
// through UploadTableWriter. Rows are never removed one by one.
class UploadTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { PortColumn = 0, PhoneColumn = 1, RegionColumn = 2, TimeColumn = 3, ColumnCount = 4 };
    static constexpr int kColumnWidths[ColumnCount] = {90, 150, 100, 0}; // 0: present but hidden

    struct Row
    {
        QString port;
        QString phone;
        QString region;
        QString time; // time of the latest successful upload
    };

    explicit UploadTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // All rows replaced by `count` empty rows, in one update.
    void prepare(int count);
    // Grows the table to `count` rows when it has fewer, then writes rows 0..count-1 from the
    // entries (empty texts past the last entry).
    void applyDevices(int count, const QList<DeviceEntry> &entries);
    // Region and upload time on every row.
    void applyUploadResult(const QString &region, const QString &time);

    const Row &row(int index) const { return m_rows.at(index); }
    QStringList phones() const; // column 1 of every row, in order
    int numberCount() const; // rows with a phone

private:
    QList<Row> m_rows;
};

// The worker-side handle of the table: every call is queued to the table's thread, so the
// writes of one worker keep their order. Calls after the table is gone are dropped.
class UploadTableWriter final
{
public:
    explicit UploadTableWriter(UploadTableModel *model);

    void prepare(int count) const;
    void applyDevices(int count, const QList<DeviceEntry> &entries) const;
    void applyUploadResult(const QString &region, const QString &time) const;

private:
    QPointer<UploadTableModel> m_model;
};

} // namespace vq
