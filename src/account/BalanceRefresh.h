#pragma once

#include <QObject>
#include <QString>

namespace vq {

// The buyer's balance refresh: a "/api/user/balance" request on the worker pool. A successful
// reply (code the bare number 0) stores the balance in SessionState and is announced on the
// GUI thread; a refused or failed one changes nothing and shows nothing.
// A start() while a refresh is under way asks for one more right after it, so a burst of
// arriving codes costs two requests, not one each, and the last value shown is still fetched
// after the last start().
class BalanceRefresh final : public QObject
{
    Q_OBJECT
public:
    explicit BalanceRefresh(QObject *parent = nullptr);

    void start();
    // Whether a request is under way or due (tests and benchmarks wait for it).
    bool busy() const { return m_running || m_again; }
    int requestsStarted() const { return m_started; }

signals:
    void refreshed(const QString &balance, const QString &withdrawable);
    // Every finished refresh, successful or not (tests and benchmarks wait for it).
    void finished(bool succeeded);

private:
    void run();

    bool m_running = false;
    bool m_again = false;
    int m_started = 0;
};

} // namespace vq
