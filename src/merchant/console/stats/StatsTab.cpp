/*
 * Statistics tab: a box of pool figures, a sortable per-card table and two SMS count charts. All
 * of them are redrawn from PoolSnapshots that the pipeline's PoolStats delivers through
 * snapshotReady. While the tab is visible it requests a snapshot every kRedrawMs, and a threshold
 * change requests one at once. The socket bridge's link changes arrive queued and are shown with
 * their time. The table can be exported as CSV, in its shown order, with a worker writing the
 * file.
 */
#include "merchant/console/stats/StatsTab.h"

#include "merchant/bridge/SocketBridge.h"
#include "merchant/console/stats/CardStatsModel.h"
#include "merchant/console/stats/StatsCharts.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "merchant/stats/CsvExport.h"
#include "merchant/stats/PoolStats.h"
#include "platform/Background.h"
#include "platform/Clock.h"

#include <QChartView>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace vq {

namespace {

QString ageText(qint64 ms)
{
    // A negative age counts as 0; for example, 3,725,000 ms gives "1小时2分".
    const qint64 s = qMax<qint64>(0, ms / 1000);
    if (s < 60)
        return QStringLiteral("%1秒").arg(s);
    if (s < 3600)
        return QStringLiteral("%1分钟").arg(s / 60);
    return QStringLiteral("%1小时%2分").arg(s / 3600).arg(s % 3600 / 60);
}

QLabel *figure(QGridLayout *grid, int row, int column, const QString &caption, const QString &name)
{
    // Each figure takes two grid columns, the caption at column*2 and the value at column*2+1; the
    // value shows "-" until the first snapshot.
    grid->addWidget(new QLabel(caption), row, column * 2);
    auto *value = new QLabel(QStringLiteral("-"));
    value->setObjectName(name);
    value->setAccessibleName(name);
    value->setMinimumWidth(90);
    grid->addWidget(value, row, column * 2 + 1);
    return value;
}

} // namespace

