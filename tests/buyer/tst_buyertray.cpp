// The buyer console and the system tray, offscreen against the emulator: the option greyed
// out where there is no tray, closing to the tray with the polls going on, the tray's tooltip
// and menu, and the option kept in vq.ini. The tray's presence is the test's answer.
#include "BuyerFixture.h"
#include "ReceiveSteps.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "buyer/compact/BuyerTray.h"
#include "buyer/compact/CompactFeature.h"
#include "buyer/compact/CompactWindow.h"
#include "platform/SettingsFile.h"
#include "platform/os/DesktopNotifier.h"
#include "session/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace vq;
using namespace vq::test;

class TestBuyerTray final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    QPointer<UserConsole> m_console;
    TakenNumberModel *m_model = nullptr;

    bool openConsole(bool trayAvailable, SettingsStore *store = nullptr)
    {
        m_console = m_fx.openConsole(true, [store](AppContext &c) { c.settings = store; });
        if (!m_console)
            return false;
        if (store) {
            store->flush();
            QCoreApplication::processEvents();
        }
        tray()->setAvailabilityCheck([trayAvailable] { return trayAvailable; });
        m_model = m_console->takenNumbers();
        return m_fx.settleConsole();
    }

    BuyerTray *tray() const { return m_console->compact()->tray(); }
    QCheckBox *option() const { return findControl<QCheckBox>(m_console.data(), "选择框_关闭到托盘"); }

    QAction *trayItem(const QString &prefix) const
    {
        for (QAction *action : tray()->menu()->actions()) {
            if (!action->isSeparator() && action->text().startsWith(prefix))
                return action;
        }
        qFatal("no tray menu item");
        return nullptr;
    }

