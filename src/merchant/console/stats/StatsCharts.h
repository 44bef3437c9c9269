#pragma once

#include <QList>
#include <QPointF>
#include <QString>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace vq {

// One line chart of SMS counts over time (Qt Charts), redrawn from a snapshot's buckets.
class CountChart final
{
public:
    // `bucketMs`: the width of one count; `timeFormat`: the time axis's labels.
    CountChart(const QString &title, const QString &objectName, qint64 bucketMs, const QString &timeFormat);

    QChartView *view() const { return m_view; }
    // `counts` end with the bucket that starts at `lastBucketStartMs` (epoch ms).
    void show(const QList<int> &counts, qint64 lastBucketStartMs);
    QList<QPointF> points() const;

private:
    qint64 m_bucketMs;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    QLineSeries *m_series = nullptr;
    QDateTimeAxis *m_time = nullptr;
    QValueAxis *m_count = nullptr;
};

} // namespace vq
