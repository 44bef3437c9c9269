// Taken numbers outlive the console: kept per account and server as they change, brought
// back at the next login, polled again; numbers whose wait ran out meanwhile are released.
#include "BuyerFixture.h"
#include "ReceiveSteps.h"
#include "session/LoginFlow.h"
#include "session/SessionState.h"
#include "buyer/NumberRequests.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "buyer/store/TakenNumberStore.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

using namespace vq;
using namespace vq::test;

class TestTakenRestart final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;

    enum class Reply { Closed, ErrorPage, Refused };

    template <typename T> T *control(const char *name) { return findControl<T>(m_fx.console(), name); }

    TakenNumberModel *model() { return m_fx.console()->takenNumbers(); }

    // A console opened for the same account and server; waits until the kept rows are back.
    bool reopen(int *restored, int *released)
    {
        // Not waiting inside openConsole: the rows come back right after the version check.
        UserConsole *console = m_fx.openConsole(false);
        if (!console)
            return false;
        QSignalSpy spy(console->receivePage(), &ReceivePage::storeRestored);
        if (!spy.wait(10000) || !console->receivePage()->store())
            return false;
        *restored = spy.first().at(0).toInt();
        *released = spy.first().at(1).toInt();
        return true;
    }

    // What the store holds now, read like the console reads it.
    static QList<StoredNumber> keptIn(TakenNumberStore *store)
    {
        QObject context;
        QList<StoredNumber> kept;
        bool loaded = false;
        store->load(&context, [&](const QList<StoredNumber> &numbers) {
            kept = numbers;
            loaded = true;
        });
        if (!QTest::qWaitFor([&] { return loaded; }, 5000))
            qFatal("the store did not answer");
        return kept;
    }

    QString storePath()
    {
        return TakenNumberStore::pathFor(
            QStringLiteral("demo"), QStringLiteral("127.0.0.1"), QString::number(m_fx.sim().port()));
    }

