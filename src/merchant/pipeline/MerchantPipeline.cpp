#include "merchant/pipeline/MerchantPipeline.h"

#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "merchant/bridge/SocketBridge.h"
#include "merchant/outbox/ForwardingLock.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/NumberSync.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "merchant/stats/PoolStats.h"
#include "platform/Background.h"
#include "platform/SettingsFile.h"
#include "platform/os/ProgramLocator.h"

namespace vq {

SmsForwarder::OutboxOpener MerchantPipeline::outboxOpener(const Options &options)
{
    if (!options.durable) {
        m_forwarding = true;
        return {};
    }
    const QString path = outboxPath(options);
    // Runs on the forwarder's thread: the file is never opened on the GUI thread.
    return [this, path]() -> std::shared_ptr<SmsOutbox> {
        if (!takeForwardingLock(path))
            return nullptr; // the other copy's outbox: not to be touched
        auto outbox = std::make_shared<SmsOutbox>(path);
        if (!outbox->isOpen()) {
            m_log->append(QStringLiteral("发件箱无法打开,短信不会保存到磁盘:") + outbox->errorText());
            return nullptr;
        }
        if (const qint64 left = outbox->count(); left > 0)
            m_log->append(QStringLiteral("发件箱中有%1条短信未转发,先转发它们").arg(left));
        return outbox;
    };
}

QString MerchantPipeline::outboxPath(const Options &options) const
{
    return options.outboxPath.isEmpty()
        ? SmsOutbox::pathFor(SessionState::current().userName, ServerAddress::baseUrl())
        : options.outboxPath;
}

bool MerchantPipeline::takeForwardingLock(const QString &outboxPath)
{
    auto lock = std::make_unique<ForwardingLock>(ForwardingLock::pathFor(outboxPath));
    const bool allowed = lock->state() != ForwardingLock::State::HeldElsewhere;
    if (lock->state() == ForwardingLock::State::Unavailable)
        m_log->append(
            QStringLiteral("无法确认本机是否已有另一个客户端在为此账号转发短信:") + lock->errorText());
    {
        std::lock_guard guard(m_lockMutex);
        m_forwarding = allowed;
        if (allowed)
            m_forwardingLock = std::move(lock);
    }
    m_lockSettled.notify_all();
    return allowed;
}

bool MerchantPipeline::forwardingAllowed(std::stop_token stop)
{
    std::unique_lock guard(m_lockMutex);
    if (!m_lockSettled.wait(guard, stop, [this] { return m_forwarding.has_value(); }))
        return false;
    return *m_forwarding;
}

MerchantPipeline::MerchantPipeline(const ClientConfig &config, SettingsStore *settings,
    std::shared_ptr<ProgramLocator> locator, Options options, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_settings(settings)
    , m_locator(locator ? std::move(locator)
                        : std::shared_ptr<ProgramLocator>(ProgramLocator::createForThisSystem()))
    , m_log(std::make_unique<LogBox>())
    , m_table(std::make_unique<UploadTableModel>())
{
    // The counts live beside the outbox, written only by the copy that forwards for the account.
    PoolStats::Options statsOptions;
    if (options.durable)
        statsOptions.path = StatsStore::pathBeside(outboxPath(options));
    statsOptions.allowed = [this](std::stop_token stop) { return forwardingAllowed(std::move(stop)); };
    m_stats = std::make_unique<PoolStats>(std::move(statsOptions));
    options.forwarding.tally = m_stats->tally();
    m_forwarder = std::make_unique<SmsForwarder>(
        *m_log, SmsForwarder::Upload{}, options.forwarding, outboxOpener(options));
    m_socketThread.setObjectName(QStringLiteral("modem socket"));
    m_socket = new SocketBridge(
        *m_log,
        [forwarder = m_forwarder.get()](
            const QString &phone, const QString &content) { forwarder->forwardAndStore(phone, content); },
        options.socketPort);
    // A header inside an SMS text begins a message of its own only for a slot of this pool.
    m_poolPairs = std::make_unique<PoolPairs>(*m_table);
    m_socket->setKnownPairs([pairs = m_poolPairs.get()](const QString &port, const QString &phone) {
        return pairs->contains(port, phone);
    });
    m_socket->moveToThread(&m_socketThread);
    m_socketThread.start();
}

MerchantPipeline::~MerchantPipeline()
{
    stopWorkers();
    // Sockets belong to their thread: close them there, then let the thread go.
    QMetaObject::invokeMethod(
        m_socket, [socket = m_socket] { socket->closeAll(); }, Qt::BlockingQueuedConnection);
    m_socketThread.quit();
    m_socketThread.wait();
    delete m_socket;
    // The socket thread was the forwarder's only caller besides the bridge threads.
    m_forwarder.reset();
    // Only now, with the outbox closed, may another copy take over.
    m_forwardingLock.reset();
}

void MerchantPipeline::stopWorkers()
{
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workersMutex);
        m_stopped = true;
        m_stop.request_stop();
        workers.swap(m_workers);
    }
    workers.clear(); // each jthread is asked to stop (it already was) and joined
}

void MerchantPipeline::prepareUploadTable(int count)
{
    UploadTableWriter(m_table.get()).prepare(count);
}

void MerchantPipeline::startNumberSync(std::shared_ptr<DeviceSource> source)
{
    startWorker([source, table = UploadTableWriter(m_table.get())](
                    std::stop_token stop) { NumberSync(*source, table).run(stop); });
}

void MerchantPipeline::connectSocket(SocketMode mode)
{
    m_socket->connectClient(mode);
}

void MerchantPipeline::forwardSms(const QString &phone, const QString &content)
{
    m_forwarder->forward(phone, content);
}

bool MerchantPipeline::forwardBatch(
    const SmsBatch &batch, const QString &key, const SmsCursor &cursor, std::stop_token stop)
{
    return m_forwarder->forwardBatch(batch, key, cursor, std::move(stop));
}

std::optional<SmsCursor> MerchantPipeline::keptSmsCursor(const QString &key, std::stop_token stop)
{
    return m_forwarder->keptCursor(key, std::move(stop));
}

void MerchantPipeline::startWorker(std::function<void(std::stop_token)> work)
{
    std::lock_guard lock(m_workersMutex);
    if (m_stopped)
        return;
    // Finished threads are joined here rather than piling up for the life of the console.
    std::erase_if(m_workers, [](const Worker &w) { return w.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(Worker{
        done, std::jthread([work = std::move(work), stop = m_stop.get_token(), done](std::stop_token own) {
            // Stop when the thread is asked to, when the pipeline stops, or when the program ends.
            std::stop_source combined;
            std::stop_callback a(own, [&] { combined.request_stop(); });
            std::stop_callback b(stop, [&] { combined.request_stop(); });
            std::stop_callback c(Shutdown::token(), [&] { combined.request_stop(); });
            work(combined.get_token());
            done->store(true);
        })});
}

QString MerchantPipeline::readSetting(const QString &section, const QString &key)
{
    if (!m_settings)
        return {};
    // Earlier writes (the login window's, the config centre's) land first.
    m_settings->flush();
    return SettingsFile(m_settings->path()).read(section, key);
}

} // namespace vq
