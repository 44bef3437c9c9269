/*
 * Runs the merchant's balance refresh on its own thread and formats uptime text. start() launches
 * one thread whose stop token fires when either the thread is asked to stop or the program shuts
 * down. run() fetches the balance each round; on success it stores it in the session and passes it
 * to the show callback, then sleeps the period. The destructor requests a stop and joins, so run()
 * has finished before members go away.
 */
#include "merchant/pipeline/MerchantBalanceLoop.h"

#include "account/Balance.h"
#include "merchant/pipeline/NumberSync.h"
#include "platform/Background.h"
#include "platform/Clock.h"

namespace vq {

MerchantBalanceLoop::MerchantBalanceLoop(std::function<ApiClient()> api, Show show)
    : m_api(std::move(api))
    , m_show(std::move(show))
{ }

MerchantBalanceLoop::~MerchantBalanceLoop()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

void MerchantBalanceLoop::start()
{
    // A second start() while the thread is joinable does nothing, so each object runs at most one
    // loop.
    if (m_thread.joinable())
        return;
    m_thread = std::jthread([this](std::stop_token own) {
        // One combined token stops on either signal; both callbacks live until run() returns.
        std::stop_source combined;
        std::stop_callback a(own, [&] { combined.request_stop(); });
        std::stop_callback b(Shutdown::token(), [&] { combined.request_stop(); });
        run(combined.get_token());
    });
}

void MerchantBalanceLoop::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        const BalanceReply reply = fetchBalance(m_api(), stop);
        // The second stop check keeps a reply that arrived during shutdown away from the session
        // and the callback.
        if (reply.succeeded && !stop.stop_requested()) {
            setMerchantSessionBalance(reply.balance);
            m_show(reply.balance);
        }
        // A false result from the sleep ends the loop without another request.
        if (!Clock::instance().sleepFor(kPeriodMs, stop))
            return;
    }
}

QString uptimeText(qint64 seconds)
{
    QString text = QStringLiteral("d天h小时m分s秒");
    // The template's letters are replaced (at their last occurrence) one field at a time.
    const auto replaceLast = [&text](QChar letter, qint64 value) {
        const qsizetype at = text.lastIndexOf(letter);
        if (at >= 0)
            text.replace(at, 1, QString::number(value));
    };
    // Each field is cut from the remainder of the larger one: 90061 s gives 1 day, 3661 % 3600...
    // that is, 90061 % 86400 = 3661 gives 1 hour, 90061 % 3600 = 61 gives 1 minute, and 61 % 60
    // gives 1 second: "1天1小时1分1秒".
    replaceLast(QLatin1Char('d'), seconds / 86400);
    replaceLast(QLatin1Char('h'), (seconds % 86400) / 3600);
    replaceLast(QLatin1Char('m'), (seconds % 3600) / 60);
    replaceLast(QLatin1Char('s'), seconds % 60);
    return text;
}

} // namespace vq
