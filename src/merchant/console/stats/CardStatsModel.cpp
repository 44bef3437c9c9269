/*
 * Table model of per-card SMS figures for the statistics tab, rebuilt by update() from the upload
 * table and a PoolSnapshot. data() answers both display text and kSortRole values, so a sort proxy
 * orders ports, times and states by value while the view shows text. Quiet rows get a pink
 * background. update() also derives each row's quiet flag. It then chooses between a full reset
 * and one dataChanged, depending on whether the phone order changed.
 */
#include "merchant/console/stats/CardStatsModel.h"

#include "merchant/pipeline/UploadTableModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace vq {

CardStatsModel::CardStatsModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

QString CardStatsModel::quietText()
{
    return QStringLiteral("静默");
}

QString CardStatsModel::timeText(qint64 epochMs)
{
    // A value of 0 or less means no time is known, and the cell shows empty.
    if (epochMs <= 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int CardStatsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CardStatsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CardStatsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList headers{QStringLiteral("COM"), QStringLiteral("手机"), QStringLiteral("地区"),
        QStringLiteral("今日短信"), QStringLiteral("近1小时"), QStringLiteral("最后短信"),
        QStringLiteral("成功"), QStringLiteral("匹配失败"), QStringLiteral("被拒"), QStringLiteral("待转发"),
        QStringLiteral("状态")};
    // An out-of-range section gives an empty string.
    return headers.value(section);
}

QVariant CardStatsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(index.row());
    const CardFigures &f = r.figures;
    if (role == Qt::DisplayRole || role == kSortRole) {
        const bool sorting = role == kSortRole;
        switch (index.column()) {
        case Port:
            // Ports sort as numbers where they are ("COM2" before "COM10").
            if (sorting) {
                static const QRegularExpression notDigit(QStringLiteral("[^0-9]"));
                QString digits = r.port;
                digits.remove(notDigit);
                // Every non-digit is removed, so "COM10" gives 10; a port with no digit at all
                // keeps its text as the sort key.
                return digits.isEmpty() ? QVariant(r.port) : QVariant(digits.toLongLong());
            }
            return r.port;
        case Phone: return r.phone;
        case Region: return r.region;
        case Today: return f.today;
        case LastHour: return f.lastHour;
        // Sorting uses the raw epoch ms, so rows with no SMS time (0) come first in ascending
        // order.
        case LastSms: return sorting ? QVariant(f.lastSmsMs) : QVariant(timeText(f.lastSmsMs));
        case Taken: return f.taken;
        case Unmatched: return f.unmatched;
        case Refused: return f.refused;
        case Waiting: return f.waiting;
        case State:
            if (sorting)
                return r.quiet ? 2 : r.online ? 1 : 0;
            return r.quiet ? quietText() : r.online ? QStringLiteral("在线") : QStringLiteral("不在表中");
        default: return {};
        }
    }
    if (role == Qt::BackgroundRole && r.quiet)
        return QBrush(QColor(255, 224, 224));
    // Right-aligns the count columns: Today, LastHour, Taken, Unmatched, Refused and Waiting.
    if (role == Qt::TextAlignmentRole && index.column() >= Today && index.column() != LastSms
        && index.column() != State)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void CardStatsModel::update(const UploadTableModel &table, const PoolSnapshot &snapshot)
{
    QList<Row> rows;
    QSet<QString> listed;
    for (int i = 0; i < table.rowCount(); ++i) {
        const UploadTableModel::Row &slot = table.row(i);
        // Rows without a phone are skipped; a phone on several slots is listed once, with the
        // first slot's port and region.
        if (slot.phone.isEmpty() || listed.contains(slot.phone))
            continue;
        listed.insert(slot.phone);
        Row row;
        row.port = slot.port;
        row.phone = slot.phone;
        row.region = slot.region;
        row.online = true;
        // A phone with no counts in the snapshot gets default-constructed figures.
        row.figures = snapshot.cards.value(slot.phone);
        rows.append(std::move(row));
    }
    QStringList others;
    for (auto it = snapshot.cards.cbegin(); it != snapshot.cards.cend(); ++it)
        if (!listed.contains(it.key()))
            others.append(it.key());
    others.sort();
    // Phones known only to the snapshot follow the table's rows in text order, not online, with no
    // port or region.
    for (const QString &phone : std::as_const(others)) {
        Row row;
        row.phone = phone;
        row.figures = snapshot.cards.value(phone);
        rows.append(std::move(row));
    }
    // Quiet: online, nothing for longer than the threshold, while the pool as a whole did get
    // SMS in that time (a pool where nothing comes in is not a card's fault).
    const qint64 window = qint64(snapshot.quietHours) * 3600 * 1000;
    const bool poolBusy = snapshot.lastPoolSmsMs > 0 && snapshot.atMs - snapshot.lastPoolSmsMs <= window;
    for (Row &row : rows) {
        // A card with no SMS yet is timed from snapshot.sinceMs. With a 6-hour window, an online
        // card last heard 7 hours before atMs is quiet if the pool had an SMS 1 hour ago; if the
        // pool's last SMS is 8 hours old, no row is quiet.
        const qint64 lastSign = row.figures.lastSmsMs > 0 ? row.figures.lastSmsMs : snapshot.sinceMs;
        row.quiet = row.online && poolBusy && snapshot.atMs - lastSign > window;
    }

    // If the phones are the same and in the same order, one dataChanged over the whole table is
    // enough; any other change resets the model.
    bool sameRows = rows.size() == m_rows.size();
    for (int i = 0; sameRows && i < rows.size(); ++i)
        sameRows = rows.at(i).phone == m_rows.at(i).phone;
    if (!sameRows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    // With no rows before and none after, nothing is emitted.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

int CardStatsModel::rowOf(const QString &phone) const
{
    // Searches linearly and returns a row of this model, not of a proxy over it; -1 means not
    // found.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).phone == phone)
            return i;
    return -1;
}

int CardStatsModel::quietCount() const
{
    // Counts the flags set by the last update().
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &r) { return r.quiet; }));
}

} // namespace vq
