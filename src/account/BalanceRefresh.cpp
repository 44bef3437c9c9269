/*
 * Coalesces balance refreshes. start() either runs a request now or, while one is running, sets
 * m_again. run()'s GUI-thread completion checks that flag and chains exactly one more request. The
 * worker stores a successful balance in SessionState before the completion emits refreshed and
 * finished.
 */
#include "account/BalanceRefresh.h"

#include "account/Balance.h"
#include "session/SessionState.h"
#include "platform/Background.h"

namespace vq {

BalanceRefresh::BalanceRefresh(QObject *parent)
    : QObject(parent)
{ }

void BalanceRefresh::start()
{
    if (m_running) {
        m_again = true;
        return;
    }
    run();
}

void BalanceRefresh::run()
{
    m_running = true;
    m_again = false;
    ++m_started;
    // The client is taken on the GUI thread and captured by value, so the worker lambda never
    // calls sessionApi() itself.
    const ApiClient api = sessionApi();
    runInBackground(
        this,
        [api](std::stop_token stop) {
            BalanceReply reply = fetchBalance(api, std::move(stop));
            if (reply.succeeded)
                SessionState::setBalance(reply.balance);
            return reply;
        },
        [this](const BalanceReply &reply) {
            // This is cleared before the signals, so a slot that calls start() begins a new
            // request; with m_again false, no second request is chained below.
            m_running = false;
            if (reply.succeeded)
                emit refreshed(reply.balance, reply.withdrawable);
            emit finished(reply.succeeded);
            if (m_again)
                run();
        });
}

} // namespace vq