StatsTab::StatsTab(MerchantPipeline &pipeline, Hint hint, QWidget *parent)
    : QWidget(parent)
    , m_pipeline(pipeline)
    , m_hint(std::move(hint))
{
    setObjectName(QStringLiteral("统计"));
    // Stored as a member and called by exportCsv; by default it asks for the path with a file
    // dialog.
    m_chooseSavePath = [](QWidget *owner) {
        return QFileDialog::getSaveFileName(
            owner, QStringLiteral("导出CSV"), QStringLiteral("号码统计.csv"), QStringLiteral("CSV (*.csv)"));
    };

    m_model = new CardStatsModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    // The proxy sorts by kSortRole, so numbers, times and states sort by value rather than by
    // their text.
    m_sorted->setSortRole(CardStatsModel::kSortRole);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("统计_号码表"));
    m_table->setAccessibleName(QStringLiteral("统计_号码表"));
    m_table->setModel(m_sorted);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(CardStatsModel::Port, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(20);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Holds one width per model column, in Column order.
    const int widths[CardStatsModel::ColumnCount] = {60, 100, 60, 64, 60, 130, 48, 64, 48, 56, 50};
    for (int c = 0; c < CardStatsModel::ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *menu = new QMenu(m_table);
    menu->setObjectName(QStringLiteral("统计右键"));
    QAction *exportAction = menu->addAction(QStringLiteral("导出CSV"));
    exportAction->setObjectName(QStringLiteral("导出CSV"));
    connect(exportAction, &QAction::triggered, this, &StatsTab::exportCsv);
    connect(m_table, &QWidget::customContextMenuRequested, this,
        [this, menu](const QPoint &at) { menu->popup(m_table->viewport()->mapToGlobal(at)); });

    // Uses buckets of 60,000 ms and 3,600,000 ms; apply() gives each chart its snapshot's list.
    m_perMinute = std::make_unique<CountChart>(
        QStringLiteral("每分钟短信(最近1小时)"), QStringLiteral("统计_每分钟"), 60 * 1000, QStringLiteral("HH:mm"));
    m_perHour = std::make_unique<CountChart>(QStringLiteral("每小时短信(最近7天)"), QStringLiteral("统计_每小时"),
        3600 * 1000, QStringLiteral("MM-dd"));

    auto *charts = new QHBoxLayout;
    charts->addWidget(m_perMinute->view());
    charts->addWidget(m_perHour->view());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(createFigures());
    layout->addWidget(m_table, 3);
    layout->addLayout(charts, 2);

    // Only apply() redraws; a snapshot request by itself draws nothing until this signal arrives.
    connect(&m_pipeline.stats(), &PoolStats::snapshotReady, this, &StatsTab::apply);
    // Queued: the bridge's thread reports, the GUI thread notes when.
    connect(&m_pipeline.socketBridge(), &SocketBridge::linkChanged, this, &StatsTab::linkChanged,
        Qt::QueuedConnection);
}

StatsTab::~StatsTab() = default;

QWidget *StatsTab::createFigures()
{
    auto *box = new QGroupBox(QStringLiteral("号码池"));
    box->setObjectName(QStringLiteral("统计_号码池"));
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(2);
    m_online = figure(grid, 0, 0, QStringLiteral("在线号码:"), QStringLiteral("统计_在线号码"));
    m_today = figure(grid, 0, 1, QStringLiteral("今日短信:"), QStringLiteral("统计_今日短信"));
    m_lastHour = figure(grid, 0, 2, QStringLiteral("近1小时:"), QStringLiteral("统计_近1小时"));
    m_quiet = figure(grid, 0, 3, QStringLiteral("静默号码:"), QStringLiteral("统计_静默号码"));
    m_waiting = figure(grid, 1, 0, QStringLiteral("待转发:"), QStringLiteral("统计_待转发"));
    m_oldest = figure(grid, 1, 1, QStringLiteral("最早待转发:"), QStringLiteral("统计_最早待转发"));
    m_link = figure(grid, 1, 2, QStringLiteral("短信猫连接:"), QStringLiteral("统计_短信猫连接"));
    // The threshold follows the three figures of row 1, in grid columns 6 and 7; column 8 takes
    // the spare width.
    grid->addWidget(new QLabel(QStringLiteral("静默阈值:")), 1, 6);
    m_threshold = new QSpinBox;
    m_threshold->setObjectName(QStringLiteral("统计_静默阈值"));
    m_threshold->setAccessibleName(QStringLiteral("统计_静默阈值"));
    // Accepts 1 to 168 hours, which is a week at most.
    m_threshold->setRange(1, 168);
    m_threshold->setSuffix(QStringLiteral(" 小时"));
    m_threshold->setValue(PoolStats::kDefaultQuietHours);
    // The skin's frame leaves the step buttons no room to draw in: typed, wheeled or stepped
    // with the arrow keys instead.
    m_threshold->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_threshold->setToolTip(QStringLiteral("输入小时数(1–168),或用滚轮、上下键调整"));
    grid->addWidget(m_threshold, 1, 7);
    // A new value is stored in PoolStats and a fresh snapshot is requested, so the quiet flags
    // follow the new window.
    connect(m_threshold, &QSpinBox::valueChanged, this, [this](int hours) {
        m_pipeline.stats().setQuietHours(hours);
        refreshNow();
    });
    grid->setColumnStretch(8, 1);
    return box;
}

void StatsTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each show starts a new generation, and a tick chain from an earlier show sees a different
    // number and stops. A quick hide and show therefore never leaves two chains running.
    const quint64 generation = ++m_tickGeneration;
    // Draws once right away instead of waiting a full kRedrawMs.
    m_pipeline.stats().requestSnapshot();
    Clock::instance().callAfter(this, kRedrawMs, [this, generation] { tick(generation); });
}

void StatsTab::hideEvent(QHideEvent *event)
{
    ++m_tickGeneration; // the redraw loop ends with its next tick
    QWidget::hideEvent(event);
}

void StatsTab::tick(quint64 generation)
{
    // Stops if the tab was hidden or shown again since the chain started, or is not visible.
    if (generation != m_tickGeneration || !isVisible())
        return;
    m_pipeline.stats().requestSnapshot();
    Clock::instance().callAfter(this, kRedrawMs, [this, generation] { tick(generation); });
}

