#pragma once

#include "merchant/linkcard/LinkCardFile.h"
#include "merchant/linkcard/LinkTableModel.h"
#include "merchant/pipeline/MerchantRequests.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

namespace vq {

class BridgeHost;

// Numbers whose SMS are read from a web link each ("API上卡"). The merchant's link file is
// read on a worker; in local reading this client polls every link one after another and
// forwards new SMS through the pipeline's forwarder, uploading the numbers every 20 s; in
// server reading it sends numbers and links to the platform every 20 s instead.
//
// Made and used on the GUI thread. Its threads run on the host (joined when the console
// stops its workers) and end soon after stop(): every wait and request watches the run's
// stop token, and whatever a stopped run still reports is dropped.
class LinkCardSource final : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Local, Server };

    static constexpr qint64 kCycleMs = 20000; // number upload, server synchronisation
    static constexpr qint64 kMinPassMs = 1000; // a full pass over the links takes at least this
    static constexpr int kUploadBatch = 1000;

    // The exchanges, replaceable by tests. Defaults: httpRequest / the session's platform.
    struct Exchanges
    {
        std::function<HttpResult(const QString &link, std::stop_token)> fetchLink;
        std::function<NumberUploadResult(const QString &country, const QString &list, std::stop_token)>
            uploadNumbers;
        std::function<void(const QByteArray &body, std::stop_token)> syncPhones;
    };

    explicit LinkCardSource(BridgeHost &host, QObject *parent = nullptr);
    LinkCardSource(BridgeHost &host, Exchanges exchanges, QObject *parent = nullptr);
    ~LinkCardSource() override;

    LinkTableModel &table() { return m_table; }

    // Starts a run: its file is read on a worker, then running() or, when the file is
    // missing or empty, ended() with the message to show. False (nothing started) while a
    // run is under way.
    bool start(LinkFormat format, Mode mode);
    // Ends the run at once; nothing is waited for.
    void stop();
    bool isActive() const { return m_active; }

    // Threads of any run still alive (tests).
    int liveThreads() const { return m_shared->liveThreads.load(); }
    // Link requests made so far (tests).
    qint64 linkRequests() const { return m_shared->linkRequests.load(); }

    // One link answer for the row of this line and phone: the table's column and the SMS
    // upload. GUI thread; public for tests of the rule.
    void applyAnswer(int line, const QString &phone, const LinkAnswer &answer);

signals:
    void running();
    // The run ended on its own (or never got going); message is for the user, may be empty.
    void ended(const QString &message);
    // Server reading: the first synchronisation is sent.
    void firstSyncDone();

private:
    struct Shared
    {
        std::atomic<int> liveThreads{0};
        std::atomic<qint64> linkRequests{0};
    };
    struct Run;

    // Worker side: they touch nothing of the source but what the run holds.
    static void runMain(const std::shared_ptr<Run> &run, std::stop_token stop);
    static void runLocal(
        const std::shared_ptr<Run> &run, const QList<LinkEntry> &entries, std::stop_token stop);
    static void runServer(const std::shared_ptr<Run> &run, QList<LinkEntry> entries, std::stop_token stop);
    static void runNumberUpload(
        const std::shared_ptr<Run> &run, const QList<LinkEntry> &entries, std::stop_token stop);
    // Queues `fn` to the GUI thread; dropped when the source is gone or the run is over.
    static void post(const std::shared_ptr<Run> &run, std::function<void(LinkCardSource &)> fn);
    void finish(quint64 generation, const QString &message);

    BridgeHost &m_host;
    Exchanges m_exchanges;
    LinkTableModel m_table;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::shared_ptr<Run> m_run;
    quint64 m_generation = 0;
    bool m_active = false;
};

} // namespace vq
