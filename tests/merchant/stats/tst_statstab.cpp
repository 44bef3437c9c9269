// The merchant console's "统计" tab against the platform emulator and the modem simulator:
// SMS of three cards land in their rows and in the chart's current minute, with their
// outcomes; a card silent past the threshold is flagged and clears with its next SMS; the
// CSV export reads back; a restarted console shows the same counts. And a day of history,
// drawn for a look (VQ_STATS_SCREENSHOT=file.png writes it).
#include "ConsoleTestWorld.h"
#include "SimMessage.h"
#include "merchant/bridge/BridgeState.h"
#include "merchant/console/MerchantConsole.h"
#include "merchant/console/stats/CardStatsModel.h"
#include "merchant/console/stats/StatsTab.h"
#include "merchant/outbox/SmsOutbox.h"
#include "merchant/pipeline/LogBox.h"
#include "merchant/pipeline/MerchantPipeline.h"
#include "merchant/pipeline/SmsForwarder.h"
#include "merchant/pipeline/UploadTableModel.h"
#include "merchant/stats/PoolStats.h"
#include "merchant/stats/StatsStore.h"
#include "platform/Clock.h"
#include "platform/SettingsFile.h"
#include "session/ServerAddress.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"

#include <QAction>
#include <QLabel>
#include <QSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

using namespace vq;
using namespace vq::test;

namespace {

constexpr qint64 kHourMs = 3600 * 1000;

QString cell(StatsTab *tab, const QString &phone, int column)
{
    const int row = tab->model().rowOf(phone);
    if (row < 0)
        return QStringLiteral("<no row>");
    return tab->model().index(row, column).data().toString();
}

// A CSV file as Python's csv module reads it (the reader spreadsheets are checked against).
QList<QStringList> readCsvWithPython(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import csv, json, sys\n"
                           "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')))\n"
                           "sys.stdout.write(json.dumps(rows))"),
            path});
    QList<QStringList> rows;
    if (!python.waitForFinished(10000) || python.exitCode() != 0)
        return rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue &field : row.toArray())
            fields.append(field.toString());
        rows.append(fields);
    }
    return rows;
}

} // namespace

