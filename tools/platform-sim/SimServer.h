#pragma once

#include "SimControl.h"
#include "SimFaults.h"
#include "SimJournal.h"
#include "SimStore.h"

#include <QString>
#include <memory>

namespace vq::sim {

struct SimOptions
{
    QString dbPath = QStringLiteral(":memory:");
    quint16 port = 0; // 0: any free port
    bool control = false; // answer "/_sim/" control requests and faults over HTTP
    bool seedDemo = false;
    QString hostToken; // token of the hall supply listing; empty keeps the stored/default one
};

// The platform emulator: an HTTP server on 127.0.0.1 in its own threads, with its state in
// SQLite. Tests start it in-process on port 0 and talk to baseUrl().
class SimServer final
{
public:
    explicit SimServer(SimOptions options = {});
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    bool start(QString *error = nullptr);
    // Stops serving and joins the server threads; requests held by a "hang" fault end too.
    void stop();
    bool isRunning() const;

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:" + port

    SimJournal &journal() { return m_journal; }
    SimControl &control() { return m_control; }
    SimStore &store() { return m_store; }
    const SimOptions &options() const { return m_options; }

private:
    class Http;

    SimOptions m_options;
    SimStore m_store;
    SimJournal m_journal;
    SimFaults m_faults;
    SimControl m_control;
    std::unique_ptr<Http> m_http;
};

} // namespace vq::sim
