#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vq {

// One column of a paged list.
struct PagedColumn
{
    QString header;
    int width = 80; // pixels; 0 hides the column (the value is still kept in the model)
    // Path of the value inside record i: "data[" + i + suffix, e.g. "]['id']" or "].leixing".
    // Empty for the running number "序号", which counts the rows of the list from 1.
    QString suffix;
    // Optional mapping of the platform's text to the shown text (status tables).
    std::function<QString(const QString &)> display;

    bool isSerial() const { return suffix.isEmpty(); }
};

using PagedColumns = QList<PagedColumn>;

// A list of platform records: fixed columns, rows replaced in one batch. GUI thread only.
class PagedModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit PagedModel(PagedColumns columns, QObject *parent = nullptr);

    const PagedColumns &columns() const { return m_columns; }

    // Replaces every row in one reset. Each row holds one text per non-serial column, in
    // column order (what readRows() gives).
    void setRows(QList<QStringList> rows);
    void clear();

    // The text of a row in the column with this header ("项目ID"); empty when out of range.
    QString text(int row, const QString &header) const;
    int columnOf(const QString &header) const; // -1 when there is none

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    PagedColumns m_columns;
    QList<int> m_valueIndex; // per column: index into a row's texts, -1 for the serial
    QList<QStringList> m_rows;
};

} // namespace vq
