#pragma once

// What any HTTP client must do, for benchmarks to compare against: the same POST sent with bare
// libcurl (one reused easy handle per thread, the way curl's own tools keep connections), and
// CPU accounting that tells the in-process platform emulator's threads from the rest.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <atomic>
#include <curl/curl.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <thread>
#include <vector>

namespace bench {

// CPU time of the whole process so far, exited threads included.
inline qint64 processCpuNs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval &t) { return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_usec) * 1000; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// CPU time of every live thread of the process, by thread id, with its name.
struct ThreadCpu
{
    QByteArray name;
    qint64 ns = 0;
};

inline QHash<QByteArray, ThreadCpu> threadCpu()
{
    QHash<QByteArray, ThreadCpu> threads;
    const QStringList ids
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        const QString base = QStringLiteral("/proc/self/task/") + id;
        QFile comm(base + QStringLiteral("/comm"));
        QFile sched(base + QStringLiteral("/schedstat")); // first field: time on a CPU, ns
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly))
            continue;
        ThreadCpu cpu;
        cpu.name = comm.readAll().trimmed();
        cpu.ns = sched.readAll().split(' ').value(0).toLongLong();
        threads.insert(id.toLatin1(), cpu);
    }
    return threads;
}

// CPU the threads whose names start with one of the prefixes spent between two snapshots
// (a thread that appeared in between counts from zero).
inline qint64 cpuOfThreads(const QHash<QByteArray, ThreadCpu> &before,
    const QHash<QByteArray, ThreadCpu> &after, const QList<QByteArray> &prefixes)
{
    qint64 total = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        bool match = false;
        for (const QByteArray &prefix : prefixes)
            match = match || it->name.startsWith(prefix);
        if (match)
            total += it->ns - before.value(it.key()).ns;
    }
    return total;
}

// The threads of the emulator and the modem simulator: the peers, not the client.
inline QList<QByteArray> peerThreadPrefixes()
{
    return {QByteArrayLiteral("vq-sim"), QByteArrayLiteral("vq-modem")};
}

struct BurstResult
{
    qint64 wallNs = 0;
    qint64 clientCpuNs = 0; // the process's CPU minus the peers' threads
    int ok = 0;
};

// `total` POSTs of one body with the given header lines, spread over `threads` threads that
// each keep one easy handle (and so one connection) for all their requests. With `nice`, the
// threads run at that nice value (as the client's own workers do), Linux only.
inline BurstResult curlBurst(const QByteArray &url, const QList<QPair<QByteArray, QByteArray>> &headers,
    const QByteArray &body, int total, int threads, int nice = 0)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atomic_int next = 0;
    std::atomic_int ok = 0;
    const auto discard = +[](char *, size_t size, size_t count, void *) { return size * count; };
    const auto worker = [&] {
#ifdef __linux__
        if (nice != 0)
            ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), nice);
#endif
        CURL *easy = curl_easy_init();
        curl_slist *list = nullptr;
        for (const auto &[name, value] : headers) {
            if (name.compare("Host", Qt::CaseInsensitive) != 0
                && name.compare("Content-Length", Qt::CaseInsensitive) != 0)
                list = curl_slist_append(list, QByteArray(name + ": " + value).constData());
        }
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXY, ""); // direct, as the client goes
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        while (next.fetch_add(1) < total) {
            long status = 0;
            if (curl_easy_perform(easy) == CURLE_OK
                && curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200)
                ++ok;
        }
        curl_easy_cleanup(easy);
        curl_slist_free_all(list);
    };

    const auto before = threadCpu();
    const qint64 cpuBefore = processCpuNs();
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);
    for (std::thread &t : pool)
        t.join();
    BurstResult result;
    result.wallNs = wall.nsecsElapsed();
    const qint64 peers = cpuOfThreads(before, threadCpu(), peerThreadPrefixes());
    result.clientCpuNs = processCpuNs() - cpuBefore - peers;
    result.ok = ok;
    return result;
}

} // namespace bench
