#pragma once

#include "platform/ApiClient.h"

#include <QString>
#include <functional>
#include <thread>

namespace vq {

// The merchant console's balance refresh: every 20 s it asks the platform for the balance
// and, when the reply's code is the number 0, stores it in the session and hands it to
// `show` (called on the loop's thread). Failures are silent. Runs until destroyed.
class MerchantBalanceLoop final
{
public:
    static constexpr qint64 kPeriodMs = 20000;

    using Show = std::function<void(const QString &balance)>;

    MerchantBalanceLoop(std::function<ApiClient()> api, Show show);
    ~MerchantBalanceLoop(); // stops the loop (aborting a request in flight) and joins it

    void start();
    bool isRunning() const { return m_thread.joinable(); }

private:
    void run(std::stop_token stop);

    std::function<ApiClient()> m_api;
    Show m_show;
    std::jthread m_thread;
};

// "d天h小时m分s秒" for a number of seconds: 3725 gives "0天1小时2分5秒".
QString uptimeText(qint64 seconds);

} // namespace vq
