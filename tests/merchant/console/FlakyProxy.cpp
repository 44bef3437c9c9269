#include "FlakyProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vq::test {

namespace {

constexpr int kSliceMs = 50;

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

FlakyProxy::FlakyProxy(quint16 targetPort, int failEvery)
    : m_targetPort(targetPort)
    , m_failEvery(failEvery)
{ }

FlakyProxy::~FlakyProxy()
{
    m_acceptor = {}; // stops and joins
    std::vector<std::jthread> relays;
    {
        std::lock_guard lock(m_mutex);
        relays.swap(m_relays);
    }
    relays.clear();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool FlakyProxy::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 256) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
    return true;
}

void FlakyProxy::acceptLoop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        pollfd wait{m_listener, POLLIN, 0};
        if (::poll(&wait, 1, kSliceMs) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int number = ++m_connections;
        const bool fail = m_failEvery > 0 && number % m_failEvery == 0;
        std::lock_guard lock(m_mutex);
        m_relays.emplace_back(
            [this, client, fail](std::stop_token relayStop) { relay(client, fail, relayStop); });
    }
}

void FlakyProxy::relay(int client, bool fail, std::stop_token stop)
{
    char buffer[16384];
    if (fail) {
        // Take the request, answer nothing.
        pollfd wait{client, POLLIN, 0};
        if (::poll(&wait, 1, 1000) > 0) {
            [[maybe_unused]] const auto got = ::read(client, buffer, sizeof buffer);
        }
        ++m_failed;
        ::close(client);
        return;
    }
    const int server = connectTo(m_targetPort);
    if (server < 0) {
        ::close(client);
        return;
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool open = true;
    while (open && !stop.stop_requested()) {
        if (::poll(fds, 2, kSliceMs) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
                break;
            }
            const int to = fds[1 - i].fd;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = ::write(to, buffer + sent, size_t(n - sent));
                if (w <= 0) {
                    open = false;
                    break;
                }
                sent += w;
            }
        }
    }
    ::close(server);
    ::close(client);
}

} // namespace vq::test
