#pragma once

#include "SimMessage.h"

#include <QHash>
#include <QStringList>
#include <mutex>
#include <optional>

namespace vq::sim {

enum class FaultKind {
    Delay, // wait delayMs, then answer normally
    Hang, // accept the request and never answer (until the client gives up)
    Close, // close the connection without an answer
    Redirect, // HTTP 302 with an HTML body
    ServerError, // HTTP 500 with an HTML body
    NotJson, // HTTP 200 with a body that is not JSON
    CodeAsString, // the normal reply with "code" sent as a string ("0" instead of 0)
    Bom, // the normal reply preceded by a UTF-8 byte-order mark
};

struct SimFault
{
    FaultKind kind = FaultKind::Delay;
    int delayMs = 0;
    int times = 0; // how many requests it hits; 0 = until cleared
};

// Faults and canned replies per path. Safe to use from any thread.
class SimFaults final
{
public:
    static std::optional<FaultKind> kindFromName(const QString &name);
    static QString nameOf(FaultKind kind);
    static QStringList kindNames();

    void setFault(const QByteArray &path, const SimFault &fault);
    void clearFault(const QByteArray &path);
    void clearAll();
    // The fault for this request, counting it as used.
    std::optional<SimFault> takeFault(const QByteArray &path);

    // The next `times` requests to path get this reply instead of the platform's.
    void setNextReply(const QByteArray &path, const SimReply &reply, int times = 1);
    std::optional<SimReply> takeNextReply(const QByteArray &path);

    // The reply a fault of this kind sends in place of (or made from) the normal one.
    static SimReply replacement(FaultKind kind);
    static SimReply transform(FaultKind kind, SimReply reply);

private:
    struct Canned
    {
        SimReply reply;
        int times = 1;
    };
    mutable std::mutex m_mutex;
    QHash<QByteArray, SimFault> m_faults;
    QHash<QByteArray, Canned> m_replies;
};

} // namespace vq::sim