private slots:
    void init() { QVERIFY(m_fx.start()); }

    void cleanup() { m_fx.stop(); }

    void noTray_data()
    {
        QTest::addColumn<bool>("askDesktop");
        QTest::newRow("the offscreen desktop's answer") << true;
        QTest::newRow("told there is none") << false;
    }
    // No tray: no icon, the option greyed out saying why, and closing asks as before.
    void noTray()
    {
        QFETCH(bool, askDesktop);
        m_console = m_fx.openConsole();
        QVERIFY(m_console);
        if (!askDesktop)
            tray()->setAvailabilityCheck([] { return false; });
        QVERIFY(!tray()->available());
        QVERIFY(!tray()->icon());
        QCOMPARE(option()->text(), QStringLiteral("关闭时最小化到托盘"));
        QVERIFY(!option()->isEnabled());
        QVERIFY(!option()->isChecked());
        QCOMPARE(option()->toolTip(), BuyerTray::kNoTrayText);

        m_fx.prompts().clear();
        m_fx.prompts().answerNext(false);
        QVERIFY(!m_console->close());
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("okCancel")), QStringList{QStringLiteral("退出用户端")});
        QVERIFY(m_console->isVisible());
    }

    // Closed to the tray the console is only hidden: the poller goes on, a code arriving meanwhile
    // shows in the tray's tooltip and in a desktop notification; the hint comes once.
    void closeToTrayKeepsPolling()
    {
        QVERIFY(openConsole(true));
        auto *notifier = new DesktopNotifier(QString(), m_console);
        m_console->receivePage()->setNotifier(notifier);
        QSignalSpy notified(notifier, &DesktopNotifier::routed);
        QSignalSpy hints(tray(), &BuyerTray::hintShown);
        QVERIFY(tray()->icon());
        QVERIFY(option()->isEnabled());
        QVERIFY(!option()->isChecked()); // off unless chosen
        QTest::mouseClick(option(), Qt::LeftButton);
        QVERIFY(option()->isChecked());

        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, 2));
        QCOMPARE(
            tray()->icon()->toolTip(), QStringLiteral("VQ 接码客户端\n等待验证码：2 个号码\n最新验证码：无"));

        QVERIFY(!m_console->close());
        QVERIFY(m_console);
        QVERIFY(!m_console->isVisible());
        QCOMPARE(m_fx.prompts().count(QStringLiteral("okCancel")), 0);
        QCOMPARE(hints.size(), 1);

        const QString phone = m_model->cell(1, TakenNumberModel::Phone);
        QVERIFY(deliverCode(m_fx, m_model, 1, QStringLiteral("482913")));
        QCOMPARE(tray()->icon()->toolTip(),
            QStringLiteral("VQ 接码客户端\n等待验证码：1 个号码\n最新验证码：482913（") + phone
                + QStringLiteral("）"));
        QTRY_COMPARE(notified.size(), 1);

        // Back from the tray and closed again: no second hint.
        tray()->showConsole();
        QVERIFY(m_console->isVisible());
        QVERIFY(!m_console->close());
        QVERIFY(!m_console->isVisible());
        QCOMPARE(hints.size(), 1);
        tray()->icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(m_console->isVisible());
    }

    // The tray's menu: show, open the compact window, take for the last project, copy the
    // newest code, quit (past the tray, with the console's question).
    void trayMenu()
    {
        QVERIFY(openConsole(true));
        QStringList items;
        for (QAction *action : tray()->menu()->actions()) {
            if (!action->isSeparator())
                items << action->text();
        }
        QCOMPARE(items,
            (QStringList{QStringLiteral("显示主窗口"), QStringLiteral("打开取码小窗"),
                QStringLiteral("取号（未选择项目）"), QStringLiteral("复制最新验证码"),
                QStringLiteral("退出")}));
        QVERIFY(!trayItem(QStringLiteral("取号"))->isEnabled());
        QVERIFY(!trayItem(QStringLiteral("复制最新验证码"))->isEnabled());

        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        emit tray()->menu()->aboutToShow();
        QAction *take = trayItem(QStringLiteral("取号"));
        QCOMPARE(take->text(), QStringLiteral("取号：QQ"));
        take->trigger();
        QTRY_COMPARE(m_model->rowCount(), 1);
        QCOMPARE(m_fx.requests("/api/user/quhao"), 1);

        QVERIFY(deliverCode(m_fx, m_model, 0, QStringLiteral("606060")));
        QVERIFY(trayItem(QStringLiteral("复制最新验证码"))->isEnabled());
        trayItem(QStringLiteral("复制最新验证码"))->trigger();
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("606060"));

        trayItem(QStringLiteral("打开取码小窗"))->trigger();
        QVERIFY(m_console->compact()->window());
        QVERIFY(m_console->compact()->window()->isVisible());

        QTest::mouseClick(option(), Qt::LeftButton);
        QVERIFY(!m_console->close()); // to the tray
        m_fx.prompts().answerNext(false);
        trayItem(QStringLiteral("退出"))->trigger();
        QCOMPARE(m_fx.prompts().texts(QStringLiteral("okCancel")), QStringList{QStringLiteral("退出用户端")});
        QVERIFY(m_console);
        m_fx.prompts().answerNext(true);
        trayItem(QStringLiteral("退出"))->trigger();
        QTRY_VERIFY(!m_console);
    }

    // The option is kept in vq.ini and read back by the next console; the hint is said once
    // for good.
    void optionRemembered()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("vq.ini"));
        SettingsStore store(path);
        QVERIFY(openConsole(true, &store));
        QVERIFY(!option()->isChecked());
        QTest::mouseClick(option(), Qt::LeftButton);
        QSignalSpy hints(tray(), &BuyerTray::hintShown);
        QVERIFY(!m_console->close());
        QCOMPARE(hints.size(), 1);
        store.flush();
        const QString section = QStringLiteral("取码小窗");
        QCOMPARE(SettingsFile(path).read(section, QStringLiteral("关闭到托盘")), QStringLiteral("1"));

        m_fx.stop();
        QVERIFY(m_fx.start());
        QVERIFY(openConsole(true, &store));
        QVERIFY(option()->isChecked());
        QSignalSpy nextHints(tray(), &BuyerTray::hintShown);
        QVERIFY(!m_console->close());
        QVERIFY(!m_console->isVisible());
        QCOMPARE(nextHints.size(), 0);

        // Without a tray the kept choice shows greyed out and unticked, and closing asks.
        tray()->setAvailabilityCheck([] { return false; });
        QVERIFY(!option()->isChecked());
        m_console->show();
        m_fx.prompts().answerNext(false);
        QVERIFY(!m_console->close());
        QCOMPARE(m_fx.prompts().count(QStringLiteral("okCancel")), 1);
        QCOMPARE(SettingsFile(path).read(section, QStringLiteral("关闭到托盘")), QStringLiteral("1"));
    }
};

QTEST_MAIN(TestBuyerTray)
#include "tst_buyertray.moc"
