#pragma once

#include "merchant/linkcard/LinkCardFile.h"

#include <QAbstractTableModel>

namespace vq {

// The link table "上传号码总表1": line number, phone, link (hidden), latest SMS, unused.
// Lives on the GUI thread; workers reach it only through queued calls.
class LinkTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Line, Phone, Link, Info, Unused, ColumnCount };
    static constexpr int kColumnWidths[ColumnCount] = {70, 150, 0, 150, 0};

    explicit LinkTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rebuilds the table from the file's accepted lines (in one update).
    void reset(const QList<LinkEntry> &entries);
    // The row of this file line and phone, or -1 (the table was rebuilt since).
    int rowOf(int line, const QString &phone) const;
    QString info(int row) const;
    void setInfo(int row, const QString &text);
    const LinkEntry &entry(int row) const { return m_rows.at(row).entry; }

private:
    struct Row
    {
        LinkEntry entry;
        QString info;
    };
    QList<Row> m_rows;
};

} // namespace vq
