#pragma once

#include "buyer/NumberRequests.h"
#include "buyer/TakenNumberModel.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace vq {

// One "获取号码" run: up to `count` numbers taken one after the other. The inputs (specified
// number, filters, project) are read on the GUI thread before each request; the requests run
// on the worker pool. A refusal ends the run with its message; numbers taken so far stay.
class AcquireRun final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxCount = 100;

    using ReadRequest = std::function<TakeRequest()>;

    AcquireRun(ApiClient api, int count, ReadRequest readRequest, QObject *parent = nullptr);

    // Emits finished() (and deletes itself) once the run is over.
    void start();

    // The message for a refused "quhao": "请求失败" means no number was free.
    static QString refusalText(const QString &message);

signals:
    void taken(const vq::TakeReply &reply);
    void refused(const QString &message);
    void finished();

private:
    void next();
    void finish();

    ApiClient m_api;
    int m_count = 0;
    int m_done = 0;
    ReadRequest m_readRequest;
};

// "释放所有号码" / "拉黑所有号码": every row present at the start, in order, is released or
// blacklisted unless it already shows that state, with 300 ms between requests; then those
// rows are removed whatever the replies were. Rows taken during the run are left alone.
class BulkOrderRun final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kPaceMs = 300;

    BulkOrderRun(TakenNumberModel *model, ApiClient api, OrderAction action, QObject *parent = nullptr);

    // Emits finished() (and deletes itself) once the rows are gone.
    void start();

    static QString finalText(OrderAction action);

signals:
    void finished();

private:
    void step(int index);
    void finish();

    QPointer<TakenNumberModel> m_model;
    ApiClient m_api;
    OrderAction m_action;
    QList<quint64> m_targets;
};

} // namespace vq
