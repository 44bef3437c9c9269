/*
 * Runs the link-card loops on worker threads and reports back to the GUI thread. start builds a
 * Run holding copies of the exchanges, format, mode and path, stamps it with a new generation, and
 * starts runMain on a BridgeHost worker. runMain reads and parses the file. Server mode then syncs
 * the whole list every cycle; local mode polls each link while a second worker uploads the
 * numbers. Every result passes through post, which drops it unless the source still exists, is
 * active and has the same generation, so stop only needs to bump the generation and request a
 * stop.
 */
#include "merchant/linkcard/LinkCardSource.h"

#include "session/ClientConfig.h"
#include "session/SessionState.h"
#include "merchant/bridge/BridgeHost.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/NumberSync.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QPointer>

namespace vq {

// Held by the GUI side and by each worker through shared_ptr, so it lives until the last of them
// lets go; its fields are set before any worker starts.
struct LinkCardSource::Run
{
    QPointer<LinkCardSource> source; // read on the GUI thread only
    quint64 generation = 0;
    std::stop_source stop;
    BridgeHost *host = nullptr; // outlives the run's threads: it joins them
    Exchanges exchanges;
    std::shared_ptr<Shared> shared;
    LinkFormat format = LinkFormat::None;
    Mode mode = Mode::Local;
    QString path;
};

namespace {

// Counts a thread of a run while it lives.
struct LiveThread
{
    // RAII counter: early returns from a run's thread still decrement the shared count.
    explicit LiveThread(std::atomic<int> &count)
        : m_count(count)
    {
        ++m_count;
    }
    ~LiveThread() { --m_count; }
    std::atomic<int> &m_count;
};

// Fills in only the exchanges left empty, so a test can replace any one of them; each default
// passes the run's stop token on to abort its request.
LinkCardSource::Exchanges withDefaults(LinkCardSource::Exchanges exchanges)
{
    if (!exchanges.fetchLink) {
        exchanges.fetchLink = [](const QString &link, std::stop_token stop) {
            HttpRequestArgs args;
            args.url = link;
            args.maxBodyBytes = kLinkReplyMaxBytes;
            args.stop = std::move(stop);
            return httpRequest(args);
        };
    }
    if (!exchanges.uploadNumbers) {
        exchanges.uploadNumbers = [](const QString &country, const QString &list, std::stop_token stop) {
            return vq::uploadNumbers(sessionApi(), country, list, std::move(stop));
        };
    }
    if (!exchanges.syncPhones) {
        exchanges.syncPhones = [](const QByteArray &body, std::stop_token stop) {
            HttpRequestArgs args;
            args.url = sessionApi().baseUrl() + QStringLiteral("/app/merchant/syncApiPhone");
            args.method = 1;
            args.byteBody = body;
            args.noRedirect = true;
            args.stop = std::move(stop);
            // The sync reply is discarded; the loop sends the list again on the next cycle
            // regardless.
            httpRequest(args);
        };
    }
    return exchanges;
}

} // namespace

LinkCardSource::LinkCardSource(BridgeHost &host, QObject *parent)
    : LinkCardSource(host, Exchanges{}, parent)
{ }

LinkCardSource::LinkCardSource(BridgeHost &host, Exchanges exchanges, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_exchanges(withDefaults(std::move(exchanges)))
{ }

LinkCardSource::~LinkCardSource()
{
    // Only requests a stop: workers keep their own reference to the Run, and its QPointer turns
    // null once this object is gone, so their later posts are dropped.
    if (m_run)
        m_run->stop.request_stop();
}

bool LinkCardSource::start(LinkFormat format, Mode mode)
{
    // One run at a time; the panel takes false as a refused start.
    if (m_active)
        return false;
    const SessionState session = SessionState::current();
    const LinkFileLocation location
        = linkFileLocation(desktopFolder(), session.userName, m_host.config().specialAccount);
    // A refused account name is logged, but the run still starts with an empty path, so runMain
    // reads no text and ends with the path message.
    if (!location.refusal.isEmpty())
        m_host.log().append(location.refusal);

    auto run = std::make_shared<Run>();
    run->source = this;
    run->generation = ++m_generation;
    run->host = &m_host;
    run->exchanges = m_exchanges;
    run->shared = m_shared;
    run->format = format;
    run->mode = mode;
    run->path = location.path;
    m_run = run;
    m_active = true;
    // The host's token is chained onto the run's own stop source, so stopping the host ends this
    // run, while stop() ends only this run.
    m_host.startWorker([run](std::stop_token hostStop) {
        // The console's stop (and the program's end) stops the run too.
        const std::stop_callback chained(hostStop, [run] { run->stop.request_stop(); });
        runMain(run, run->stop.get_token());
    });
    return true;
}

void LinkCardSource::stop()
{
    ++m_generation; // whatever the old run still reports is dropped
    m_active = false;
    if (m_run)
        m_run->stop.request_stop();
    // Dropping m_run leaves the Run alive in its workers until they return.
    m_run.reset();
}

void LinkCardSource::post(const std::shared_ptr<Run> &run, std::function<void(LinkCardSource &)> fn)
{
    // Skips posting once a stop is seen on the worker; the GUI-side generation and m_active check
    // catches results queued before the stop.
    if (run->stop.stop_requested())
        return;
    // Queued on the application object rather than on this, so the lambda still runs after the
    // source is destroyed and then finds a null QPointer.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run, fn = std::move(fn)] {
            LinkCardSource *source = run->source.data();
            if (source && source->m_active && source->m_generation == run->generation)
                fn(*source);
        },
        Qt::QueuedConnection);
}

