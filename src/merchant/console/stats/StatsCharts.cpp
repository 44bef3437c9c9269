/*
 * Draws one Qt Charts line series over a date-time axis and a count axis. The constructor builds
 * the chart once, and show() replaces all points and both axis ranges from a list of bucket
 * counts.
 */
#include "merchant/console/stats/StatsCharts.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>

namespace vq {

CountChart::CountChart(const QString &title, const QString &objectName, qint64 bucketMs, const QString &timeFormat)
    : m_bucketMs(bucketMs)
{
    m_chart = new QChart;
    m_chart->setTitle(title);
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(2, 2, 2, 2));
    // Drawn from scratch once a second at most: no animation to keep running.
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_series = new QLineSeries;
    m_series->setObjectName(objectName + QStringLiteral("_曲线"));
    m_chart->addSeries(m_series);
    m_time = new QDateTimeAxis;
    m_time->setFormat(timeFormat);
    m_time->setTickCount(7);
    m_count = new QValueAxis;
    m_count->setLabelFormat(QStringLiteral("%d"));
    m_count->setMin(0);
    m_chart->addAxis(m_time, Qt::AlignBottom);
    m_chart->addAxis(m_count, Qt::AlignLeft);
    // The series is attached only after both axes have been added to the chart, which attachAxis
    // requires.
    m_series->attachAxis(m_time);
    m_series->attachAxis(m_count);
    QFont small = m_chart->titleFont();
    small.setPointSize(9);
    m_chart->setTitleFont(small);
    m_time->setLabelsFont(small);
    m_count->setLabelsFont(small);
    m_view = new QChartView(m_chart);
    m_view->setObjectName(objectName);
    m_view->setAccessibleName(objectName);
    m_view->setRenderHint(QPainter::Antialiasing);
}

void CountChart::show(const QList<int> &counts, qint64 lastBucketStartMs)
{
    QList<QPointF> points;
    points.reserve(counts.size());
    int top = 0;
    // The x values are epoch ms; for example, 60 one-minute buckets ending at 12:00 start at
    // 11:01.
    const qint64 first = lastBucketStartMs - (counts.size() - 1) * m_bucketMs;
    for (int i = 0; i < counts.size(); ++i) {
        points.append(QPointF(qreal(first + i * m_bucketMs), counts.at(i)));
        top = qMax(top, counts.at(i));
    }
    m_series->replace(points); // one change, one redraw
    m_time->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(lastBucketStartMs));
    // Whole numbers on the count axis, with some room above the highest.
    const int ceiling = qMax(4, (top + top / 5 + 4) / 4 * 4);
    m_count->setRange(0, ceiling);
    m_count->setTickCount(5);
}

QList<QPointF> CountChart::points() const
{
    return m_series->points();
}

} // namespace vq
