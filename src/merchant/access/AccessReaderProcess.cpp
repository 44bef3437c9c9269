/*
 * Runs the reader program as a child process on one request and turns what it does into an
 * AccessReadResult. runAccessReader builds argv with readerArguments, spawns the child with
 * posix_spawn so that only a pipe reaches its stdout, then polls that pipe together with a
 * StopPipe until end of file, the deadline, the size cap or a stop. reap then collects the child,
 * killing it if needed. Exit codes become error texts, and a child that was killed at the deadline
 * or died from a signal is marked runaway. locateAccessReader chooses which executable to run from
 * the configured layout.
 */
#include "merchant/access/AccessReaderProcess.h"

#include "merchant/access/AccessWire.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn hands the client's environment to the reader unchanged.
extern char **environ;

namespace vq {

namespace {

// A table bigger than this is not something a modem-pool program keeps.
constexpr qsizetype kMaxStream = qsizetype(512) * 1024 * 1024;

// Keyed options come before "--", so the file and table after it are always positional. For
// example, keyField "ID", after 120 and limit 50 give --key ID --after 120 --limit 50 -- file
// table.
QByteArrayList readerArguments(const AccessReadRequest &request)
{
    QByteArrayList args;
    if (request.probe) {
        args << "--probe"
             << "--" << QFile::encodeName(request.file);
        return args;
    }
    // A whole-table read passes none of after, expectRows or limit, so they have no effect there.
    if (!request.keyField.isEmpty()) {
        args << "--key" << request.keyField.toUtf8() << "--after" << QByteArray::number(request.after);
        if (request.expectRows)
            args << "--expect-rows" << QByteArray::number(*request.expectRows);
        if (request.limit > 0)
            args << "--limit" << QByteArray::number(request.limit);
    }
    // libmdb holds table names as UTF-8. "--": a path is never taken for an option.
    args << "--" << QFile::encodeName(request.file) << request.table.toUtf8();
    return args;
}

// Destroys the file actions on every return path of runAccessReader, including the early return
// when the spawn fails.
class FileActions
{
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    posix_spawn_file_actions_t *get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Releases the spawn attributes on every return path, in the same way as FileActions.
class SpawnAttributes
{
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attr); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    posix_spawnattr_t *get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

// Waits for the child to end; kills it when the deadline passes or a stop comes first.
int reap(pid_t pid, const QDeadlineTimer &deadline, const std::stop_token &stop)
{
    int status = 0;
    for (;;) {
        // WNOHANG lets this loop also watch the deadline and the stop token while the child is
        // still running.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return -1;
        if (deadline.hasExpired() || stop.stop_requested()) {
            kill(pid, SIGKILL);
            // The blocking wait after SIGKILL collects the killed child so that no zombie is left
            // behind.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
            return -1;
        }
        // 200 × 1000 ns is 0.2 ms between checks.
        const timespec pause{0, 200 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Any exit code not listed here gets the generic message, including the -1 used for a status that
// is not a normal exit.
QString exitError(int code, const AccessReadRequest &request)
{
    switch (code) {
    case accesswire::CannotOpen:
        return QStringLiteral("无法打开数据库文件：") + request.file;
    case accesswire::NoSuchTable:
        return QStringLiteral("找不到表：") + request.table;
    case accesswire::BadKeyField:
        return QStringLiteral("找不到整数字段：") + request.keyField;
    case accesswire::Incomplete:
        return QStringLiteral("数据库文件不完整，可能正在写入：") + request.file;
    default:
        return QStringLiteral("数据库读取程序出错");
    }
}

// A pipe that becomes readable when a stop is requested, so one poll() waits for the reader
// and for the stop together.
class StopPipe
{
public:
    // If pipe2 fails, both ends stay -1 and no callback is registered. The caller then polls only
    // the reader's pipe and notices a stop only when poll returns. A stop_callback constructed
    // after the stop was already requested calls Wake at once, so the pipe is readable straight
    // away.
    explicit StopPipe(std::stop_token stop)
    {
        if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            m_fds[0] = m_fds[1] = -1;
        else
            m_callback.emplace(std::move(stop), Wake{m_fds[1]});
    }
    ~StopPipe()
    {
        m_callback.reset(); // no wake-up may write to a closed descriptor
        for (int fd : m_fds)
            if (fd >= 0)
                close(fd);
    }
    StopPipe(const StopPipe &) = delete;
    StopPipe &operator=(const StopPipe &) = delete;
    int readEnd() const { return m_fds[0]; }

private:
    struct Wake
    {
        int fd;
        // The write is non-blocking and its result is ignored. Once one byte is in the pipe it is
        // readable, so a byte dropped because the pipe is full changes nothing.
        void operator()() const noexcept
        {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
        }
    };
    int m_fds[2] = {-1, -1};
    std::optional<std::stop_callback<Wake>> m_callback;
};

AccessReadResult stoppedResult()
{
    AccessReadResult result;
    result.error = QStringLiteral("读取数据库已停止");
    result.stopped = true;
    return result;
}

// Canonical paths resolve symbolic links and "..", so a plain string comparison works. Appending
// '/' keeps "/x/build2" from counting as inside "/x/build". A path that does not exist
// canonicalises to empty and counts as outside.
bool isInside(const QString &dir, const QString &tree)
{
    if (tree.isEmpty())
        return false;
    const QString root = QFileInfo(tree).canonicalFilePath();
    const QString path = QFileInfo(dir).canonicalFilePath();
    return !root.isEmpty() && !path.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

AccessReaderLayout accessReaderLayout()
{
    AccessReaderLayout layout;
#ifdef VQ_MDB_READER_INSTALLED
    layout.installed = QString::fromUtf8(VQ_MDB_READER_INSTALLED);
#else
    layout.installed = QStringLiteral("../libexec/vq/vq-mdb-reader");
#endif
#ifdef VQ_BUILD_TREE
    layout.buildTree = QString::fromUtf8(VQ_BUILD_TREE);
#endif
#ifdef VQ_MDB_READER_BUILD_PATH
    layout.buildReader = QString::fromUtf8(VQ_MDB_READER_BUILD_PATH);
#endif
    return layout;
}

QString locateAccessReader(const QString &appDir, const AccessReaderLayout &layout)
{
    const QString name = QStringLiteral("vq-mdb-reader");
    // A bare name is taken by posix_spawn as a path relative to the working directory, not
    // searched for in PATH.
    const QString fallback = layout.buildReader.isEmpty() ? name : layout.buildReader;
    if (appDir.isEmpty())
        return fallback;
    const QDir dir(appDir);
    const QString beside = dir.filePath(name);
    if (isExecutableFile(beside))
        return beside;
    const QString installed
        = layout.installed.isEmpty() ? QString() : QDir::cleanPath(dir.filePath(layout.installed));
    if (!installed.isEmpty() && isExecutableFile(installed))
        return installed;
    // No build tree recorded: an older build, where only the build path was known.
    if (layout.buildTree.isEmpty() || isInside(appDir, layout.buildTree))
        return fallback;
    return installed.isEmpty() ? beside : installed;
}

AccessReadResult runAccessReader(const AccessReadRequest &request, const QString &program,
    std::chrono::milliseconds timeout, std::stop_token stop)
{
    if (stop.stop_requested())
        return stoppedResult();
    AccessReadResult result;
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArrayList args = readerArguments(request);
    std::vector<char *> argv;
    // posix_spawn needs non-const char pointers. The byte arrays outlive the spawn call, so the
    // pointers stay valid.
    argv.push_back(const_cast<char *>(programPath.constData()));
    for (const QByteArray &arg : args)
        argv.push_back(const_cast<char *>(arg.constData()));
    argv.push_back(nullptr);

    int pipeFds[2];
    // O_CLOEXEC keeps these ends out of children that other threads spawn at the same moment. dup2
    // onto stdout gives the child a copy without that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = QStringLiteral("无法启动数据库读取程序");
        return result;
    }

    // Only the pipe reaches the child: no sockets or files of the client.
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // On glibc 2.34 and later, every descriptor above stderr is closed in the child. Elsewhere
    // only close-on-exec descriptors are closed.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
    SpawnAttributes attributes;
    // An empty signal mask, and default handling for these signals, keep blocked or ignored
    // signals in the client from carrying over into the reader across exec.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The deadline starts before the spawn, so spawning, reading and reaping all count against the
    // one timeout.
    const QDeadlineTimer deadline(timeout);
    pid_t pid = 0;
    const int spawned
        = posix_spawn(&pid, programPath.constData(), actions.get(), attributes.get(), argv.data(), environ);
    // The parent must drop its write end, or read would never see end of file and every read would
    // run until the deadline.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        result.error = QStringLiteral("无法启动数据库读取程序：") + program;
        return result;
    }

    QByteArray stream;
    bool timedOut = false;
    bool tooLong = false;
    bool stopped = false;
    char buffer[64 * 1024];
    const StopPipe stopPipe(stop);
    for (;;) {
        pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {stopPipe.readEnd(), POLLIN, 0}};
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            timedOut = true;
            break;
        }
        // Each wait is capped at 60 s so the value fits in int and the loop wakes to check the
        // deadline again.
        const int ready = poll(fds, stopPipe.readEnd() >= 0 ? 2 : 1, int(qMin<qint64>(left, 60 * 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        // A stop wins even when reader data is ready at the same moment.
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        // POLLHUP without POLLIN still leads to read, which returns 0 at end of file.
        if (ready == 0 || fds[0].revents == 0)
            continue; // the deadline is checked above
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the child closed its stdout. A read error also ends the loop, and the child's
        // status then decides the result.
        if (n <= 0)
            break;
        stream.append(buffer, n);
        if (stream.size() > kMaxStream) {
            tooLong = true;
            break;
        }
    }
    close(pipeFds[0]);
    // Killing first means reap does not wait for a child that will not finish on its own.
    if (timedOut || tooLong || stopped)
        kill(pid, SIGKILL);
    const int status = reap(pid, deadline, stop);
    // The stop is checked again because it may have come while reap was waiting.
    if (stopped || stop.stop_requested())
        return stoppedResult(); // whatever the reader had done, nobody waits for it any more

    // A negative status means reap killed the child at the deadline or waitpid failed. Both cases
    // are reported as runaway.
    if (timedOut || status < 0) {
        result.error = QStringLiteral("读取数据库超时");
        result.runaway = true;
        return result;
    }
    if (tooLong) {
        result.error = QStringLiteral("数据库表过大");
        return result;
    }
    // The reader died from a signal, for example a crash inside libmdb.
    if (WIFSIGNALED(status)) {
        result.error = QStringLiteral("读取数据库失败，文件可能已损坏或正在写入");
        result.runaway = true;
        return result;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != accesswire::Ok) {
        result.error = exitError(code, request);
        return result;
    }
    // A probe must write exactly the magic and nothing else. On success it yields an empty table.
    if (request.probe) {
        if (stream != accesswire::kMagic)
            result.error = QStringLiteral("数据库读取程序出错");
        else
            result.table = AccessTable{};
        return result;
    }
    result.table = parseAccessStream(stream);
    if (!result.table)
        result.error = QStringLiteral("数据库读取结果不完整");
    return result;
}

} // namespace vq
