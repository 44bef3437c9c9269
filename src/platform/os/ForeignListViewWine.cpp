// The Wine reader of other programs' lists: a helper process per located list, spoken to in
// lines over two pipes. Plain POSIX processes rather than QProcess: a list is located on one
// worker thread and may be read on another, which a QProcess (bound to its thread) does not allow.
#include "platform/os/ForeignListViewWine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The process environment, copied into the helper's environment in locate without its WINE*
// variables.
extern char **environ;

namespace vq {

namespace {

// A helper that sends more than this without a line end is ended by readLine.
constexpr qsizetype kMaxAnswerLine = 8 * 1024; // a cell is at most 256 characters, escaped
// The helper's first line must be exactly this, or locate gives up on it.
const QByteArray kGreeting = QByteArrayLiteral("vq-listview-reader 1");

// The NUL-separated environ file of that process, at most 1 MiB of it, with empty entries dropped;
// empty when it cannot be opened, as for another user's process or one that is gone.
QByteArrayList environmentOf(const QString &procRoot, qint64 pid)
{
    QFile file(procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/environ"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList entries = file.read(1024 * 1024).split('\0');
    entries.removeAll(QByteArray());
    return entries;
}

// The value after "name=" in the first matching entry, so "WINEPREFIX=/home/u/.wine" gives
// "/home/u/.wine"; a missing variable and an empty value both give empty text.
QByteArray valueIn(const QByteArrayList &environment, const QByteArray &name)
{
    for (const QByteArray &entry : environment)
        if (entry.startsWith(QByteArray(name + '=')))
            return entry.mid(name.size() + 1);
    return {};
}

bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// Writes without being killed by SIGPIPE when the helper has gone: the signal is blocked on
// this thread for the write and a pending one taken away.
bool writeAll(int fd, const QByteArray &bytes)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t old;
    // With SIGPIPE blocked, a write to a pipe whose reader has gone fails with EPIPE instead of
    // ending this process.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    qsizetype done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write is retried; a write of 0 bytes or any other error ends the loop as
        // a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    if (!ok && errno == EPIPE) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    // The caller's mask comes back only after the pending SIGPIPE is gone, so unblocking cannot
    // deliver it.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

// One running helper. Not thread-safe: its list holds the lock.
class HelperProcess final
{
public:
    // If a pipe or the spawn fails, the object is left with no process: alive() is false and
    // readLine and ask answer nothing at once.
    HelperProcess(const QByteArrayList &argv, const QByteArrayList &environment)
    {
        int in[2];
        int out[2];
        // `in` carries requests to the helper's stdin, `out` its answers from stdout;
        // close-on-exec keeps these ends out of other children, while the dup2 copies on 0 and 1
        // do not carry the flag.
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Only the pipes reach the helper: no sockets or files of the client.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
            sigaddset(&defaults, sig);
        // The helper starts with no blocked signals and default handling for these, whatever this
        // thread had blocked (SIGPIPE during writeAll, for one).
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char *> args;
        for (const QByteArray &arg : argv)
            args.push_back(const_cast<char *>(arg.constData()));
        args.push_back(nullptr);
        std::vector<char *> env;
        for (const QByteArray &entry : environment)
            env.push_back(const_cast<char *>(entry.constData()));
        env.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawnp searches PATH when argv[0] has no slash.
        const int spawned = posix_spawnp(&pid, args.front(), &actions, &attributes, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (spawned == 0)
            m_pid = pid;
        else
            end();
    }
    ~HelperProcess() { end(); }
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    bool alive() const { return m_pid > 0; }

    // The next answer line (without its line end), or nothing: then the helper has been ended.
    std::optional<QByteArray> readLine(std::chrono::milliseconds timeout)
    {
        const QDeadlineTimer deadline(timeout);
        while (alive()) {
            if (const qsizetype at = m_buffer.indexOf('\n'); at >= 0) {
                QByteArray line = m_buffer.left(at);
                m_buffer.remove(0, at + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return line;
            }
            // Checked after the search for a line end, so a complete line within the buffer is
            // still returned.
            if (m_buffer.size() > kMaxAnswerLine)
                break;
            pollfd fd{m_out, POLLIN, 0};
            const qint64 left = deadline.remainingTime();
            // A deadline already passed; poll would otherwise be given 0 and return without
            // waiting.
            if (left == 0)
                break;
            const int ready = poll(&fd, 1, int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            m_buffer.append(chunk, n);
        }
        end();
        return std::nullopt;
    }

    // One request line out, one answer line back; a failed write ends the helper, as a failed read
    // does inside readLine.
    std::optional<QByteArray> ask(const QByteArray &request, std::chrono::milliseconds timeout)
    {
        if (!alive() || !writeAll(m_in, request + '\n')) {
            end();
            return std::nullopt;
        }
        return readLine(timeout);
    }

    // Closes its input (it ends by itself then, and is given the time a Wine process takes to
    // end cleanly: one killed while it ends can leave the Wine server slow to serve the next),
    // and kills what does not end in that time.
    void end()
    {
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
        m_in = m_out = -1;
        if (m_pid <= 0)
            return;
        // Up to 200 checks 10 ms apart, about 2 s; waitpid answering nonzero (reaped, or an error)
        // clears the pid without a kill.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) != 0) {
                m_pid = 0;
                return;
            }
            usleep(10 * 1000);
        }
        ::kill(m_pid, SIGKILL);
        // A blocking wait after the kill, so the helper never stays a zombie.
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) { }
        m_pid = 0;
    }

private:
    // Above 0 only while a spawned helper has not been reaped; end() therefore returns at once
    // when called again.
    pid_t m_pid = 0;
    int m_in = -1;
    int m_out = -1;
    QByteArray m_buffer;
};

// A backslash takes the next character: n gives a line feed, r a carriage return, any other
// character itself (so a doubled backslash gives one); a lone backslash at the end stays. The
// bytes a, \, n, b give "a", line feed, "b".
QString unescaped(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text.at(++i);
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(out);
}

// Owns one helper for its whole life; the mutex keeps each question and its answer together, and
// once the helper is ended every later read answers -1 or empty.
class WineList final : public ForeignList
{
public:
    WineList(std::unique_ptr<HelperProcess> helper, std::chrono::milliseconds timeout)
        : m_helper(std::move(helper))
        , m_timeout(timeout)
    { }

    int rowCount() override
    {
        QMutexLocker lock(&m_mutex);
        const std::optional<QByteArray> answer = m_helper->ask("count", m_timeout);
        bool ok = false;
        // "count 12" gives 12; a missing answer, another word or a non-number gives -1. A negative
        // number such as "count -3" passes through as -3.
        const int count = answer && answer->startsWith("count ") ? answer->mid(6).toInt(&ok) : -1;
        if (!ok) {
            m_helper->end(); // garbage: this helper is not trusted any more
            return -1;
        }
        return count;
    }

    // Bounds beyond 0 are left to the helper: "cell 2 0" is sent as is, and an answer of "cell "
    // alone is an empty cell.
    QString cell(int row, int column) override
    {
        if (row < 0 || column < 0)
            return {};
        QMutexLocker lock(&m_mutex);
        const std::optional<QByteArray> answer
            = m_helper->ask("cell " + QByteArray::number(row) + ' ' + QByteArray::number(column), m_timeout);
        if (!answer || !answer->startsWith("cell ")) {
            m_helper->end();
            return {};
        }
        return unescaped(answer->mid(5));
    }

private:
    QMutex m_mutex;
    std::unique_ptr<HelperProcess> m_helper;
    std::chrono::milliseconds m_timeout;
};

class WineListView final : public ForeignListView
{
public:
    explicit WineListView(WineListViewOptions options)
        : m_options(std::move(options))
    { }

    std::shared_ptr<ForeignList> locate(const ListLocation &location, std::stop_token stop) override
    {
        // The Wine reader needs the process, whose environment gives the prefix and loader, and at
        // least one title rule to send.
        if (stop.stop_requested() || location.pid <= 0 || location.titles.isEmpty())
            return nullptr;
        // The program's own environment: its prefix, and its loader (a wine of another
        // version could not talk to the wine server the program runs under).
        const QByteArrayList programEnv = environmentOf(m_options.procRoot, location.pid);
        if (programEnv.isEmpty())
            return nullptr;
        const QString prefix = winePrefixOf(m_options.procRoot, location.pid);
        QByteArrayList argv;
        // A configured command replaces loader and helper entirely; the program's WINELOADER is
        // then not used.
        if (!m_options.command.isEmpty()) {
            for (const QString &arg : m_options.command)
                argv.append(QFile::encodeName(arg));
        } else {
            // The program's own loader when it names an executable file, else the first wine on
            // PATH.
            QString loader = QFile::decodeName(valueIn(programEnv, "WINELOADER"));
            if (!isExecutable(loader))
                loader = QStandardPaths::findExecutable(QStringLiteral("wine"));
            if (loader.isEmpty() || m_options.helper.isEmpty())
                return nullptr;
            argv << QFile::encodeName(loader) << QFile::encodeName(m_options.helper);
        }
        // Our own WINE* variables are dropped, so only the program's prefix and server, set below,
        // reach the helper; WINEDEBUG=-all silences Wine's debug output.
        QByteArrayList env;
        for (char **entry = environ; *entry; ++entry)
            if (!QByteArray(*entry).startsWith("WINE"))
                env.append(QByteArray(*entry));
        env << "WINEPREFIX=" + QFile::encodeName(prefix) << QByteArrayLiteral("WINEDEBUG=-all");
        if (const QByteArray server = valueIn(programEnv, "WINESERVER"); !server.isEmpty())
            env << "WINESERVER=" + server;
        auto helper = std::make_unique<HelperProcess>(argv, env);
        const std::optional<QByteArray> greeting = helper->readLine(m_options.startTimeout);
        // On a wrong or missing greeting the helper is ended when its owner leaves scope.
        if (!greeting || *greeting != kGreeting)
            return nullptr;
        // The path as comma-separated numbers, then a title and a class per rule: childPath {2,1}
        // and one rule "Pool" without class give "find 2,1", tab, "Pool", tab.
        QByteArray request = "find ";
        for (qsizetype i = 0; i < location.childPath.size(); ++i)
            request += (i ? "," : "") + QByteArray::number(location.childPath.at(i));
        for (const WindowTitleRule &rule : location.titles) {
            QString title = rule.title;
            QString windowClass = rule.windowClass;
            // The request is one line of tab-separated fields.
            for (QString *field : {&title, &windowClass})
                field->remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
            request += '\t' + title.toUtf8() + '\t' + windowClass.toUtf8();
        }
        // Any answer but "found" drops the helper here, which ends it.
        const std::optional<QByteArray> found = helper->ask(request, m_options.answerTimeout);
        if (!found || *found != "found")
            return nullptr;
        // The helper moves into the list and lives as long as the list does.
        return std::make_shared<WineList>(std::move(helper), m_options.answerTimeout);
    }

private:
    WineListViewOptions m_options;
};

} // namespace

// For example HOME=/home/u with no WINEPREFIX gives /home/u/.wine; with no HOME either, our own
// home's .wine is used.
QString winePrefixOf(const QString &procRoot, qint64 pid)
{
    const QByteArrayList environment = environmentOf(procRoot, pid);
    if (environment.isEmpty())
        return {};
    if (const QByteArray prefix = valueIn(environment, "WINEPREFIX"); !prefix.isEmpty())
        return QFile::decodeName(prefix);
    QByteArray home = valueIn(environment, "HOME");
    if (home.isEmpty())
        home = QFile::encodeName(QDir::homePath());
    return QFile::decodeName(home) + QStringLiteral("/.wine");
}

std::shared_ptr<ForeignListView> makeWineListView(WineListViewOptions options)
{
    // A helper path or a test command is needed, as locate uses one or the other to start the
    // process.
    if (options.helper.isEmpty() && options.command.isEmpty())
        return nullptr;
    return std::make_shared<WineListView>(std::move(options));
}

QString locateListViewReader(const QString &appDir)
{
    const QString name = QStringLiteral("vq-listview-reader.exe");
    if (!appDir.isEmpty()) {
        // Beside the executable first, then ../libexec/vq/ relative to it; cleanPath folds the
        // ".." into a plain path.
        const QDir dir(appDir);
        for (const QString &candidate :
            {dir.filePath(name), dir.filePath(QStringLiteral("../libexec/vq/") + name)})
            if (QFileInfo(candidate).isFile())
                return QDir::cleanPath(candidate);
    }
#ifdef VQ_LISTVIEW_READER_BUILD_PATH
    // Only in builds that define this path, and only when a file is there.
    if (const QString built = QString::fromUtf8(VQ_LISTVIEW_READER_BUILD_PATH); QFileInfo(built).isFile())
        return built;
#endif
    return {};
}

} // namespace vq