void LinkCardSource::finish(quint64 generation, const QString &message)
{
    // Only the current, active run may end itself. stop() clears the state before ended is
    // emitted, so a slot can start a new run at once.
    if (generation != m_generation || !m_active)
        return;
    stop();
    emit ended(message);
}

void LinkCardSource::runMain(const std::shared_ptr<Run> &run, std::stop_token stop)
{
    const LiveThread live(run->shared->liveThreads);
    const QString text = readLinkFile(run->path);
    if (stop.stop_requested())
        return;
    const quint64 generation = run->generation;
    // Empty text covers a missing, unreadable, oversized or empty file alike; the run ends with a
    // message and never emits running.
    if (text.isEmpty()) {
        const QString message = run->mode == Mode::Server ? QStringLiteral("请检查路径是否正确")
                                                          : QStringLiteral("请检查路径是否正确11");
        post(run, [generation, message](LinkCardSource &source) { source.finish(generation, message); });
        return;
    }
    QList<LinkEntry> entries = parseLinkFile(text);
    // The table is reset before running is emitted, so slots on running already see the new rows.
    post(run, [entries](LinkCardSource &source) {
        source.m_table.reset(entries);
        emit source.running();
    });
    if (run->mode == Mode::Server)
        runServer(run, std::move(entries), stop);
    else
        runLocal(run, entries, stop);
}

void LinkCardSource::runServer(
    const std::shared_ptr<Run> &run, QList<LinkEntry> entries, std::stop_token stop)
{
    bool first = true;
    while (!stop.stop_requested()) {
        const SessionState session = SessionState::current();
        // The session is read on each pass, so a renewed token is used by the next sync.
        run->exchanges.syncPhones(syncApiPhonesBody(session.token, entries, merchantCountryCode()), stop);
        if (stop.stop_requested())
            return;
        // firstSyncDone fires once per run, after the first sync returns, whether or not the
        // server accepted it.
        if (first) {
            first = false;
            post(run, [](LinkCardSource &source) { emit source.firstSyncDone(); });
        }
        if (!Clock::instance().sleepFor(kCycleMs, stop))
            return;
        // Edits to the file reach the platform with the next pass.
        const QString text = readLinkFile(run->path);
        if (stop.stop_requested())
            return;
        // A file that vanishes or empties during the run ends it, after the table has shown the
        // earlier rows.
        if (text.isEmpty()) {
            const quint64 generation = run->generation;
            post(run, [generation](LinkCardSource &source) {
                source.finish(generation, QStringLiteral("请检查路径是否正确"));
            });
            return;
        }
        entries = parseLinkFile(text);
        post(run, [entries](LinkCardSource &source) { source.m_table.reset(entries); });
    }
}

