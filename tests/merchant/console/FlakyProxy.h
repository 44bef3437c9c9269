#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vq::test {

// A TCP relay on 127.0.0.1 in front of a local server that fails every n-th connection at
// the transport level: it reads what the client sends, then closes without an answer. The
// server never sees those requests.
class FlakyProxy final
{
public:
    FlakyProxy(quint16 targetPort, int failEvery);
    ~FlakyProxy();
    FlakyProxy(const FlakyProxy &) = delete;
    FlakyProxy &operator=(const FlakyProxy &) = delete;

    bool start();
    quint16 port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    int failed() const { return m_failed.load(); }

private:
    void acceptLoop(std::stop_token stop);
    void relay(int client, bool fail, std::stop_token stop);

    quint16 m_targetPort;
    int m_failEvery;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_failed{0};
    std::mutex m_mutex;
    std::vector<std::jthread> m_relays;
    std::jthread m_acceptor;
};

} // namespace vq::test
