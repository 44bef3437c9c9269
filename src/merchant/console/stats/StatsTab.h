#pragma once

#include "merchant/stats/PoolSnapshot.h"

#include <QPointF>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;

namespace vq {

class CardStatsModel;
class CountChart;
class MerchantPipeline;

// The merchant console's "统计" tab: the pool's figures, the per-card table with the quiet
// flag, SMS per minute (last hour) and per hour (7 days), and CSV export of the table. While
// shown it asks the statistics for a snapshot once a second; hidden, it costs nothing.
class StatsTab final : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kRedrawMs = 1000;

    using SavePathChooser = std::function<QString(QWidget *parent)>;
    using Hint = std::function<void(const QString &)>;

    StatsTab(MerchantPipeline &pipeline, Hint hint, QWidget *parent = nullptr);
    ~StatsTab() override;

    // Where "导出CSV" writes (the default asks with a file dialog).
    void setSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }
    // Asks for a snapshot now, as the once-a-second redraw does.
    void refreshNow();
    // Writes the table as it is sorted now to the chosen file, on a worker.
    void exportCsv();

    CardStatsModel &model() const { return *m_model; }
    QTableView *table() const { return m_table; }
    const std::shared_ptr<const PoolSnapshot> &lastSnapshot() const { return m_last; }
    QList<QPointF> minutePoints() const;
    QList<QPointF> hourPoints() const;
    // The table's texts in the order shown, header first (what the export writes).
    QList<QStringList> shownTexts() const;

signals:
    void redrawn();
    // The export ended: `error` is empty when the file was written.
    void exported(const QString &path, const QString &error);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *createFigures();
    void tick(quint64 generation);
    void apply(const std::shared_ptr<const PoolSnapshot> &snapshot);
    void showFigures();
    void linkChanged(bool connected);

    MerchantPipeline &m_pipeline;
    Hint m_hint;
    SavePathChooser m_chooseSavePath;
    CardStatsModel *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QTableView *m_table = nullptr;
    std::unique_ptr<CountChart> m_perMinute;
    std::unique_ptr<CountChart> m_perHour;
    QLabel *m_online = nullptr;
    QLabel *m_waiting = nullptr;
    QLabel *m_oldest = nullptr;
    QLabel *m_link = nullptr;
    QLabel *m_today = nullptr;
    QLabel *m_lastHour = nullptr;
    QLabel *m_quiet = nullptr;
    QSpinBox *m_threshold = nullptr;
    std::shared_ptr<const PoolSnapshot> m_last;
    quint64 m_tickGeneration = 0; // a new one when shown: the old tick loop ends
    bool m_linkKnown = false;
    bool m_linkUp = false;
    qint64 m_linkSinceMs = 0;
};

} // namespace vq
