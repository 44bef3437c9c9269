// Page "收码" of the buyer console, driven offscreen by control names against the emulator:
// taking numbers, code polling, releasing, the list's menu and copy actions, project search.
#include "BuyerFixture.h"
#include "ReceiveSteps.h"
#include "account/Balance.h"
#include "account/BalanceRefresh.h"
#include "session/SessionState.h"
#include "session/SettingsStore.h"
#include "platform/SettingsFile.h"
#include "buyer/CodeArrivedSound.h"
#include "buyer/CodePollWorker.h"
#include "buyer/NumberActions.h"
#include "buyer/NumberRequests.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace vq;
using namespace vq::test;

namespace {
// Keeps what the page hands to the audio output.
class RecordingSink final : public SoundSink
{
public:
    // Records each clip instead of playing it, so the number of clips is the number of times the
    // page started the sound.
    void start(const PcmClip &clip) override { clips.append(clip); }
    // Cleared in init, because the sink belongs to the test object and carries over between slots.
    QList<PcmClip> clips;
};
} // namespace

// Each slot runs on a fresh fixture and console, with the sound sink and a model tester attached
// in init and let go in cleanup.
class TestReceivePage final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    // A member of the test object, handed to each console's receive page by pointer in init.
    RecordingSink m_sink;
    UserConsole *m_console = nullptr;
    // The console's list of taken numbers; tests read it through cell(row, column) and also drive
    // it directly with append, applyPoll and setFinalText.
    TakenNumberModel *m_model = nullptr;
    // Watches the model for the whole slot, so every change the page makes to it is checked for
    // consistency; reset in cleanup before the fixture stops.
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    template <typename T> T *control(const char *name)
    {
        return findControl<T>(m_console, name);
    }
    QPushButton *acquireButton() { return control<QPushButton>("获取号码"); }
    QTableView *list() { return control<QTableView>("取码_列表"); }
    QMenu *menu() { return control<QMenu>("取号右键"); }

    // Finds an item of the row menu by exact text; a missing item ends the whole run through
    // qFatal.
    QAction *menuAction(const QString &text)
    {
        for (QAction *action : menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        qFatal("no menu item");
        return nullptr;
    }

    // A real click on the phone cell rather than a selection call, so the page's click handling,
    // which copies to the clipboard, runs as well.
    void selectRow(int row)
    {
        const QRect rect = list()->visualRect(m_model->index(row, TakenNumberModel::Phone));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Sends a context-menu event to the viewport, the path a real right click takes, so the page's
    // own check for a selected row is exercised.
    void rightClick(const QPoint &pos)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, list()->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list()->viewport(), &event);
    }

    // The poll worker is parked with no waiting row: it sends nothing until a row is added,
    // however far the clock moves.
    bool pollerIdle()
    {
        return QTest::qWaitFor([this] {
            return m_model->waitingRows()->size() == 0 && m_model->waitingRows()->idleWaiters() == 1;
        });
    }

    // Puts a row straight into the model without any number request; takenAtMs comes from the
    // fixture clock so countdown and timeout follow that clock, and the returned serial is what
    // applyPoll and setFinalText take.
    quint64 addRow(const QString &phone, const QString &orderId)
    {
        TakenNumber n;
        n.phone = phone;
        n.orderId = orderId;
        n.takenAt = QDateTime::currentDateTime();
        n.takenAtMs = m_fx.clock().nowMs();
        return m_model->append(n);
    }

