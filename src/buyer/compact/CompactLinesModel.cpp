/*
 * Presents the receive page's TakenNumberModel as a four-column table, row for row. The
 * constructor relays the source's insert, remove and reset signals unchanged, so row i here is
 * always row i there. Any data change is widened to the whole row. Cell text and styling are
 * worked out on demand from the source's cells and the summary's fresh set, so nothing is cached.
 * A freshChanged from the summary repaints only that row's code cell.
 */
#include "buyer/compact/CompactLinesModel.h"

#include "buyer/TakenNumberModel.h"
#include "buyer/compact/TakenSummary.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace vq {

// Each begin* is paired with the source's end* signal, so a view never sees the two models
// disagree on the row count.
CompactLinesModel::CompactLinesModel(TakenNumberModel *source, TakenSummary *summary, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
    , m_summary(summary)
{
    // Rows are only appended, removed or reset over there: each change is passed on as it is,
    // so the lines are always the page's rows at the same positions.
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
        [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(source, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            // The source's columns do not match these four, so a change in any source column of
            // rows 2..3 refreshes (2,0)..(3,3) here.
            if (topLeft.isValid() && bottomRight.isValid())
                emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), ColumnCount - 1));
        });
    if (summary) {
        connect(summary, &TakenSummary::freshChanged, this, [this](quint64 serial) {
            // The signal names a serial, not a row. rowOf gives its present position, and -1 (row
            // already gone) repaints nothing.
            const int row = m_source ? m_source->rowOf(serial) : -1;
            if (row >= 0)
                emit dataChanged(index(row, Code), index(row, Code));
        });
    }
}

int CompactLinesModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: children of any index have no rows, and a lost source shows as empty.
    return parent.isValid() || !m_source ? 0 : m_source->rowCount();
}

int CompactLinesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

quint64 CompactLinesModel::serialAt(int row) const
{
    // Gives 0 when the source is gone.
    return m_source ? m_source->serialAt(row) : 0;
}

QString CompactLinesModel::text(int row, int column) const
{
    switch (column) {
    case Project:
        return m_source->projectAt(row);
    case Phone:
        return m_source->cell(row, TakenNumberModel::Phone);
    case Countdown:
        return m_source->cell(row, TakenNumberModel::Countdown);
    // Three cases: the code itself if there is one, "等待中" while the row still waits, else the
    // row's final SMS text shown in place of a code.
    case Code: {
        const QString code = m_source->cell(row, TakenNumberModel::Code);
        if (!code.isEmpty())
            return code;
        // Without a code: the row's final text once it stopped waiting, else nothing yet.
        return m_source->isWaiting(row) ? QStringLiteral("等待中")
                                        : m_source->cell(row, TakenNumberModel::Sms);
    }
    default:
        return {};
    }
}

QVariant CompactLinesModel::data(const QModelIndex &index, int role) const
{
    if (!m_source || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const bool hasCode = !m_source->cell(row, TakenNumberModel::Code).isEmpty();
    // Fresh needs a code present, so a serial still in the fresh set whose code cell is empty is
    // not highlighted.
    const bool fresh = hasCode && m_summary && m_summary->isFresh(m_source->serialAt(row));
    switch (role) {
    case Qt::DisplayRole:
        return text(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == Phone)
            return QStringLiteral("单击复制号码");
        // The code cell's tooltip shows the whole SMS above the click hint. Other columns repeat
        // their own text.
        if (index.column() == Code && hasCode)
            return QString(m_source->cell(row, TakenNumberModel::Sms) + QStringLiteral("\n单击复制验证码"));
        return text(row, index.column());
    case FreshRole:
        return fresh;
    case Qt::FontRole:
        // Only a code cell holding a code is bold. The waiting and final texts in that column stay
        // normal.
        if (index.column() == Code && hasCode) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::BackgroundRole:
        // The background highlights only fresh codes. It clears after markSeen, which sends
        // freshChanged and repaints the cell through the connection above.
        if (index.column() == Code && fresh)
            return QBrush(QColor(255, 236, 153));
        return {};
    case Qt::ForegroundRole:
        if (index.column() == Code && hasCode)
            return QBrush(QColor(22, 119, 62));
        // A row with no code that stopped waiting is greyed in every column, not only the code
        // cell.
        if (!hasCode && !m_source->isWaiting(row))
            return QBrush(QColor(140, 140, 146));
        return {};
    case Qt::TextAlignmentRole:
        // Alignment is returned as an int, the form views read for this role.
        if (index.column() == Countdown || index.column() == Code)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant CompactLinesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal display text is custom. Vertical headers and other roles fall back to
    // the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Project:
        return QStringLiteral("项目");
    case Phone:
        return QStringLiteral("号码");
    case Countdown:
        return QStringLiteral("剩余");
    case Code:
        return QStringLiteral("验证码");
    default:
        return {};
    }
}

} // namespace vq
