// What reading an SMS table costs through the Access wrapper, for the 30-record fixture and the
// 50,000-record one: a whole-table read, the first poll (the newest 20, which reads every page),
// a steady poll cycle that asks only for what is newer than the last id seen, one that reads
// again from below a recent unfinished record, and the SMS poller's own cycles.
//
//   bench_accessdb [LARGE_SMS_MDB] [SMALL_SMS_MDB]
//
// Defaults: ../shared/fixtures/access/large/SMS.mdb beside the repository, and the test fixture.
// Figures mean something only in a Release build.

#include "session/ClientConfig.h"
#include "merchant/access/AccessDb.h"
#include "merchant/access/AccessReaderProcess.h"
#include "merchant/bridge/BridgeHost.h"
#include "merchant/bridge/DatabaseBridge.h"
#include "merchant/pipeline/LogBox.h"
#include "platform/os/ProgramLocator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <vector>

using namespace vq;
using namespace std::chrono_literals;

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct Timing
{
    double medianMs = 0;
    double p90Ms = 0;
};

Timing measure(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    ms.reserve(std::size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)]};
}

void row(const QString &what, const Timing &t, const QString &note = QString())
{
    out() << QStringLiteral("  %1 %2 ms  (p90 %3 ms)  %4\n")
                 .arg(what, -44)
                 .arg(t.medianMs, 8, 'f', 2)
                 .arg(t.p90Ms, 7, 'f', 2)
                 .arg(note);
    out().flush();
}

class NoPrograms final : public ProgramLocator
{
public:
    QList<Process> processes() const override { return {}; }
    QString imagePath(qint64) const override { return {}; }
    std::optional<quintptr> mainWindow(const QString &) const override { return std::nullopt; }
};

// A host that only counts what the poller forwards.
class CountingHost final : public BridgeHost
{
public:
    int forwarded = 0;
    LogBox &log() override { return m_log; }
    void prepareUploadTable(int) override { }
    void startNumberSync(std::shared_ptr<DeviceSource>) override { }
    void connectSocket(SocketMode) override { }
    void forwardSms(const QString &, const QString &) override { ++forwarded; }
    void startWorker(std::function<void(std::stop_token)>) override { }
    QString readSetting(const QString &, const QString &) override { return {}; }
    const ClientConfig &config() const override { return m_config; }
    ProgramLocator &programLocator() override { return m_locator; }

private:
    LogBox m_log;
    ClientConfig m_config;
    NoPrograms m_locator;
};