private slots:
    void init()
    {
        QVERIFY(m_fx.start());
        m_console = m_fx.openConsole();
        QVERIFY(m_console);
        QVERIFY(m_console->pollWorker());
        m_model = m_console->takenNumbers();
        m_sink.clips.clear();
        // The sink is swapped in and the tester attached before the console settles, so a code
        // arriving while settling never reaches real audio and changes made then are checked too.
        m_console->receivePage()->setSoundSink(&m_sink);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(m_fx.settleConsole());
    }

    void cleanup()
    {
        // The tester goes first, so it is not left watching the model while the fixture shuts
        // down.
        m_tester.reset();
        m_fx.stop();
        m_console = nullptr;
    }

    // Columns: the typed count, whether any number request goes out, and the information messages;
    // 101 is refused before sending, while 0, empty and non-numeric text send nothing and say
    // nothing.
    void count_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("100 accepted")
            << QStringLiteral("100") << true << QStringList{QStringLiteral("暂无可用号码")};
        QTest::newRow("101 refused") << QStringLiteral("101") << false
                                     << QStringList{QStringLiteral("一次最多只能取100个号码")};
        QTest::newRow("zero") << QStringLiteral("0") << false << QStringList{};
        QTest::newRow("empty") << QString() << false << QStringList{};
        QTest::newRow("not a number") << QStringLiteral("两个") << false << QStringList{};
    }
    void count()
    {
        QFETCH(QString, count);
        QFETCH(bool, requested);
        QFETCH(QStringList, messages);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, count));
        QCOMPARE(m_fx.requests("/api/user/quhao") > 0, requested);
        // 100 takes every free number (25 in the demo) and stops at the first refusal.
        QCOMPARE(m_model->rowCount(), requested ? 25 : 0);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), messages);
        // The take button is usable again after every count, whether sent or refused.
        QVERIFY(acquireButton()->isEnabled());
    }

    // Three digits are refused before sending; a four-digit prefix takes one number starting with
    // it; a whole number is sent but is not free, so the platform's refusal shows.
    void specifiedNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("too short") << QStringLiteral("138") << 0
                                   << QStringList{QStringLiteral("指定号段必须是前四位或者完整的手机号")};
        QTest::newRow("prefix") << QStringLiteral("1380") << 1 << QStringList{};
        QTest::newRow("whole number")
            << QStringLiteral("13305678001") << 1 << QStringList{QStringLiteral("暂无可用号码")};
    }
    void specifiedNumber()
    {
        QFETCH(QString, number);
        QFETCH(int, requests);
        QFETCH(QStringList, messages);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        control<QLineEdit>("收码_搜索")->setText(number);
        QVERIFY(takeNumbers(m_console, QStringLiteral("3")));
        // A specified number always means one number.
        QCOMPARE(control<QLineEdit>("编辑框_取号_获取数量")->text(), QStringLiteral("1"));
        QCOMPARE(m_fx.requests("/api/user/quhao"), requests);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), messages);
        // The specified text goes into "iphone" unchanged, prefix or whole number.
        if (requests == 1)
            QCOMPARE(m_fx.values("/api/user/quhao", QStringLiteral("iphone")), QStringList{number});
        if (messages.isEmpty()) {
            QCOMPARE(m_model->rowCount(), 1);
            QVERIFY(m_model->cell(0, TakenNumberModel::Phone).startsWith(number));
        }
    }

    // Columns: whether QQ is chosen first, whether replies are dropped, then rows, requests and
    // the one message expected; each row asks for 5.
    void runStopsAtRefusal_data()
    {
        QTest::addColumn<bool>("chooseQq");
        QTest::addColumn<bool>("dropReplies");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        // Two free numbers give 2 rows and 3 requests: two succeed, the third is refused and no
        // fourth follows.
        QTest::newRow("third refused") << true << false << 2 << 3 << QStringLiteral("暂无可用号码");
        // Without a chosen project the request still goes out and the platform's text is shown as
        // it came.
        QTest::newRow("platform text as is") << false << false << 0 << 1 << QStringLiteral("请先选择项目");
        // With replies dropped there is one request, the network message and no row.
        QTest::newRow("no reply") << true << true << 0 << 1 << QStringLiteral("大概是网络波动，请重试！");
    }
    void runStopsAtRefusal()
    {
        QFETCH(bool, chooseQq);
        QFETCH(bool, dropReplies);
        QFETCH(int, rows);
        QFETCH(int, requests);
        QFETCH(QString, message);
        // Two free numbers in all.
        QCOMPARE(m_fx.sim().control().putOnline(QStringLiteral("shop"),
                     {QStringLiteral("13800138001"), QStringLiteral("13800138002")}, true),
            2);
        m_fx.sim().control().putOnline(QStringLiteral("shop2"), {}, true);
        if (chooseQq)
            QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        if (dropReplies)
            m_fx.sim().control().setFault("/api/user/quhao", {sim::FaultKind::Close, 0, 0});
        QVERIFY(takeNumbers(m_console, QStringLiteral("5")));
        QCOMPARE(m_model->rowCount(), rows);
        QCOMPARE(m_fx.requests("/api/user/quhao"), requests);
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("information")), QStringList{message});
        // Each row of the run is numbered from 1, priced "0.80", marked "大厅号", has region and
        // order id filled in and is still waiting for its code.
        for (int row = 0; row < rows; ++row) {
            QCOMPARE(m_model->cell(row, TakenNumberModel::Seq), QString::number(row + 1));
            QCOMPARE(m_model->cell(row, TakenNumberModel::Price), QStringLiteral("0.80"));
            QCOMPARE(m_model->cell(row, TakenNumberModel::Channel), QStringLiteral("大厅号"));
            QVERIFY(!m_model->cell(row, TakenNumberModel::Region).isEmpty());
            QVERIFY(!m_model->cell(row, TakenNumberModel::OrderId).isEmpty());
            QVERIFY(m_model->isWaiting(row));
        }
        // Field names of the first request in the order sent: token first, sign last.
        if (requests > 0) {
            const FormFields form = m_fx.forms("/api/user/quhao").first();
            QStringList names;
            for (const auto &pair : form)
                names.append(pair.first);
            QCOMPARE(names,
                (QStringList{QStringLiteral("token"), QStringLiteral("region"), QStringLiteral("yys"),
                    QStringLiteral("xiangmu"), QStringLiteral("iphone"), QStringLiteral("kaxing"),
                    QStringLiteral("sign")}));
        }
    }

    void codeRoundTrip_data()
    {
        QTest::addColumn<bool>("soundOn");
        QTest::newRow("voice alert ticked") << true;
        QTest::newRow("voice alert unticked") << false;
    }
    // The emulator delivers an SMS for a taken number: the row gets code and text, is asked
    // about no more, the clip plays once when "来码语音提醒" is ticked, and the balance is
    // refreshed.
    void codeRoundTrip()
    {
        QFETCH(bool, soundOn);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        control<QCheckBox>("选择框_来码提示")->setChecked(soundOn);
        QVERIFY(takeNumbers(m_console, QStringLiteral("1")));
        QCOMPARE(m_model->rowCount(), 1);
        const QString phone = m_model->cell(0, TakenNumberModel::Phone);

        // The first poll finds no SMS: the row shows attempt 1 and the request names the taken
        // phone.
        QVERIFY(m_fx.pollOnce());
        QTRY_COMPARE(m_model->cell(0, TakenNumberModel::Sms), QStringLiteral("第1次:等待获取短信"));
        QCOMPARE(m_fx.values("/api/user/quma", QStringLiteral("iphone")), QStringList{phone});

        const QString sms = QStringLiteral("【QQ】验证码 482913，5分钟内有效");
        // matched says the emulator tied the SMS to a taken number.
        QVERIFY(m_fx.sim().control().deliverSms(phone, sms).matched);
        // Counted before the code arrives, so the refresh it triggers shows as exactly one more
        // balance request.
        const int balanceRequests = m_fx.requests("/api/user/balance");
        QVERIFY(m_fx.pollOnce());
        QTRY_COMPARE(m_model->cell(0, TakenNumberModel::Status), QStringLiteral("已取码"));
        QCOMPARE(m_model->cell(0, TakenNumberModel::Code), QStringLiteral("482913"));
        QCOMPARE(m_model->cell(0, TakenNumberModel::Sms), sms);
        QCOMPARE(m_sink.clips.size(), soundOn ? 1 : 0);
        if (soundOn)
            QCOMPARE(m_sink.clips.first().samples, codeArrivedSound().mid(44));

        // The refresh shows what the platform now holds.
        QTRY_COMPARE(m_fx.requests("/api/user/balance"), balanceRequests + 1);
        QTRY_VERIFY(!m_console->balanceRefresh()->busy());
        const BalanceReply platform = fetchBalance(sessionApi());
        QVERIFY(platform.succeeded);
        // Status bar part and session both hold the balance just fetched from the platform.
        QCOMPARE(m_console->statusPart(UserConsole::kBalancePart), platform.balance);
        QCOMPARE(SessionState::current().balance, platform.balance);

        // No further polls for it: the worker parks until a row is taken.
        const int polls = m_fx.requests("/api/user/quma");
        QVERIFY(pollerIdle());
        // Zero sleepers means the worker is not waiting on the clock, so moving it 5000 ms cannot
        // wake a poll.
        QCOMPARE(m_fx.clock().sleepers(), 0);
        m_fx.clock().advance(5000);
        QCOMPARE(m_fx.requests("/api/user/quma"), polls);
    }

    // Four shapes of a "code" 0 reply with no usable code: field missing, empty, null, or only SMS
    // text.
    void successWithoutCodeKeepsPolling_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no yanzhengma") << QByteArray(R"({"code":0,"msg":"ok"})");
        QTest::newRow("empty yanzhengma") << QByteArray(R"({"code":0,"yanzhengma":"","duanxin":""})");
        QTest::newRow("sms text only") << QByteArray(R"({"code":0,"duanxin":"稍后"})");
        QTest::newRow("null yanzhengma") << QByteArray(R"({"code":0,"yanzhengma":null})");
    }
    // A reply with "code" 0 but no code is an unsuccessful poll: the row keeps waiting and
    // the real SMS delivered afterwards shows.
    void successWithoutCodeKeepsPolling()
    {
        QFETCH(QByteArray, reply);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, QStringLiteral("1")));
        const QString phone = m_model->cell(0, TakenNumberModel::Phone);

        m_fx.sim().control().setNextReply("/api/user/quma", sim::SimReply::json(reply));
        QVERIFY(m_fx.pollOnce());
        // The codeless reply still counts as an attempt; the row keeps its waiting text and an
        // empty status.
        QTRY_COMPARE(m_model->cell(0, TakenNumberModel::Attempts), QStringLiteral("1"));
        QCOMPARE(m_model->cell(0, TakenNumberModel::Sms), QStringLiteral("第1次:等待获取短信"));
        QCOMPARE(m_model->cell(0, TakenNumberModel::Status), QString());
        QVERIFY(m_model->isWaiting(0));

        const QString sms = QStringLiteral("【QQ】验证码 605172");
        QVERIFY(m_fx.sim().control().deliverSms(phone, sms).matched);
        QVERIFY(m_fx.pollOnce());
        QTRY_COMPARE(m_model->cell(0, TakenNumberModel::Status), QStringLiteral("已取码"));
        QCOMPARE(m_model->cell(0, TakenNumberModel::Code), QStringLiteral("605172"));
        QCOMPARE(m_model->cell(0, TakenNumberModel::Sms), sms);
        // Two polls in all: the codeless one and the one that found the SMS.
        QCOMPARE(m_fx.requests("/api/user/quma"), 2);
    }

    // An empty item means a poll; otherwise the row-menu item whose request path is given.
    void dashedOrderIdSendsItsPrefix_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("poll") << QString() << QByteArray("/api/user/quma");
        QTest::newRow("release") << QStringLiteral("释放号码") << QByteArray("/api/user/shifang");
        QTest::newRow("blacklist") << QStringLiteral("拉黑号码") << QByteArray("/api/user/lahei");
    }
    void dashedOrderIdSendsItsPrefix()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, path);
        // Order id "123-4": each of the three requests sends only the part before the dash, "123",
        // as "id".
        addRow(QStringLiteral("13800130001"), QStringLiteral("123-4"));
        if (item.isEmpty()) {
            QVERIFY(m_fx.pollOnce());
        } else {
            selectRow(0);
            menuAction(item)->trigger();
            // Retried until the request has reached the emulator.
            QTRY_COMPARE(m_fx.requests(path), 1);
        }
        const FormFields form = m_fx.forms(path).first();
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("id")), QStringLiteral("123"));
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("iphone")), QStringLiteral("13800130001"));
    }

    // No code for 300 s: the next unsuccessful poll releases the number.
    void timeOutReleasesAtNextPoll()
    {
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, QStringLiteral("1")));
        const QString orderId = m_model->cell(0, TakenNumberModel::OrderId);
        QVERIFY(m_fx.pollOnce()); // 1 s after taking
        QTRY_COMPARE(m_model->cell(0, TakenNumberModel::Attempts), QStringLiteral("1"));

        // Up to exactly 300 s: still waiting. The jump passes the GUI's own timers on the
        // way, so the worker may poll more than once during it.
        QTRY_COMPARE(m_fx.clock().sleepers(), 1);
        // With the 1 s of the first poll, 299000 ms brings the clock to 300 s after taking.
        m_fx.clock().advance(299000);
        QTRY_VERIFY(m_model->cell(0, TakenNumberModel::Attempts).toInt() >= 2);
        // Waits for the worker to sleep on the clock again before reading attempts, so the count
        // is stable.
        QTRY_COMPARE(m_fx.clock().sleepers(), 1);
        QCoreApplication::processEvents();
        const int attempts = m_model->cell(0, TakenNumberModel::Attempts).toInt();
        QCOMPARE(m_model->cell(0, TakenNumberModel::Sms),
            QStringLiteral("第") + QString::number(attempts) + QStringLiteral("次:等待获取短信"));
        // Nothing released up to this point.
        QCOMPARE(m_fx.requests("/api/user/shifang"), 0);

        QVERIFY(m_fx.pollOnce()); // 301 s
        QTRY_COMPARE(m_model->cell(0, TakenNumberModel::Sms), QStringLiteral("超时已自动释放"));
        QCOMPARE(m_model->cell(0, TakenNumberModel::Status), QStringLiteral("超时"));
        // The releasing poll counts as one more attempt and sends the row's order id to
        // "/api/user/shifang".
        QCOMPARE(m_model->cell(0, TakenNumberModel::Attempts), QString::number(attempts + 1));
        QCOMPARE(m_fx.values("/api/user/shifang", QStringLiteral("id")), QStringList{orderId});
        const int polls = m_fx.requests("/api/user/quma");
        // After the release no row waits, so moving the clock 5000 ms sends no poll.
        QVERIFY(pollerIdle());
        m_fx.clock().advance(5000);
        QCOMPARE(m_fx.requests("/api/user/quma"), polls);
    }

    // Columns: the bulk button, its request path, the row text that marks a finished row, and
    // whether every request fails.
    void bulkRuns_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("finalText");
        QTest::addColumn<bool>("failAll");
        QTest::newRow("release all") << QStringLiteral("按钮2") << QByteArray("/api/user/shifang")
                                     << QStringLiteral("已释放") << false;
        QTest::newRow("release all, every request fails")
            << QStringLiteral("按钮2") << QByteArray("/api/user/shifang") << QStringLiteral("已释放") << true;
        QTest::newRow("blacklist all")
            << QStringLiteral("按钮1") << QByteArray("/api/user/lahei") << QStringLiteral("已拉黑") << false;
    }
    // Rows already in the final state are skipped, all others (a row with a code too) are
    // sent, 300 ms apart; the list ends empty whatever the replies were.
    void bulkRuns()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, path);
        QFETCH(QString, finalText);
        QFETCH(bool, failAll);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, QStringLiteral("3")));
        QCOMPARE(m_model->rowCount(), 3);
        // Row 0 gets the final text and row 2 a code, so the run has one row to skip and one coded
        // row to send.
        m_model->setFinalText(m_model->serialAt(0), finalText);
        m_model->applyPoll(
            {m_model->serialAt(2), true, QStringLiteral("5555"), QStringLiteral("sms"), false});
        const QStringList expectedIds{
            m_model->cell(1, TakenNumberModel::OrderId), m_model->cell(2, TakenNumberModel::OrderId)};
        // A server error for every request on the path; the run still goes through both rows.
        if (failAll)
            m_fx.sim().control().setFault(path, {sim::FaultKind::ServerError, 0, 0});

        auto *releaseAll = control<QPushButton>("按钮2");
        auto *blacklistAll = control<QPushButton>("按钮1");
        // Baseline of calls waiting on the fixture clock, compared just below.
        const int pending = m_fx.clock().pendingCalls();
        QTest::mouseClick(m_console->findChild<QPushButton *>(button), Qt::LeftButton);
        // Both bulk buttons are disabled while either run is going.
        QVERIFY(!releaseAll->isEnabled());
        QVERIFY(!blacklistAll->isEnabled());
        // After the first reply the run pauses on the clock before the second request.
        QTRY_COMPARE(m_fx.clock().pendingCalls(), pending + 1);
        QCOMPARE(m_fx.requests(path), 1);
        // Steps the clock kPaceMs at a time until the list is empty, each step letting the next
        // request out.
        QVERIFY(m_fx.advanceUntil(BulkOrderRun::kPaceMs, [&] { return m_model->rowCount() == 0; }));
        // The requests carry the order ids of rows 1 and 2, in row order.
        QCOMPARE(m_fx.values(path, QStringLiteral("id")), expectedIds);
        QVERIFY(releaseAll->isEnabled());
        QVERIFY(blacklistAll->isEnabled());
    }

    void copyAllNumbers()
    {
        // With no rows nothing at all is recorded: no clipboard, balloon or message.
        QAction *copyAll = menuAction(QStringLiteral("复制所有号码"));
        copyAll->trigger();
        QCOMPARE(m_fx.prompts().records.size(), 0);

        addRow(QStringLiteral("13800138001"), QStringLiteral("1"));
        addRow(QStringLiteral("13800138002"), QStringLiteral("2"));
        copyAll->trigger();
        // Each number followed by "\r\n", the last one too; the same text goes to the clipboard
        // and is shown as a balloon.
        const QString expected = QStringLiteral("13800138001\r\n13800138002\r\n");
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("clipboard")), QStringList{expected});
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("balloon")), QStringList{expected});
    }

    void contextMenuNeedsSelection()
    {
        addRow(QStringLiteral("13800138001"), QStringLiteral("1"));
        // A point below the only row, where no row is hit.
        const QPoint below(20, list()->viewport()->height() - 5);
        rightClick(below);
        QVERIFY(!menu()->isVisible());

        selectRow(0);
        // After selecting the row, the right click lands on its column 1 cell and the menu opens
        // with eight items in a fixed order.
        rightClick(list()->visualRect(m_model->index(0, 1)).center());
        QTRY_VERIFY(menu()->isVisible());
        QStringList items;
        for (QAction *action : menu()->actions())
            items.append(action->text());
        QCOMPARE(items,
            (QStringList{QStringLiteral("复制号码[双击号码也能复制]"), QStringLiteral("复制短信"),
                QStringLiteral("释放号码"), QStringLiteral("拉黑号码"), QStringLiteral("重新获取选中的号码"),
                QStringLiteral("复制所有号码"), QStringLiteral("复制验证码"), QStringLiteral("清空")}));
        // Hidden again so the menu does not stay open past the slot.
        menu()->hide();
    }

    // Columns: whether the row has a code, the menu item, the clipboard text expected, and the
    // kind and text of the feedback.
    void copyActions_data()
    {
        QTest::addColumn<bool>("withCode");
        QTest::addColumn<QString>("item"); // empty: a click on the row
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("feedback");
        QTest::newRow("click, no code")
            << false << QString() << QStringLiteral("13800138001") << QStringLiteral("balloon")
            << QStringLiteral("已复制手机号13800138001");
        // With a code a click copies the code, not the number.
        QTest::newRow("click, code") << true << QString() << QStringLiteral("5566")
                                     << QStringLiteral("balloon") << QStringLiteral("成功复制验证码5566");
        QTest::newRow("copy number") << true << QStringLiteral("复制号码[双击号码也能复制]")
                                     << QStringLiteral("13800138001") << QStringLiteral("balloon")
                                     << QStringLiteral("复制号码成功");
        QTest::newRow("copy sms") << true << QStringLiteral("复制短信") << QStringLiteral("【QQ】5566")
                                  << QStringLiteral("balloon") << QStringLiteral("复制短信成功");
        // "复制验证码" reports through an information message where the other items use a balloon.
        QTest::newRow("copy code") << true << QStringLiteral("复制验证码") << QStringLiteral("5566")
                                   << QStringLiteral("information") << QStringLiteral("复制成功");
    }
    void copyActions()
    {
        QFETCH(bool, withCode);
        QFETCH(QString, item);
        QFETCH(QString, clipboard);
        QFETCH(QString, kind);
        QFETCH(QString, feedback);
        const quint64 serial = addRow(QStringLiteral("13800138001"), QStringLiteral("1"));
        // Puts code "5566" and SMS "【QQ】5566" on the row through applyPoll.
        if (withCode)
            m_model->applyPoll({serial, true, QStringLiteral("5566"), QStringLiteral("【QQ】5566"), false});
        selectRow(0);
        if (!item.isEmpty()) {
            // Drops what the click recorded, so the checks can only match what the menu item
            // itself does.
            m_fx.prompts().clear();
            menuAction(item)->trigger();
        }
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), clipboard);
        QCOMPARE(m_fx.prompts().last(kind), feedback);
    }

    void doubleClickCopiesToo()
    {
        addRow(QStringLiteral("13800138001"), QStringLiteral("1"));
        const QPoint pos = list()->visualRect(m_model->index(0, 1)).center();
        QSignalSpy doubleClicked(list(), &QTableView::doubleClicked);
        // What the system sends for a double-click: a click, then the double-click and its release.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, pos);
        // The first click already copies once.
        QCOMPARE(m_fx.prompts().count(QStringLiteral("clipboard")), 1);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, pos);
        QCOMPARE(doubleClicked.count(), 1);
        // At least two copies in all, the click's and the double-click's.
        QVERIFY(m_fx.prompts().count(QStringLiteral("clipboard")) >= 2);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("已复制手机号13800138001"));
    }

    void autoCopyOnArrival_data()
    {
        QTest::addColumn<bool>("autoCopy");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }
    // "来码自动复制" ticked: the arriving code is on the clipboard at once, without a click.
    void autoCopyOnArrival()
    {
        QFETCH(bool, autoCopy);
        auto *check = control<QCheckBox>("选择框_来码自动复制");
        QCOMPARE(check->text(), QStringLiteral("来码自动复制"));
        // The box starts unticked.
        QVERIFY(!check->isChecked());
        check->setChecked(autoCopy);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, QStringLiteral("1")));
        const QString phone = m_model->cell(0, TakenNumberModel::Phone);
        QVERIFY(m_fx.sim().control().deliverSms(phone, QStringLiteral("【QQ】验证码 731540")).matched);
        QVERIFY(m_fx.pollOnce());
        QTRY_COMPARE(m_model->cell(0, TakenNumberModel::Status), QStringLiteral("已取码"));
        // No click happens here, so any clipboard record comes from the automatic copy, holding
        // the code alone.
        QCOMPARE(m_fx.prompts().count(QStringLiteral("clipboard")), autoCopy ? 1 : 0);
        if (autoCopy)
            QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("731540"));
    }

    // The choice is kept in vq.ini and read back by the next page.
    void autoCopyRemembered()
    {
        // A temporary vq.ini used through its own SettingsStore, so the fixture's settings are
        // left untouched.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("vq.ini"));
        SettingsStore store(path);
        // A copy of the fixture's context with only the settings swapped, used to build standalone
        // pages.
        AppContext context = m_fx.context();
        context.settings = &store;
        {
            // Each page lives in its own block and is destroyed before the file is read.
            ReceivePage page(context);
            auto *check = findControl<QCheckBox>(&page, "选择框_来码自动复制");
            // Flushes and handles pending events before checking, so anything the page loads from
            // the store has been applied; nothing has been stored yet, so the box is unticked.
            store.flush();
            QCoreApplication::processEvents();
            QVERIFY(!check->isChecked());
            QTest::mouseClick(check, Qt::LeftButton);
            QVERIFY(check->isChecked());
            store.flush();
        }
        // Section "收码", key "来码自动复制", value "1" after ticking.
        QCOMPARE(SettingsFile(path).read(QStringLiteral("收码"), QStringLiteral("来码自动复制")), QStringLiteral("1"));
        {
            ReceivePage page(context);
            auto *check = findControl<QCheckBox>(&page, "选择框_来码自动复制");
            // The second page restores the tick from the file, retried in case it is applied after
            // construction.
            QTRY_VERIFY(check->isChecked());
            QTest::mouseClick(check, Qt::LeftButton);
            store.flush();
        }
        // Unticking is written back as "0".
        QCOMPARE(SettingsFile(path).read(QStringLiteral("收码"), QStringLiteral("来码自动复制")), QStringLiteral("0"));
    }

    // The countdown column sits after the others, in view, with a header of its own.
    void countdownColumnShown()
    {
        addRow(QStringLiteral("13800138002"), QStringLiteral("2"));
        QVERIFY(!list()->isColumnHidden(TakenNumberModel::Countdown));
        QVERIFY(list()->columnWidth(TakenNumberModel::Countdown) > 0);
        QCOMPARE(m_model->headerData(TakenNumberModel::Countdown, Qt::Horizontal).toString(),
            QStringLiteral("剩余时间"));
        // A new row counts down from 5:00; 10000 ms on the fixture clock leaves 4:50, so the
        // column follows that clock.
        QCOMPARE(m_model->cell(0, TakenNumberModel::Countdown), QStringLiteral("5:00"));
        m_fx.clock().advance(10000);
        QCOMPARE(m_model->cell(0, TakenNumberModel::Countdown), QStringLiteral("4:50"));
    }

    // Columns: the menu item, its path, whether the platform refuses, and the balloon expected
    // from the reply.
    void finishSelected_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("feedback");
        QTest::newRow("released") << QStringLiteral("释放号码") << QByteArray("/api/user/shifang") << false
                                  << QStringLiteral("释放成功");
        QTest::newRow("release refused") << QStringLiteral("释放号码") << QByteArray("/api/user/shifang")
                                         << true << QStringLiteral("不能办理");
        QTest::newRow("blacklisted") << QStringLiteral("拉黑号码") << QByteArray("/api/user/lahei") << false
                                     << QStringLiteral("拉黑成功");
        QTest::newRow("blacklist refused") << QStringLiteral("拉黑号码") << QByteArray("/api/user/lahei")
                                           << true << QStringLiteral("不能办理");
    }
    // The menu item sends the selected row (not another) and deletes it only on success;
    // the platform's text is shown either way.
    void finishSelected()
    {
        QFETCH(QString, item);
        QFETCH(QByteArray, path);
        QFETCH(bool, refused);
        QFETCH(QString, feedback);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, QStringLiteral("2")));
        if (refused)
            m_fx.sim().control().setNextReply(path, sim::SimReply::json(R"({"code":1,"msg":"不能办理"})"));
        // Row 1 is the target; row 0's phone is kept to prove the other row is untouched.
        const QString phone = m_model->cell(1, TakenNumberModel::Phone);
        const QString orderId = m_model->cell(1, TakenNumberModel::OrderId);
        const QString other = m_model->cell(0, TakenNumberModel::Phone);
        selectRow(1);
        menuAction(item)->trigger();
        QTRY_COMPARE(m_fx.prompts().count(QStringLiteral("balloon")), 2); // the click's, then the reply's
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), feedback);
        QCOMPARE(m_fx.requests(path), 1);
        const FormFields form = m_fx.forms(path).first();
        // The request carries the selected row's order id and phone, not row 0's.
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("id")), orderId);
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("iphone")), phone);
        QCOMPARE(m_model->rowCount(), refused ? 2 : 1);
        // Row 0's phone is still at the top, so any removal hit only row 1.
        QCOMPARE(m_model->cell(0, TakenNumberModel::Phone), other);
        if (refused)
            QCOMPARE(m_model->cell(1, TakenNumberModel::Phone), phone);
    }

    void reacquireKeepsOldRow()
    {
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, QStringLiteral("1")));
        const QString phone = m_model->cell(0, TakenNumberModel::Phone);
        // The number is free again on the platform.
        QVERIFY(finishOrder(
            sessionApi(), OrderAction::Release, m_model->cell(0, TakenNumberModel::OrderId), phone)
                    .succeeded);
        selectRow(0);
        // Reacquiring appends a new row for the same phone, numbered 2 with an empty channel and a
        // new order id, and leaves the old row in place.
        menuAction(QStringLiteral("重新获取选中的号码"))->trigger();
        QTRY_COMPARE(m_model->rowCount(), 2);
        QCOMPARE(m_model->cell(1, TakenNumberModel::Phone), phone);
        QCOMPARE(m_model->cell(1, TakenNumberModel::Seq), QStringLiteral("2"));
        QCOMPARE(m_model->cell(1, TakenNumberModel::Channel), QString());
        QVERIFY(m_model->cell(1, TakenNumberModel::OrderId) != m_model->cell(0, TakenNumberModel::OrderId));
        // The reacquire request names the phone and project 1002 and sends region, operator and
        // card type empty.
        const FormFields form = m_fx.forms("/api/user/quhao").last();
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("iphone")), phone);
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("region")), QString());
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("yys")), QString());
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("kaxing")), QString());
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("xiangmu")), QStringLiteral("1002"));

        // Taken again while it is still waiting: the platform's text is shown.
        selectRow(1);
        menuAction(QStringLiteral("重新获取选中的号码"))->trigger();
        QTRY_COMPARE(
            m_fx.prompts().texts(QStringLiteral("information")), QStringList{QStringLiteral("请求失败")});
        // The refusal adds no row.
        QCOMPARE(m_model->rowCount(), 2);
    }

    void clearAsksFirst()
    {
        addRow(QStringLiteral("13800138001"), QStringLiteral("1"));
        // Cancel first: the list keeps its row after the confirmation text is shown.
        m_fx.prompts().answerNext(false);
        menuAction(QStringLiteral("清空"))->trigger();
        QCOMPARE(m_model->rowCount(), 1);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("okCancel")),
            QStringLiteral("清空无法恢复，请确认是否清空！"));
        m_fx.prompts().answerNext(true);
        menuAction(QStringLiteral("清空"))->trigger();
        QCOMPARE(m_model->rowCount(), 0);
        // Clearing only empties the list; no release request goes out.
        QCOMPARE(m_fx.requests("/api/user/shifang"), 0);
    }

    // Placeholder and empty text ask for a name without sending; a canned refusal shows its whole
    // reply body as the message and leaves the combo empty.
    void projectSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("reply"); // canned reply; empty: the emulator's
        QTest::addColumn<QString>("firstItem");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("placeholder") << QStringLiteral("搜索的名称或ID") << QByteArray() << QString()
                                     << QStringList{QStringLiteral("请输入项目名称")};
        QTest::newRow("empty") << QString() << QByteArray() << QString()
                               << QStringList{QStringLiteral("请输入项目名称")};
        QTest::newRow("found") << QStringLiteral("QQ") << QByteArray()
                               << QStringLiteral("[1002]QQ-价格：0.80") << QStringList{};
        QTest::newRow("refused") << QStringLiteral("QQ") << QByteArray(R"({"code":1,"msg":"没有项目"})")
                                 << QString()
                                 << QStringList{QStringLiteral(R"({"code":1,"msg":"没有项目"})")};
    }
    void projectSearch()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, reply);
        QFETCH(QString, firstItem);
        QFETCH(QStringList, messages);
        if (!reply.isEmpty())
            m_fx.sim().control().setNextReply("/api/user/xm_caidan2", sim::SimReply::json(reply));
        auto *combo = control<QComboBox>("收码_项目列表");
        auto *button = control<QPushButton>("项目列表搜索按钮4");
        control<QLineEdit>("项目列表搜索1")->setText(text);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->isEnabled());
        QTRY_COMPARE(m_fx.prompts().texts(QStringLiteral("information")), messages);
        // A request went out unless the page asked for a name.
        const bool sent = !messages.contains(QStringLiteral("请输入项目名称"));
        QCOMPARE(m_fx.requests("/api/user/xm_caidan2"), sent ? 1 : 0);
        if (!firstItem.isEmpty()) {
            QCOMPARE(combo->itemText(0), firstItem);
            QCOMPARE(combo->currentIndex(), 0);
            QCOMPARE(combo->itemData(0).toInt(), 1002);
            const QByteArray body = m_fx.sim().journal().entriesFor("/api/user/xm_caidan2").first().content;
            // The search text is percent-encoded ("QQ" as "%51%51") and sits before the sign, with
            // page and limit after it.
            QVERIFY2(body.contains("&s=%51%51&sign=") && body.endsWith("&page=1&limit=20"), body.constData());
        }
        if (!reply.isEmpty())
            QCOMPARE(combo->count(), 0);
    }

    void searchBoxPlaceholder()
    {
        auto *box = control<QLineEdit>("项目列表搜索1");
        QCOMPARE(box->text(), QStringLiteral("搜索的名称或ID"));
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(box, &in);
        QCOMPARE(box->text(), QString());
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")),
            QStringLiteral("在搜索框输入项目名称，如果没有搜索到，请点击申请项目。"));
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box, &out);
        QCOMPARE(box->text(), QStringLiteral("搜索的名称或ID"));

        // The phone box "收码_搜索" also clears its placeholder on focus in, but keeps typed text on
        // focus out.
        auto *number = control<QLineEdit>("收码_搜索");
        QCOMPARE(number->text(), QStringLiteral("指定手机号"));
        // Reuses the same focus events as the search box.
        QApplication::sendEvent(number, &in);
        QCOMPARE(number->text(), QString());
        number->setText(QStringLiteral("1380"));
        QApplication::sendEvent(number, &out);
        QCOMPARE(number->text(), QStringLiteral("1380"));
    }

    // Headers 4 and 5 follow the selected project; only they change, and only when the kind
    // of project changes.
    void headersFollowProject()
    {
        auto *combo = control<QComboBox>("收码_项目列表");
        // Counts header changes across both project switches.
        QSignalSpy headers(m_model, &QAbstractItemModel::headerDataChanged);
        QCOMPARE(
            m_model->headerData(TakenNumberModel::Code, Qt::Horizontal).toString(), QStringLiteral("验证码"));
        QVERIFY(chooseProject(m_console, QStringLiteral("微信"), QStringLiteral("微信发码")));
        QVERIFY(combo->currentText().contains(QStringLiteral("发码")));
        QCOMPARE(m_model->headerData(TakenNumberModel::Code, Qt::Horizontal).toString(),
            QStringLiteral("发送内容"));
        QCOMPARE(m_model->headerData(TakenNumberModel::Sms, Qt::Horizontal).toString(),
            QStringLiteral("发送状态"));
        QVERIFY(chooseProject(m_console, QStringLiteral("微信"), QStringLiteral("微信")));
        QCOMPARE(
            m_model->headerData(TakenNumberModel::Code, Qt::Horizontal).toString(), QStringLiteral("验证码"));
        QCOMPARE(m_model->headerData(TakenNumberModel::Sms, Qt::Horizontal).toString(),
            QStringLiteral("短信内容"));
        // Two switches of kind, two header changes.
        QCOMPARE(headers.count(), 2);
        // OrderId has an empty header and Channel reads "取号通道", neither following the project.
        QCOMPARE(m_model->headerData(TakenNumberModel::OrderId, Qt::Horizontal).toString(), QString());
        QCOMPARE(m_model->headerData(TakenNumberModel::Channel, Qt::Horizontal).toString(),
            QStringLiteral("取号通道"));
    }

    void filtersReachTheRequest_data()
    {
        QTest::addColumn<QString>("operatorItem");
        QTest::addColumn<QString>("cardItem");
        QTest::addColumn<QString>("yys");
        QTest::addColumn<QString>("kaxing");
        QTest::newRow("placeholders")
            << QStringLiteral("运营商") << QStringLiteral("卡型") << QString() << QString();
        QTest::newRow("电信, 虚拟") << QStringLiteral("电信") << QStringLiteral("虚拟")
                                    << QStringLiteral("电信") << QStringLiteral("虚拟");
        QTest::newRow("移动, 实卡") << QStringLiteral("移动") << QStringLiteral("实卡")
                                    << QStringLiteral("移动") << QStringLiteral("实卡");
        // An operator chosen with the card-type placeholder sends only "yys".
        QTest::newRow("联通, 卡型") << QStringLiteral("联通") << QStringLiteral("卡型")
                                    << QStringLiteral("联通") << QString();
    }
    // The filter combos of the page reach "yys" and "kaxing" of "/api/user/quhao" as texts;
    // a placeholder item sends nothing, and the region is always empty.
    void filtersReachTheRequest()
    {
        QFETCH(QString, operatorItem);
        QFETCH(QString, cardItem);
        QFETCH(QString, yys);
        QFETCH(QString, kaxing);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        auto *operators = control<QComboBox>("取号_运营商");
        auto *cardTypes = control<QComboBox>("取号_类型");
        // findText gives the item's index; the placeholders are real items in the combos.
        operators->setCurrentIndex(operators->findText(operatorItem));
        cardTypes->setCurrentIndex(cardTypes->findText(cardItem));
        QCOMPARE(operators->currentText(), operatorItem);
        QCOMPARE(cardTypes->currentText(), cardItem);
        QVERIFY(takeNumbers(m_console, QStringLiteral("1")));
        QCOMPARE(m_fx.requests("/api/user/quhao"), 1);
        const FormFields form = m_fx.forms("/api/user/quhao").first();
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("yys")), yys);
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("kaxing")), kaxing);
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("region")), QString());
        QCOMPARE(BuyerFixture::field(form, QStringLiteral("xiangmu")), QStringLiteral("1002"));
    }

    // Each filter combo and the item index chosen for it.
    void combosNamedForScreenReaders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("item");
        QTest::newRow("取号_运营商") << QStringLiteral("取号_运营商") << 2;
        QTest::newRow("取号_类型") << QStringLiteral("取号_类型") << 1;
        QTest::newRow("取号_地区") << QStringLiteral("取号_地区") << 0;
    }
    // A screen reader reads the filter's name, and its chosen item as the value.
    void combosNamedForScreenReaders()
    {
        QFETCH(QString, name);
        QFETCH(int, item);
        auto *combo = m_console->findChild<QComboBox *>(name);
        QVERIFY(combo);
        QCOMPARE(combo->accessibleName(), name);
        combo->setCurrentIndex(item);
        // Taken from QAccessible rather than the widget, the interface a screen reader would use.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::ComboBox);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Value), combo->itemText(item));
        // One child, the popup's view.
        QCOMPARE(accessible->childCount(), 1);
        QCOMPARE(accessible->child(0)->object(), combo->view());
    }
};

// QTEST_MAIN builds the application object and runs every private slot between init and cleanup.
QTEST_MAIN(TestReceivePage)
#include "tst_receivepage.moc"