private slots:
    void init() { QVERIFY(m_fx.start()); }
    void cleanup() { m_fx.stop(); }

    void rowsComeBackAfterRestart()
    {
        QVERIFY(m_fx.openConsole());
        QVERIFY(chooseProject(m_fx.console(), QStringLiteral("QQ"), QStringLiteral("QQ")));
        // One number 200 s before the three others.
        QVERIFY(takeNumbers(m_fx.console(), 1));
        m_fx.clock().advance(200000);
        QVERIFY(takeNumbers(m_fx.console(), 3));
        QCOMPARE(model()->rowCount(), 4);
        QStringList phones;
        for (int row = 0; row < 4; ++row)
            phones.append(model()->cell(row, TakenNumberModel::Phone));
        const QString staleOrder = model()->cell(0, TakenNumberModel::OrderId);
        const QString stalePhone = phones.takeFirst();

        TakenNumberStore *store = m_fx.console()->receivePage()->store();
        QVERIFY(store);
        const QString path = store->path();
        store->flush();
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFile::permissions(path)
                & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                    | QFileDevice::WriteUser),
            QFileDevice::Permissions());

        // Gone without a goodbye: nothing is written on the way out that was not written already.
        m_fx.sim().control().clearJournal();
        delete m_fx.console();
        QVERIFY(!m_fx.console());
        // Closed for 101 s: the first number's 300 s are over, the others have 199 s left.
        m_fx.clock().advance(101000);

        int restored = 0;
        int released = 0;
        QVERIFY(reopen(&restored, &released));
        QCOMPARE(restored, 3);
        QCOMPARE(released, 1);
        QCOMPARE(model()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model()->cell(row, TakenNumberModel::Phone), phones[row]);
            QVERIFY(model()->isWaiting(row));
        }
        // A picture of the page for a visual check, when asked for.
        if (const QString shot = qEnvironmentVariable("VQ_SCREENSHOT"); !shot.isEmpty()) {
            m_fx.console()->hideAnnouncement();
            m_fx.console()->resize(1200, 560);
            QTest::qWait(50);
            QVERIFY(m_fx.console()->grab().save(shot));
        }
        // The stale one is released with the release request.
        QTRY_COMPARE(m_fx.values("/api/user/shifang", QStringLiteral("iphone")), QStringList{stalePhone});
        QCOMPARE(
            m_fx.values("/api/user/shifang", QStringLiteral("id")), QStringList{orderIdText(staleOrder)});

        // Polling resumes, and a code for one of them shows in its row.
        QVERIFY(m_fx.sim().control().deliverSms(phones[1], QStringLiteral("【QQ】验证码 274951")).matched);
        QVERIFY(m_fx.advanceUntil(1000,
            [&] { return model()->cell(1, TakenNumberModel::Status) == TakenNumberModel::kCodeStatus; }));
        QCOMPARE(model()->cell(1, TakenNumberModel::Code), QStringLiteral("274951"));
        QVERIFY(m_fx.values("/api/user/quma", QStringLiteral("iphone")).contains(phones[0]));

        // Again: the answered row comes back as it was; the others still wait.
        m_fx.console()->receivePage()->store()->flush();
        delete m_fx.console();
        QVERIFY(reopen(&restored, &released));
        QCOMPARE(restored, 3);
        QCOMPARE(released, 0);
        QCOMPARE(model()->cell(1, TakenNumberModel::Code), QStringLiteral("274951"));
        QCOMPARE(model()->cell(1, TakenNumberModel::Status), TakenNumberModel::kCodeStatus);
        QVERIFY(!model()->isWaiting(1));
        QVERIFY(model()->isWaiting(0));

        // A restored row's wait continues on the process clock: past 300 s it is released.
        m_fx.sim().control().clearJournal();
        QVERIFY(m_fx.advanceUntil(
            5000,
            [&] { return model()->cell(0, TakenNumberModel::Status) == TakenNumberModel::kTimedOutStatus; },
            20000));
        QVERIFY(m_fx.values("/api/user/shifang", QStringLiteral("iphone")).contains(phones[0]));
    }

    // The console as a process of its own, killed with SIGKILL: no destructor, no goodbye.
    // What it had taken comes back at the next login of the same account on the same server.
    void killedConsoleComesBack()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Its data folder is this test's, so both open the same store.
        env.insert(QStringLiteral("XDG_DATA_HOME"),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // One number, 200 s on its clock, three more.
        child.start(QStringLiteral(VQ_BUYER_CHILD),
            {QStringLiteral("--server"), m_fx.sim().baseUrl(), QStringLiteral("--user"),
                QStringLiteral("demo"), QStringLiteral("--password"), QStringLiteral("demo123"),
                QStringLiteral("--app-name"), QCoreApplication::applicationName(),
                QStringLiteral("--org-name"), QCoreApplication::organizationName(),
                QStringLiteral("take:QQ:1"), QStringLiteral("advance:200000"), QStringLiteral("take:QQ:3")});
        QVERIFY(child.waitForStarted());
        QStringList orders;
        QStringList phones;
        qint64 readyEpochMs = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (child.canReadLine()) {
                    const QStringList words
                        = QString::fromUtf8(child.readLine()).trimmed().split(QLatin1Char(' '));
                    if (words.value(0) == QLatin1String("row")) {
                        orders.append(words.value(1));
                        phones.append(words.value(2));
                    } else if (words.value(0) == QLatin1String("ready")) {
                        readyEpochMs = words.value(1).toLongLong();
                    }
                }
                return readyEpochMs > 0 || child.state() == QProcess::NotRunning;
            },
            30000));
        QVERIFY(readyEpochMs > 0);
        QCOMPARE(phones.size(), 4);

        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Everything was in the file when it said "ready".
        {
            TakenNumberStore store(storePath());
            const QList<StoredNumber> kept = keptIn(&store);
            QCOMPARE(kept.size(), 4);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(kept[i].phone, phones[i]);
        }
        QCOMPARE(QFile::permissions(storePath())
                & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                    | QFileDevice::WriteOther),
            QFileDevice::Permissions());

        // Started again 101 s later on the same clock: the first number's 300 s are over.
        m_fx.clock().setEpochMs(readyEpochMs);
        m_fx.clock().advance(101000);
        m_fx.sim().control().clearJournal();
        const LoginOutcome login
            = LoginFlow::login(m_fx.sim().baseUrl(), QStringLiteral("demo"), QStringLiteral("demo123"));
        QCOMPARE(login.kind, LoginOutcome::Kind::Buyer);
        SessionState::setCurrent(login.session);
        int restored = 0;
        int released = 0;
        QVERIFY(reopen(&restored, &released));
        QCOMPARE(restored, 3);
        QCOMPARE(released, 1);
        QCOMPARE(model()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model()->cell(row, TakenNumberModel::Phone), phones[row + 1]);
            QCOMPARE(model()->cell(row, TakenNumberModel::OrderId), orders[row + 1]);
            QVERIFY(model()->isWaiting(row));
        }
        // The old one is given back with the release request.
        QTRY_COMPARE(m_fx.values("/api/user/shifang", QStringLiteral("iphone")), QStringList{phones[0]});
        QCOMPARE(m_fx.values("/api/user/shifang", QStringLiteral("id")), QStringList{orderIdText(orders[0])});

        // All three are polled again, and a code for one of them shows in its row.
        QVERIFY(m_fx.advanceUntil(1000, [&] {
            const QStringList polled = m_fx.values("/api/user/quma", QStringLiteral("iphone"));
            return polled.contains(phones[1]) && polled.contains(phones[2]) && polled.contains(phones[3]);
        }));
        QVERIFY(m_fx.sim().control().deliverSms(phones[2], QStringLiteral("【QQ】验证码 583016")).matched);
        QVERIFY(m_fx.advanceUntil(1000,
            [&] { return model()->cell(1, TakenNumberModel::Status) == TakenNumberModel::kCodeStatus; }));
        QCOMPARE(model()->cell(1, TakenNumberModel::Code), QStringLiteral("583016"));
        QVERIFY(model()->isWaiting(0));
        QVERIFY(model()->isWaiting(2));
        QCOMPARE(keptIn(m_fx.console()->receivePage()->store()).size(), 3);
    }

    // A release at login that got no answer leaves the number kept and is tried again; an
    // answer, a refusal included, settles it.
    void unansweredReleaseStaysKept_data()
    {
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("answered");
        QTest::newRow("connection closed") << int(Reply::Closed) << false;
        QTest::newRow("error page") << int(Reply::ErrorPage) << false;
        QTest::newRow("refused") << int(Reply::Refused) << true;
    }

    void unansweredReleaseStaysKept()
    {
        QFETCH(int, reply);
        QFETCH(bool, answered);
        QVERIFY(m_fx.openConsole());
        QVERIFY(chooseProject(m_fx.console(), QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_fx.console(), 1));
        const QString phone = model()->cell(0, TakenNumberModel::Phone);
        m_fx.console()->receivePage()->store()->flush();
        delete m_fx.console();
        // Closed past the number's 300 s.
        m_fx.clock().advance(301000);

        const QByteArray release = "/api/user/shifang";
        switch (Reply(reply)) {
        case Reply::Closed:
            m_fx.sim().control().setFault(release, {sim::FaultKind::Close, 0, 0});
            break;
        case Reply::ErrorPage:
            m_fx.sim().control().setFault(release, {sim::FaultKind::ServerError, 0, 0});
            break;
        case Reply::Refused:
            m_fx.sim().control().setNextReply(
                release, sim::SimReply::json(R"({"code":1,"msg":"订单不存在","data":[]})"), 100);
            break;
        }
        m_fx.sim().control().clearJournal();
        int restored = -1;
        int released = -1;
        QVERIFY(reopen(&restored, &released));
        QCOMPARE(restored, 0);
        QCOMPARE(released, 1);
        TakenNumberStore *store = m_fx.console()->receivePage()->store();
        if (answered) {
            QTRY_VERIFY(keptIn(store).isEmpty());
            QCOMPARE(m_fx.requests(release), 1);
            return;
        }
        // The second attempt shows the first reply was handled; the number is still kept.
        QVERIFY(m_fx.advanceUntil(1000, [&] { return m_fx.requests(release) >= 2; }));
        const QList<StoredNumber> kept = keptIn(store);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].phone, phone);
        QCOMPARE(model()->rowCount(), 0);

        // Once the platform answers, it is settled.
        m_fx.sim().control().clearFaults(release);
        QVERIFY(m_fx.advanceUntil(
            5000, [&] { return keptIn(store).isEmpty(); }, 10000));
        QCOMPARE(m_fx.values(release, QStringLiteral("iphone")).last(), phone);
    }

    // A number that times out while the console runs is released by the poller; when that
    // release gets no answer the number stays kept and the release is tried again.
    void timedOutReleaseUnansweredStaysKept()
    {
        QVERIFY(m_fx.openConsole());
        QVERIFY(chooseProject(m_fx.console(), QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_fx.console(), 1));
        const QString phone = model()->cell(0, TakenNumberModel::Phone);
        const QByteArray release = "/api/user/shifang";
        m_fx.sim().control().setFault(release, {sim::FaultKind::Close, 0, 0});
        m_fx.sim().control().clearJournal();
        TakenNumberStore *store = m_fx.console()->receivePage()->store();
        QVERIFY(m_fx.advanceUntil(
            5000, [&] { return model()->cell(0, TakenNumberModel::Status) == TakenNumberModel::kTimedOutStatus; },
            30000));
        // A second attempt shows the first failure was handled; the number is still kept.
        QVERIFY(m_fx.advanceUntil(1000, [&] { return m_fx.requests(release) >= 2; }));
        const QList<StoredNumber> kept = keptIn(store);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].phone, phone);

        m_fx.sim().control().clearFaults(release);
        QVERIFY(m_fx.advanceUntil(5000, [&] { return keptIn(store).isEmpty(); }, 10000));
        QCOMPARE(m_fx.values(release, QStringLiteral("iphone")).last(), phone);
    }

    // "清空" empties the store too: nothing comes back.
    void clearEmptiesStore()
    {
        QVERIFY(m_fx.openConsole());
        QVERIFY(chooseProject(m_fx.console(), QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_fx.console(), 2));
        m_fx.prompts().answerNext(true);
        m_fx.console()->receivePage()->clearList();
        QCOMPARE(model()->rowCount(), 0);
        m_fx.console()->receivePage()->store()->flush();
        delete m_fx.console();
        int restored = -1;
        int released = -1;
        QVERIFY(reopen(&restored, &released));
        QCOMPARE(restored, 0);
        QCOMPARE(released, 0);
        QCOMPARE(model()->rowCount(), 0);
    }
};

QTEST_MAIN(TestTakenRestart)
#include "tst_takenrestart.moc"