int benchFile(const QString &path)
{
    DbConnection connection;
    if (!connection.openAccess(path, QStringLiteral("qv5827"))) {
        out() << "cannot open " << path << ": " << connection.lastError() << '\n';
        return 1;
    }
    DbRecordset records;
    if (!records.open(QStringLiteral("L_SMS"), connection)) {
        out() << "cannot read " << path << ": " << records.lastError() << '\n';
        return 1;
    }
    const int total = records.recordCount();
    records.moveLast();
    const qint64 lastId = records.getValue(QStringLiteral("id")).toLongLong();
    out() << QFileInfo(path).fileName() << " (" << QFileInfo(path).size() / 1024 << " KiB, " << total
          << " records) — " << path << '\n';

    const int runs = total > 1000 ? 15 : 50;
    row(QStringLiteral("whole table (SELECT * FROM L_SMS)"), measure(runs, [&] {
        DbRecordset r;
        r.open(QStringLiteral("L_SMS"), connection);
    }));
    row(QStringLiteral("first poll: open, newest 20 (every page)"), measure(runs, [&] {
        DbConnection fresh; // no memory of an earlier read
        fresh.openAccess(path, QString());
        DbRecordset r;
        r.openNewerThan(QStringLiteral("L_SMS"), fresh, QStringLiteral("id"), -1, 20);
    }));

    // A steady cycle: the connection remembers where the last read ended.
    DbRecordset first;
    first.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), -1, 20);
    int newOnes = -1;
    const Timing steady = measure(runs * 4, [&] {
        DbRecordset r;
        r.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), lastId);
        newOnes = r.recordCount();
    });

    AccessReadRequest request;
    request.file = path;
    request.table = QStringLiteral("L_SMS");
    request.keyField = QStringLiteral("id");
    request.after = lastId;
    request.expectRows = quint32(total);
    const AccessReadResult probe = runAccessReader(request, DbConnection::readerProgram(), 10s);
    const quint32 pages = probe.table ? probe.table->pagesRead : 0;
    request.expectRows.reset();
    const AccessReadResult full = runAccessReader(request, DbConnection::readerProgram(), 10s);
    row(QStringLiteral("poll cycle: newer than the last id"), steady,
        QStringLiteral("%1 new, %2 of %3 data pages read")
            .arg(newOnes)
            .arg(pages)
            .arg(full.table ? full.table->pagesRead : 0));

    // A cycle after n records arrived: the request the connection sends then.
    for (int arrived : {20, 1000}) {
        if (arrived >= total)
            continue;
        request.after = lastId - arrived;
        request.expectRows = quint32(total - arrived);
        quint32 arrivedPages = 0;
        qsizetype found = 0;
        const Timing t = measure(runs * 2, [&] {
            const AccessReadResult r = runAccessReader(request, DbConnection::readerProgram(), 10s);
            arrivedPages = r.table ? r.table->pagesRead : 0;
            found = r.table ? r.table->rows.size() : 0;
        });
        row(QStringLiteral("poll cycle: %1 arrived since the last").arg(arrived), t,
            QStringLiteral("%1 new, %2 data pages read").arg(found).arg(arrivedPages));
    }

    // A record 20 behind the newest is still unfinished: every cycle reads from below it.
    if (total > 21) {
        const qint64 below = lastId - 21;
        DbRecordset seed;
        seed.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), below);
        int found = 0;
        const Timing t = measure(runs * 2, [&] {
            DbRecordset r;
            r.openNewerThan(QStringLiteral("L_SMS"), connection, QStringLiteral("id"), below);
            found = r.recordCount();
        });
        row(QStringLiteral("poll cycle: from below an unfinished record"), t,
            QStringLiteral("%1 read again").arg(found));
    }

    // The SMS poller itself: its first cycle notes the table, later ones find nothing new.
    {
        CountingHost host;
        auto sms = std::make_shared<DbConnection>();
        sms->openAccess(path, QString());
        SmsPoller poller(sms, host, ModemProgram::XinKuKa);
        row(QStringLiteral("SMS poller: first cycle"), measure(1, [&] { poller.cycle(); }));
        row(QStringLiteral("SMS poller: a cycle without news"), measure(runs * 2, [&] { poller.cycle(); }),
            QStringLiteral("%1 forwarded").arg(host.forwarded));
    }
    out() << '\n';
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString large
        = args.size() > 1 ? args[1] : QStringLiteral(VQ_REPO_DIR "/../shared/fixtures/access/large/SMS.mdb");
    const QString small = args.size() > 2
        ? args[2]
        : QStringLiteral(VQ_REPO_DIR "/tests/fixtures/access/modem-db/Data/SMS.mdb");

    out() << "reader: " << DbConnection::readerProgram() << "\n\n";
    // What part of every read is only starting and ending a process.
    AccessReadRequest nothing;
    nothing.file = QStringLiteral("/dev/null");
    nothing.probe = true;
    row(QStringLiteral("start and end of a process (/bin/true)"),
        measure(100, [&] { runAccessReader(nothing, QStringLiteral("/bin/true"), 10s); }));
    out() << '\n';

    int failures = benchFile(small);
    if (QFileInfo::exists(large))
        failures += benchFile(large);
    else
        out() << "skipped: " << large << " is missing\n";
    return failures == 0 ? 0 : 1;
}
