// A stand-in for the modem-pool programs that push their SMS over the loopback channel:
// listens on 127.0.0.1:<port> and, on every connection, sends one new-SMS message in the
// programs' five-field form (GBK) after a short look for the simulator's greeting. A
// connection that closes without a word (a probe) gets nothing more. Runs until killed.
// Usage: vq_sockhost <port> <phone> <text>
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <string>

namespace {

std::string gbk(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(936, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(936, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

void serve(SOCKET peer, const std::string &message)
{
    // The simulator mode greets first; the programs' own clients say nothing.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(peer, &readable);
    timeval wait{0, 300 * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) == 1) {
        char greeting[64];
        if (recv(peer, greeting, sizeof greeting, 0) <= 0) {
            closesocket(peer);
            return;
        }
    }
    send(peer, message.data(), int(message.size()), 0);
    // Kept open, as the programs do, until the client goes.
    char rest[256];
    while (recv(peer, rest, sizeof rest, 0) > 0) { }
    closesocket(peer);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4)
        return 2;
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
    const std::string message = gbk(std::wstring(L"+NEW_SMS:COM1\u2507") + argv[2] + L"\u2507" + L"0\u2507"
        + L"2026-01-01 08:00:00\u2507" + argv[3]);

    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(_wtoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET
        || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(listener, 4) != 0)
        return 1;
    for (;;) {
        SOCKET peer = accept(listener, nullptr, nullptr);
        if (peer == INVALID_SOCKET)
            return 1;
        serve(peer, message);
    }
}
