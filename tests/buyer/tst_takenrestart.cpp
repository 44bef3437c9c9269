// Taken numbers outlive the console: kept per account and server as they change, brought
// back at the next login, polled again; numbers whose wait ran out meanwhile are released.
#include "BuyerFixture.h"
#include "buyer/NumberRequests.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "buyer/store/TakenNumberStore.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QPixmap>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace vq;
using namespace vq::test;

class TestTakenRestart final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;

    template <typename T> T *control(const char *name) { return findControl<T>(m_fx.console(), name); }

    bool chooseProject(const QString &name)
    {
        auto *combo = control<QComboBox>("收码_项目列表");
        control<QLineEdit>("项目列表搜索1")->setText(name);
        QTest::mouseClick(control<QPushButton>("项目列表搜索按钮4"), Qt::LeftButton);
        if (!QTest::qWaitFor(
                [&] { return control<QPushButton>("项目列表搜索按钮4")->isEnabled() && combo->count() > 0; }))
            return false;
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).contains(QStringLiteral("]") + name + QStringLiteral("-价格："))) {
                combo->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }

    bool take(int count)
    {
        control<QLineEdit>("编辑框_取号_获取数量")->setText(QString::number(count));
        auto *button = control<QPushButton>("获取号码");
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return button->isEnabled(); }, 10000);
    }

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

private slots:
    void init() { QVERIFY(m_fx.start()); }
    void cleanup() { m_fx.stop(); }

    void rowsComeBackAfterRestart()
    {
        QVERIFY(m_fx.openConsole());
        QVERIFY(chooseProject(QStringLiteral("QQ")));
        QVERIFY(take(4));
        QCOMPARE(model()->rowCount(), 4);
        QStringList phones;
        for (int row = 0; row < 4; ++row)
            phones.append(model()->cell(row, TakenNumberModel::Phone));
        const QString staleOrder = model()->cell(3, TakenNumberModel::OrderId);

        TakenNumberStore *store = m_fx.console()->receivePage()->store();
        QVERIFY(store);
        const QString path = store->path();
        store->flush();
        // The fourth number was taken 301 s ago as far as the store knows.
        StoredNumber stale;
        stale.orderId = staleOrder;
        stale.phone = phones[3];
        stale.project = QStringLiteral("QQ");
        stale.takenAtEpochMs = QDateTime::currentMSecsSinceEpoch() - 301000;
        store->put(stale);
        store->flush();
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                | QFileDevice::WriteUser),
            QFileDevice::Permissions());

        // Gone without a goodbye: nothing is written on the way out that was not written already.
        m_fx.sim().control().clearJournal();
        delete m_fx.console();
        QVERIFY(!m_fx.console());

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
        QTRY_COMPARE(m_fx.values("/api/user/shifang", QStringLiteral("iphone")), QStringList{phones[3]});
        QCOMPARE(m_fx.values("/api/user/shifang", QStringLiteral("id")), QStringList{orderIdText(staleOrder)});

        // Polling resumes, and a code for one of them shows in its row.
        QVERIFY(m_fx.sim().control().deliverSms(phones[1], QStringLiteral("【QQ】验证码 274951")).matched);
        QVERIFY(m_fx.advanceUntil(1000, [&] {
            return model()->cell(1, TakenNumberModel::Status) == TakenNumberModel::kCodeStatus;
        }));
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
        QVERIFY(m_fx.advanceUntil(5000, [&] {
            return model()->cell(0, TakenNumberModel::Status) == TakenNumberModel::kTimedOutStatus;
        }, 20000));
        QVERIFY(m_fx.values("/api/user/shifang", QStringLiteral("iphone")).contains(phones[0]));
    }

    // "清空" empties the store too: nothing comes back.
    void clearEmptiesStore()
    {
        QVERIFY(m_fx.openConsole());
        QVERIFY(chooseProject(QStringLiteral("QQ")));
        QVERIFY(take(2));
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
