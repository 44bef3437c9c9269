/*
 * Keeps one process-wide stop source in a function-local static, hands out its tokens and requests
 * the stop.
 */
#include "platform/Background.h"

namespace vq {

namespace {
std::stop_source &source()
{
    static std::stop_source s;
    return s;
}
} // namespace

void Shutdown::resetForTesting()
{
    // Only tokens taken afterwards see the fresh source.
    source() = std::stop_source();
}

std::stop_token Shutdown::token()
{
    return source().get_token();
}

void Shutdown::request()
{
    source().request_stop();
}

bool Shutdown::requested()
{
    return source().stop_requested();
}

void Shutdown::requestAndWait(int timeoutMs)
{
    request();
    QThreadPool::globalInstance()->waitForDone(timeoutMs);
}

} // namespace vq