class TestStatsTab final : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlatformWorld> m_world;
    std::unique_ptr<ManualClock> m_clock;
    QTemporaryDir m_folder;
    std::unique_ptr<ModemSimProcess> m_modem;
    QPointer<MerchantConsole> m_console;

    QString outboxPath() const
    {
        return SmsOutbox::pathFor(SessionState::current().userName, ServerAddress::baseUrl());
    }

    MerchantConsole *openConsole()
    {
        MerchantConsoleOptions options;
        options.socketPort = m_modem->port();
        options.locator = std::make_shared<OwnProcessesLocator>(QList<qint64>{m_modem->pid()});
        m_console = m_world->openConsole(std::move(options), *m_clock);
        // 新酷卡 with the socket intake: the numbers from its device table, SMS over the link.
        [&] {
            QTRY_VERIFY((m_clock->advance(100), logCount(m_console, QStringLiteral("SOCKET检测方式")) == 1));
            QTRY_VERIFY(m_modem->count(QStringLiteral("client connected (1)")) >= 1);
            QTRY_VERIFY(m_console->pipeline().uploadTable().numberCount() == 7);
        }();
        return m_console;
    }

    // Pushes an SMS from the modem program and waits until the platform answered it.
    void push(const QString &port, const QString &phone, const QString &text)
    {
        SmsForwarder &forwarder = m_console->pipeline().forwarder();
        const qint64 before = forwarder.finished();
        m_modem->command(QStringLiteral("sms %1 %2 %3").arg(port, phone, text));
        // The link takes a message as whole once it has been quiet a moment on the test's clock.
        QTRY_VERIFY((m_clock->advance(20), forwarder.finished() == before + 1));
    }

    StatsTab *showTab()
    {
        auto *pages = m_console->findChild<QTabWidget *>(QStringLiteral("选择夹1"));
        pages->setCurrentIndex(MerchantConsole::Statistics);
        return m_console->statsTab();
    }

    // A redraw that has seen everything counted so far.
    bool redraw(StatsTab *tab)
    {
        PoolStats &stats = m_console->pipeline().stats();
        if (!stats.flushAndWait(5000))
            return false;
        const qint64 counted = stats.countedEvents();
        QSignalSpy redrawn(tab, &StatsTab::redrawn);
        tab->refreshNow();
        // A snapshot asked for earlier may arrive first: wait for one that saw everything.
        while (!tab->lastSnapshot() || tab->lastSnapshot()->counted < counted) {
            if (!redrawn.wait(5000))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        QVERIFY(startConsoleCase(m_world, m_clock));
        // Mid-morning: "today" and the current hour are not cut by midnight.
        m_clock->setEpochMs(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 30)).toMSecsSinceEpoch());
        m_world->context().settings->write(
            settings::loginConfigSection, settings::smsUploadModeKey, QStringLiteral("0"));
        QCOMPARE(QProcess::execute(QStringLiteral(VQ_MODEM_SIM_EXE), {QStringLiteral("--layout"), m_folder.path()}),
            0);
        m_modem = std::make_unique<ModemSimProcess>();
        QVERIFY(m_modem->start(m_folder.path(), QStringLiteral("新酷卡.exe")));
    }
    void cleanup()
    {
        QVERIFY(m_world->closeConsole(m_console));
        m_modem.reset();
        for (const QString &path : {outboxPath(), StatsStore::pathBeside(outboxPath())})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(path + QLatin1String(suffix));
        QVERIFY(endConsoleCase(m_world, m_clock, m_console));
    }

    void cardsOutcomesQuietExportAndRestart()
    {
        const QString taken = QStringLiteral("13800000001");
        const QString unmatched = QStringLiteral("13800000003");
        const QString refused = QStringLiteral("13800000007");
        openConsole();
        QTRY_VERIFY(!m_world->bodies("/api/sh/API_Merchant_number").isEmpty());
        QCOMPARE(m_world->takeNumberAsBuyer(taken), taken);

        push(QStringLiteral("1"), taken, QStringLiteral("【VQ】验证码 5678"));
        push(QStringLiteral("3"), unmatched, QStringLiteral("hello 1"));
        push(QStringLiteral("3"), unmatched, QStringLiteral("hello 2"));
        m_world->platform().control().setNextReply("/api/sh/API_SMS_upload",
            sim::SimReply::json(QStringLiteral(R"({"code":3,"msg":"号码不属于该商户"})").toUtf8()));
        push(QStringLiteral("7"), refused, QStringLiteral("nope"));

        StatsTab *tab = showTab();
        QVERIFY(redraw(tab));
        struct Expected
        {
            QString phone;
            int today, takenCount, unmatchedCount, refusedCount;
        };
        const QList<Expected> expected{{taken, 1, 1, 0, 0}, {unmatched, 2, 0, 2, 0}, {refused, 1, 0, 0, 1}};
        for (const Expected &e : expected) {
            QCOMPARE(cell(tab, e.phone, CardStatsModel::Today), QString::number(e.today));
            QCOMPARE(cell(tab, e.phone, CardStatsModel::LastHour), QString::number(e.today));
            QCOMPARE(cell(tab, e.phone, CardStatsModel::Taken), QString::number(e.takenCount));
            QCOMPARE(cell(tab, e.phone, CardStatsModel::Unmatched), QString::number(e.unmatchedCount));
            QCOMPARE(cell(tab, e.phone, CardStatsModel::Refused), QString::number(e.refusedCount));
            QCOMPARE(cell(tab, e.phone, CardStatsModel::Waiting), QStringLiteral("0"));
            QVERIFY(cell(tab, e.phone, CardStatsModel::LastSms).startsWith(QStringLiteral("2026-03-02 10:0")));
        }
        QCOMPARE(tab->model().rowCount(), 7); // every phone of the upload table, no other
        QCOMPARE(tab->minutePoints().size(), 60);
        QCOMPARE(tab->minutePoints().last().y(), 4.0);
        QCOMPARE(tab->hourPoints().last().y(), 4.0);
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("统计_今日短信"))->text(), QStringLiteral("4"));
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("统计_在线号码"))->text(), QStringLiteral("7"));
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("统计_短信猫连接"))->text(), QStringLiteral("已连接"));
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("统计_待转发"))->text(), QStringLiteral("0"));
        QCOMPARE(cell(tab, taken, CardStatsModel::State), QStringLiteral("在线"));

        // An hour and a bit later with a threshold of one hour: the pool got an SMS, the
        // other cards did not. The card's next SMS clears its flag.
        tab->findChild<QSpinBox *>(QStringLiteral("统计_静默阈值"))->setValue(1);
        m_clock->advance(kHourMs + 60 * 1000);
        push(QStringLiteral("3"), unmatched, QStringLiteral("hello 3"));
        QVERIFY(redraw(tab));
        QCOMPARE(cell(tab, taken, CardStatsModel::State), CardStatsModel::quietText());
        QCOMPARE(cell(tab, unmatched, CardStatsModel::State), QStringLiteral("在线"));
        QCOMPARE(cell(tab, taken, CardStatsModel::LastHour), QStringLiteral("0"));
        QCOMPARE(cell(tab, taken, CardStatsModel::Today), QStringLiteral("1"));
        push(QStringLiteral("1"), taken, QStringLiteral("back again"));
        QVERIFY(redraw(tab));
        QCOMPARE(cell(tab, taken, CardStatsModel::State), QStringLiteral("在线"));
        QCOMPARE(cell(tab, taken, CardStatsModel::Today), QStringLiteral("2"));

        // The table as CSV, read back by another reader: header and rows as shown.
        const QString csvPath = m_folder.filePath(QStringLiteral("统计.csv"));
        tab->setSavePathChooser([&](QWidget *) { return csvPath; });
        QSignalSpy exported(tab, &StatsTab::exported);
        tab->findChild<QAction *>(QStringLiteral("导出CSV"))->trigger();
        QVERIFY(exported.wait(5000));
        QCOMPARE(exported.first().at(1).toString(), QString());
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(csv.readAll().startsWith("\xEF\xBB\xBF"));
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("python3 is not installed: the export's read-back needs its csv module");
        const QList<QStringList> rows = readCsvWithPython(csvPath);
        QCOMPARE(rows, tab->shownTexts());
        QCOMPARE(rows.first().at(CardStatsModel::Unmatched), QStringLiteral("匹配失败"));
        QCOMPARE(rows.size(), 8);

        // A new console on the same account and server: the same counts.
        QVERIFY(m_world->closeConsole(m_console));
        BridgeState::resetForTesting();
        openConsole();
        tab = showTab();
        QVERIFY(redraw(tab));
        QCOMPARE(cell(tab, taken, CardStatsModel::Today), QStringLiteral("2"));
        QCOMPARE(cell(tab, taken, CardStatsModel::Taken), QStringLiteral("1"));
        QCOMPARE(cell(tab, taken, CardStatsModel::Unmatched), QStringLiteral("1")); // its order was done
        QCOMPARE(cell(tab, unmatched, CardStatsModel::Unmatched), QStringLiteral("3"));
        QCOMPARE(cell(tab, refused, CardStatsModel::Refused), QStringLiteral("1"));
        QCOMPARE(tab->findChild<QSpinBox *>(QStringLiteral("统计_静默阈值"))->value(), 1);
    }

    // A day of SMS through the simulator and the emulator, hour by hour on the test's clock:
    // the hourly chart holds every one of them.
    void dayOfHistory()
    {
        m_clock->setEpochMs(m_clock->epochMs() - 24 * kHourMs);
        openConsole();
        QTRY_VERIFY(!m_world->bodies("/api/sh/API_Merchant_number").isEmpty());
        const QStringList phones{QStringLiteral("13800000001"), QStringLiteral("13800000003"),
            QStringLiteral("13800000007"), QStringLiteral("13800000009"), QStringLiteral("13800000012")};
        SmsForwarder &forwarder = m_console->pipeline().forwarder();
        int total = 0;
        for (int hour = 0; hour < 24; ++hour) {
            // Busy in the day, quiet at night; one card stops in the afternoon.
            const int count = 4 + (hour >= 8 && hour <= 20 ? 14 : 2) + (hour * 7) % 5;
            QStringList active = phones;
            if (hour >= 15)
                active.removeAll(QStringLiteral("13800000009"));
            if (hour % 6 == 0)
                m_world->takeNumberAsBuyer(QStringLiteral("13800000001")); // some are taken
            const qint64 before = forwarder.finished();
            m_modem->command(QStringLiteral("burst %1 %2 h%3").arg(count).arg(active.join(QLatin1Char(','))).arg(hour));
            total += count;
            QTRY_VERIFY((m_clock->advance(20), forwarder.finished() == before + count));
            QVERIFY(m_console->pipeline().stats().flushAndWait(5000));
            m_clock->advance(kHourMs);
        }
        StatsTab *tab = showTab();
        m_console->resize(891, 600);
        QVERIFY(redraw(tab));
        double charted = 0;
        for (const QPointF &point : tab->hourPoints())
            charted += point.y();
        QCOMPARE(int(charted), total);
        QCOMPARE(cell(tab, QStringLiteral("13800000009"), CardStatsModel::State), CardStatsModel::quietText());
        if (const QByteArray out = qgetenv("VQ_STATS_SCREENSHOT"); !out.isEmpty())
            QVERIFY(m_console->grab().save(QString::fromLocal8Bit(out)));
    }
};

QTEST_MAIN(TestStatsTab)
#include "tst_statstab.moc"
