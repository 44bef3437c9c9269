// vq-mdb-reader: reads one table of an Access (Jet 3/4) file with libmdb and writes it to stdout
// in the stream of AccessWire.h. The client runs it as a child process for every read because
// libmdb is not hardened: a truncated or damaged file can make it crash or loop forever, and
// that must cost one read, not the client.
//
//   vq-mdb-reader [--] FILE TABLE
//   vq-mdb-reader --key FIELD --after N [--expect-rows N] [--limit N] [--] FILE TABLE
//   vq-mdb-reader --probe [--] FILE

#include "MdbTableReader.h"
#include "merchant/access/AccessWire.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using vq::mdbreader::ReadRequest;

template <typename T> bool parseNumber(std::string_view text, T &value)
{
    const auto *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool parseArguments(int argc, char **argv, ReadRequest &request)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg.substr(0, 2) != "--")
            break;
        const bool hasValue = i + 1 < argc;
        if (arg == "--probe") {
            request.probeOnly = true;
        } else if (arg == "--key" && hasValue) {
            request.keyField = argv[++i];
        } else if (arg == "--after" && hasValue) {
            if (!parseNumber(argv[++i], request.after))
                return false;
        } else if (arg == "--expect-rows" && hasValue) {
            std::uint32_t rows = 0;
            if (!parseNumber(argv[++i], rows))
                return false;
            request.expectRows = rows;
        } else if (arg == "--limit" && hasValue) {
            if (!parseNumber(argv[++i], request.limit))
                return false;
        } else {
            return false;
        }
    }
    if (i >= argc)
        return false;
    request.file = argv[i++];
    if (request.probeOnly)
        return i == argc;
    if (i >= argc)
        return false;
    request.table = argv[i++];
    return i == argc;
}

// Backstops for a reader that runs away; the client also kills it after its time-out.
// Returns the descriptor the stream goes to: libmdb prints to stdout and stderr here and
// there (endlessly on some damaged files), so both now lead nowhere.
int limitSelf()
{
    // Die with the client rather than loop on as an orphan.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    rlimit memory{};
    memory.rlim_cur = memory.rlim_max = rlim_t(1024) * 1024 * 1024;
    setrlimit(RLIMIT_AS, &memory);
    rlimit cpu{};
    cpu.rlim_cur = 60;
    cpu.rlim_max = 61;
    setrlimit(RLIMIT_CPU, &cpu);
    const int channel = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devNull = open("/dev/null", O_WRONLY);
    if (channel < 0 || devNull < 0)
        _exit(1);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
    return channel;
}

} // namespace

int main(int argc, char **argv)
{
    ReadRequest request;
    if (!parseArguments(argc, argv, request)) {
        std::fputs("usage: vq-mdb-reader [--key FIELD --after N [--expect-rows N] [--limit N]] FILE TABLE\n"
                   "       vq-mdb-reader --probe FILE\n",
            stderr);
        return vq::accesswire::Usage;
    }
    const int channel = limitSelf();

    std::string out;
    const int code = vq::mdbreader::readTable(request, out);
    if (code != vq::accesswire::Ok)
        return code;
    const char *p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const ssize_t n = write(channel, p, left);
        if (n <= 0)
            return 1;
        p += n;
        left -= std::size_t(n);
    }
    return vq::accesswire::Ok;
}