void LinkCardSource::runLocal(
    const std::shared_ptr<Run> &run, const QList<LinkEntry> &entries, std::stop_token stop)
{
    // A number whose link cannot be read would be offered with SMS that never arrive.
    QList<LinkEntry> readable;
    for (const LinkEntry &entry : entries) {
        if (isFetchableLink(entry.link))
            readable.append(entry);
        else
            run->host->log().append(QStringLiteral("只支持http或https链接，跳过：") + entry.phone);
    }
    // Uploads run on a second worker sharing this Run, so one stop ends both while this thread
    // keeps polling the links.
    run->host->startWorker([run, readable](std::stop_token hostStop) {
        const std::stop_callback chained(hostStop, [run] { run->stop.request_stop(); });
        runNumberUpload(run, readable, run->stop.get_token());
    });

    Clock &clock = Clock::instance();
    while (!stop.stop_requested()) {
        const qint64 passStart = clock.nowMs();
        for (const LinkEntry &entry : readable) {
            if (stop.stop_requested())
                return;
            // Counted before the request, so failed fetches are counted too.
            ++run->shared->linkRequests;
            const HttpResult result = run->exchanges.fetchLink(entry.link, stop);
            if (stop.stop_requested())
                return;
            const LinkAnswer answer = readLinkAnswer(run->format, result);
            if (answer.kind == LinkAnswer::Nothing)
                continue;
            // applyAnswer looks the row up by both line and phone, and drops the answer when no
            // row matches.
            post(run, [line = entry.line, phone = entry.phone, answer](LinkCardSource &source) {
                source.applyAnswer(line, phone, answer);
            });
        }
        // One row, or links that all fail at once, must not turn into a request storm.
        const qint64 spent = clock.nowMs() - passStart;
        // E.g. a pass that took 300 ms sleeps for kMinPassMs − 300 ms; a pass longer than
        // kMinPassMs starts the next one at once.
        if (spent < kMinPassMs && !clock.sleepFor(kMinPassMs - spent, stop))
            return;
    }
}

void LinkCardSource::runNumberUpload(
    const std::shared_ptr<Run> &run, const QList<LinkEntry> &entries, std::stop_token stop)
{
    const LiveThread live(run->shared->liveThreads);
    while (!stop.stop_requested()) {
        QStringList phones;
        // E.g. with kUploadBatch + 5 rows, one request carries the first kUploadBatch phones and a
        // second carries the last 5.
        for (int j = 1; j <= entries.size(); ++j) {
            phones.append(entries.at(j - 1).phone);
            // Only the 1000th row sends a batch of its own; the rest go in one request.
            if (j == kUploadBatch) {
                run->exchanges.uploadNumbers(merchantCountryCode(), numberList(phones), stop);
                phones.clear();
                if (stop.stop_requested())
                    return;
            }
        }
        if (!phones.isEmpty())
            run->exchanges.uploadNumbers(merchantCountryCode(), numberList(phones), stop);
        // The whole list is uploaded again every cycle until the run stops.
        if (!Clock::instance().sleepFor(kCycleMs, stop))
            return;
    }
}

void LinkCardSource::applyAnswer(int line, const QString &phone, const LinkAnswer &answer)
{
    const int row = m_table.rowOf(line, phone);
    if (row < 0)
        return;
    // NoSms overwrites whatever the row showed, including a code received earlier.
    if (answer.kind == LinkAnswer::NoSms) {
        m_table.setInfo(row, QStringLiteral("暂时无短信"));
        return;
    }
    // An SMS equal to the row's current text counts as already forwarded, so the same reply polled
    // on each pass is forwarded once; a NoSms in between replaces that text, so the same SMS would
    // then be forwarded again.
    if (answer.kind != LinkAnswer::Sms || answer.content.isEmpty() || answer.content == m_table.info(row))
        return;
    m_table.setInfo(row, answer.content);
    m_host.forwardSms(phone, answer.content);
}

} // namespace vq