void StatsTab::refreshNow()
{
    m_pipeline.stats().requestSnapshot();
}

void StatsTab::apply(const std::shared_ptr<const PoolSnapshot> &snapshot)
{
    m_last = snapshot;
    // The snapshot's hours win; the signal blocker keeps this from calling setQuietHours and
    // requesting yet another snapshot.
    if (m_threshold->value() != snapshot->quietHours) {
        const QSignalBlocker quiet(m_threshold);
        m_threshold->setValue(snapshot->quietHours);
    }
    // The model must be updated before showFigures, which reads its quietCount.
    m_model->update(m_pipeline.uploadTable(), *snapshot);
    // The snapshot's current minute and hour are scaled to epoch ms, and each chart ends at that
    // bucket.
    m_perMinute->show(snapshot->perMinute, snapshot->currentMinute * 60 * 1000);
    m_perHour->show(snapshot->perHour, snapshot->currentHour * 3600 * 1000);
    showFigures();
    emit redrawn();
}

void StatsTab::showFigures()
{
    if (!m_last)
        return;
    const PoolSnapshot &s = *m_last;
    // The online count comes from the upload table now, not from the snapshot.
    m_online->setText(QString::number(m_pipeline.uploadTable().numberCount()));
    m_today->setText(QString::number(s.today));
    m_lastHour->setText(QString::number(s.lastHour));
    m_quiet->setText(QString::number(m_model->quietCount()));
    m_waiting->setText(QString::number(s.waiting));
    // Shows the age of the oldest waiting message at the snapshot's time; 0 means nothing is
    // waiting.
    m_oldest->setText(s.oldestWaitingMs > 0 ? ageText(s.atMs - s.oldestWaitingMs) : QStringLiteral("-"));
    // Until the first linkChanged the link shows "未连接". A drop shows its time with the first 11
    // characters of timeText cut off, which removes the date and space and leaves HH:mm:ss.
    if (!m_linkKnown)
        m_link->setText(QStringLiteral("未连接"));
    else if (m_linkUp)
        m_link->setText(QStringLiteral("已连接"));
    else
        m_link->setText(QStringLiteral("已断开(自%1)").arg(CardStatsModel::timeText(m_linkSinceMs).mid(11)));
}

void StatsTab::linkChanged(bool connected)
{
    m_linkKnown = true;
    m_linkUp = connected;
    // The time is taken when the queued signal is handled on the GUI thread.
    m_linkSinceMs = Clock::instance().epochMs();
    // Shows the change at once; before any snapshot, showFigures returns early.
    showFigures();
}

QList<QPointF> StatsTab::minutePoints() const
{
    return m_perMinute->points();
}

QList<QPointF> StatsTab::hourPoints() const
{
    return m_perHour->points();
}

QList<QStringList> StatsTab::shownTexts() const
{
    QList<QStringList> texts;
    QStringList header;
    // Headers come from the source model and rows from the proxy, so the texts follow the table's
    // current sort.
    for (int c = 0; c < CardStatsModel::ColumnCount; ++c)
        header.append(m_model->headerData(c, Qt::Horizontal).toString());
    texts.append(header);
    for (int r = 0; r < m_sorted->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < CardStatsModel::ColumnCount; ++c)
            row.append(m_sorted->index(r, c).data().toString());
        texts.append(row);
    }
    return texts;
}

void StatsTab::exportCsv()
{
    const QString path = m_chooseSavePath(this);
    // An empty path means the dialog was cancelled, and nothing is written.
    if (path.isEmpty())
        return;
    QList<QStringList> texts = shownTexts();
    const QStringList header = texts.takeFirst();
    // The file is written on a worker: the window never waits for the disk.
    runInBackground(
        this,
        [path, header, texts](std::stop_token) { return writeFileReplacing(path, csvDocument(header, texts)); },
        [this, path](const QString &error) {
            if (m_hint)
                m_hint(error.isEmpty() ? QStringLiteral("导出成功") : QStringLiteral("导出失败:") + error);
            // Emitted on both success and failure, with the error text, which is empty on success.
            emit exported(path, error);
        });
}

} // namespace vq
