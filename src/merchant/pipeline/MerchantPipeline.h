#pragma once

#include "session/ClientConfig.h"
#include "merchant/bridge/BridgeHost.h"
#include "merchant/pipeline/SmsForwarder.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vq {

class ForwardingLock;
class LogBox;
class PoolStats;
class PoolPairs;
class ProgramLocator;
class SettingsStore;
class SocketBridge;
class UploadTableModel;

// The merchant side's shared machinery, owned by the console: the log, the upload table,
// the SMS forwarder, the socket bridge on its own thread, and every bridge thread. Made and
// destroyed on the GUI thread; its destructor stops and joins everything it started.
class MerchantPipeline final : public QObject, public BridgeHost
{
    Q_OBJECT
public:
    struct Options
    {
        quint16 socketPort = 16908;
        SmsForwarder::Options forwarding;
        // Keep every SMS on disk until the platform answered it.
        bool durable = true;
        // Where; empty: the file of the session's account and server in the user's data folder.
        QString outboxPath;
    };

    MerchantPipeline(const ClientConfig &config, SettingsStore *settings,
        std::shared_ptr<ProgramLocator> locator, Options options, QObject *parent = nullptr);
    ~MerchantPipeline() override;

    UploadTableModel &uploadTable() { return *m_table; }
    SmsForwarder &forwarder() { return *m_forwarder; }
    SocketBridge &socketBridge() { return *m_socket; }
    // The pool's statistics, counted off the forwarder's path.
    PoolStats &stats() { return *m_stats; }

    // Asks every bridge thread to stop and joins them (number syncs included), so nothing
    // uploads numbers any more. Idempotent.
    void stopWorkers();

    // BridgeHost
    LogBox &log() override { return *m_log; }
    void prepareUploadTable(int count) override;
    void startNumberSync(std::shared_ptr<DeviceSource> source) override;
    void connectSocket(SocketMode mode) override;
    void forwardSms(const QString &phone, const QString &content) override;
    bool forwardBatch(
        const SmsBatch &batch, const QString &key, const SmsCursor &cursor, std::stop_token stop) override;
    std::optional<SmsCursor> keptSmsCursor(const QString &key, std::stop_token stop) override;
    bool forwardingAllowed(std::stop_token stop) override;
    void startWorker(std::function<void(std::stop_token)> work) override;
    QString readSetting(const QString &section, const QString &key) override;
    const ClientConfig &config() const override { return m_config; }
    ProgramLocator &programLocator() override { return *m_locator; }

private:
    // Forwarder's thread, before the outbox opens: takes this account's lock, or learns that
    // another copy holds it. Answers whether to go on.
    bool takeForwardingLock(const QString &outboxPath);
    SmsForwarder::OutboxOpener outboxOpener(const Options &options);
    QString outboxPath(const Options &options) const;

    ClientConfig m_config;
    SettingsStore *m_settings = nullptr;
    std::shared_ptr<ProgramLocator> m_locator;
    std::unique_ptr<LogBox> m_log;
    // Whether this copy forwards for its account; unset until the forwarder's thread knows.
    std::mutex m_lockMutex;
    std::condition_variable_any m_lockSettled;
    std::optional<bool> m_forwarding;
    std::unique_ptr<ForwardingLock> m_forwardingLock; // held while the pipeline lives
    std::unique_ptr<UploadTableModel> m_table;
    std::unique_ptr<PoolStats> m_stats; // outlives the forwarder, which feeds it
    std::unique_ptr<SmsForwarder> m_forwarder;
    std::unique_ptr<PoolPairs> m_poolPairs; // read by the socket bridge's thread
    QThread m_socketThread;
    SocketBridge *m_socket = nullptr; // lives on m_socketThread

    struct Worker
    {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex m_workersMutex;
    std::list<Worker> m_workers;
    std::stop_source m_stop;
    bool m_stopped = false;
};

} // namespace vq
