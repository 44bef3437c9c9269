// "取码小窗" over the buyer console, driven offscreen against the emulator: it follows the
// receive page's rows, copies on a click, takes, copies and releases from the keyboard and
// its line menu through the page's own requests, remembers its place, and asks the platform
// nothing of its own.
#include "BuyerFixture.h"
#include "ReceiveSteps.h"
#include "buyer/ReceivePage.h"
#include "buyer/TakenNumberModel.h"
#include "buyer/UserConsole.h"
#include "buyer/compact/CompactFeature.h"
#include "buyer/compact/CompactLinesModel.h"
#include "buyer/compact/CompactWindow.h"
#include "platform/SettingsFile.h"
#include "platform/UrlEncoding.h"
#include "session/SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace vq;
using namespace vq::test;

class TestCompactWindow final : public QObject
{
    Q_OBJECT

    BuyerFixture m_fx;
    UserConsole *m_console = nullptr;
    TakenNumberModel *m_model = nullptr;

    bool openConsole(SettingsStore *store = nullptr)
    {
        m_console = m_fx.openConsole(true, [store](AppContext &c) { c.settings = store; });
        if (!m_console)
            return false;
        m_model = m_console->takenNumbers();
        return m_fx.settleConsole();
    }

    // The window as a screen reader finds it: a top-level window by its name.
    static CompactWindow *findWindow()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QStringLiteral("取码小窗") && widget->isVisible())
                return qobject_cast<CompactWindow *>(widget);
        }
        return nullptr;
    }

    // Opened with its button beside "获取号码".
    CompactWindow *openWindow()
    {
        auto *button = m_console->findChild<QPushButton *>(QStringLiteral("取码小窗按钮"));
        if (!button || button->text() != QStringLiteral("取码小窗"))
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        CompactWindow *window = findWindow();
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    static QString line(CompactWindow *window, int row, int column)
    {
        return window->lines()->index(row, column).data().toString();
    }

    static void clickCell(CompactWindow *window, int row, int column)
    {
        QTableView *list = window->list();
        const QRect rect = list->visualRect(window->lines()->index(row, column));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    static QAction *menuItem(CompactWindow *window, const QString &text)
    {
        for (QAction *action : findControl<QMenu>(window, "小窗右键")->actions()) {
            if (action->text() == text)
                return action;
        }
        qFatal("no menu item");
        return nullptr;
    }

    // Requests of the journal without the session's token and sign: what was asked, in order.
    QStringList journalLines()
    {
        QStringList lines;
        for (const sim::SimRequest &request : m_fx.sim().journal().entries()) {
            QStringList fields;
            for (const auto &[key, value] : formDecode(request.content)) {
                if (key != QStringLiteral("token") && key != QStringLiteral("sign"))
                    fields << key + QLatin1Char('=') + value;
            }
            lines << QString::fromLatin1(request.path) + QLatin1Char(' ') + fields.join(QLatin1Char('&'));
        }
        return lines;
    }

private slots:
    void init() { QVERIFY(m_fx.start()); }

    void cleanup()
    {
        m_fx.stop();
        m_console = nullptr;
    }

    // The window's names, keys in its tooltips, and its place on top of other windows.
    void namedAndOnTop()
    {
        QVERIFY(openConsole());
        CompactWindow *window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("取码小窗"));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window->windowFlags().testFlag(Qt::Tool));
        auto *list = findControl<QTableView>(window, "小窗_列表");
        QCOMPARE(list->accessibleName(), QStringLiteral("小窗_列表"));
        QVERIFY(list->toolTip().contains(QStringLiteral("回车")));
        const std::pair<const char *, QString> buttons[] = {
            {"小窗_取号", QStringLiteral("回车")},
            {"小窗_复制验证码", QStringLiteral("Ctrl+C")},
            {"小窗_释放", QStringLiteral("Delete")},
        };
        for (const auto &[name, key] : buttons)
            QVERIFY2(findControl<QPushButton>(window, name)->toolTip().contains(key), name);
        // A second click brings the same window up.
        QVERIFY(openWindow() == window);
    }

    // A number taken on the page appears with its project and countdown; its code shows
    // (new, highlighted) and a click copies it; a click on the number copies the number.
    void followsThePageAndCopiesOnClick()
    {
        QVERIFY(openConsole());
        CompactWindow *window = openWindow();
        QVERIFY(window);
        QAbstractItemModelTester tester(
            window->lines(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QCOMPARE(findControl<QLabel>(window, "小窗_项目")->text(), QStringLiteral("项目：QQ"));
        QVERIFY(takeNumbers(m_console, 2));
        QCOMPARE(window->lines()->rowCount(), 2);
        const QString phone = m_model->cell(1, TakenNumberModel::Phone);
        QCOMPARE(line(window, 1, CompactLinesModel::Project), QStringLiteral("QQ"));
        QCOMPARE(line(window, 1, CompactLinesModel::Phone), phone);
        QCOMPARE(line(window, 1, CompactLinesModel::Countdown), QStringLiteral("5:00"));

        // The countdown moves with the clock.
        QTRY_COMPARE(m_fx.clock().sleepers(), 1);
        m_fx.clock().advance(61000);
        m_model->refreshCountdown();
        QCOMPARE(line(window, 1, CompactLinesModel::Countdown), QStringLiteral("3:59"));

        QVERIFY(deliverCode(m_fx, m_model, 1, QStringLiteral("482913")));
        QCOMPARE(line(window, 1, CompactLinesModel::Code), QStringLiteral("482913"));
        QCOMPARE(line(window, 1, CompactLinesModel::Countdown), QString());
        const QModelIndex code = window->lines()->index(1, CompactLinesModel::Code);
        QVERIFY(code.data(CompactLinesModel::FreshRole).toBool());
        QVERIFY(code.data(Qt::BackgroundRole).isValid());

        clickCell(window, 1, CompactLinesModel::Code);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("482913"));
        QVERIFY(!code.data(CompactLinesModel::FreshRole).toBool());
        clickCell(window, 1, CompactLinesModel::Phone);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), phone);
        // A line still waiting has no code to copy.
        const int copies = m_fx.prompts().count(QStringLiteral("clipboard"));
        clickCell(window, 0, CompactLinesModel::Code);
        QCOMPARE(m_fx.prompts().count(QStringLiteral("clipboard")), copies);

        // "清空" on the page empties the window too.
        findControl<QMenu>(m_console, "取号右键")->actions().last()->trigger();
        QCOMPARE(window->lines()->rowCount(), 0);
    }

    // Enter takes with the page's project and filters: the same request as "获取号码".
    void enterTakesWithThePageChoices()
    {
        QVERIFY(openConsole());
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        findControl<QComboBox>(m_console, "取号_运营商")->setCurrentText(QStringLiteral("移动"));
        findControl<QComboBox>(m_console, "取号_类型")->setCurrentText(QStringLiteral("实卡"));
        QVERIFY(takeNumbers(m_console, 1));
        CompactWindow *window = openWindow();
        QVERIFY(window);

        QTest::keyClick(window->list(), Qt::Key_Return);
        QTRY_COMPARE(m_fx.requests("/api/user/quhao"), 2);
        QTRY_COMPARE(window->lines()->rowCount(), 2);
        QTRY_VERIFY(findControl<QPushButton>(m_console, "获取号码")->isEnabled());
        const QList<FormFields> takes = m_fx.forms("/api/user/quhao");
        QCOMPARE(BuyerFixture::field(takes[1], QStringLiteral("yys")), QStringLiteral("移动"));
        QCOMPARE(BuyerFixture::field(takes[1], QStringLiteral("kaxing")), QStringLiteral("实卡"));
        QVERIFY(!BuyerFixture::field(takes[1], QStringLiteral("xiangmu")).isEmpty());
        // Field for field what the page's own button sent (the token aside, they are equal).
        QCOMPARE(takes[1], takes[0]);
        QCOMPARE(m_model->rowCount(), 2);
    }

    // Ctrl+C copies the code that came last, wherever its line is.
    void ctrlCCopiesTheNewestCode()
    {
        QVERIFY(openConsole());
        CompactWindow *window = openWindow();
        QVERIFY(window);
        QTest::keyClick(window->list(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(m_fx.prompts().count(QStringLiteral("clipboard")), 0);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("balloon")), QStringLiteral("暂无验证码"));

        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, 3));
        QVERIFY(deliverCode(m_fx, m_model, 2, QStringLiteral("333333")));
        QVERIFY(deliverCode(m_fx, m_model, 0, QStringLiteral("111111")));
        QTest::keyClick(window->list(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("111111"));
        QVERIFY(
            !window->lines()->index(0, CompactLinesModel::Code).data(CompactLinesModel::FreshRole).toBool());
        QVERIFY(
            window->lines()->index(2, CompactLinesModel::Code).data(CompactLinesModel::FreshRole).toBool());
    }

    void copiedOnThePage_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::newRow("click in the list") << false;
        QTest::newRow("menu item 复制验证码") << true;
    }
    // A code copied on the receive page itself is no longer new in the window either; the
    // other line's code stays new.
    void copiedOnThePage()
    {
        QFETCH(bool, fromMenu);
        QVERIFY(openConsole());
        CompactWindow *window = openWindow();
        QVERIFY(window);
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, 2));
        QVERIFY(deliverCode(m_fx, m_model, 0, QStringLiteral("101010")));
        QVERIFY(deliverCode(m_fx, m_model, 1, QStringLiteral("202020")));
        const auto fresh = [window](int row) {
            const QModelIndex index = window->lines()->index(row, CompactLinesModel::Code);
            return index.data(CompactLinesModel::FreshRole).toBool();
        };
        QVERIFY(fresh(0) && fresh(1));

        auto *list = findControl<QTableView>(m_console, "取码_列表");
        const QModelIndex code = list->model()->index(1, TakenNumberModel::Code);
        if (fromMenu) {
            list->selectRow(1);
            bool found = false;
            for (QAction *action : findControl<QMenu>(m_console, "取号右键")->actions()) {
                if (action->text() == QStringLiteral("复制验证码")) {
                    action->trigger();
                    found = true;
                }
            }
            QVERIFY(found);
        } else {
            list->scrollTo(code);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(code).center());
        }
        QCOMPARE(m_fx.prompts().last(QStringLiteral("clipboard")), QStringLiteral("202020"));
        QVERIFY(!fresh(1));
        QVERIFY(fresh(0));
        QVERIFY(!window->lines()->index(1, CompactLinesModel::Code).data(Qt::BackgroundRole).isValid());
    }

    void releaseOrBlacklistThroughThePage_data()
    {
        QTest::addColumn<QString>("how"); // a menu item, or "Delete" for the key
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("pageItem");
        QTest::newRow("menu release")
            << QStringLiteral("释放号码") << QByteArray("/api/user/shifang") << QStringLiteral("释放号码");
        QTest::newRow("menu blacklist")
            << QStringLiteral("拉黑号码") << QByteArray("/api/user/lahei") << QStringLiteral("拉黑号码");
        QTest::newRow("Delete key") << QStringLiteral("Delete") << QByteArray("/api/user/shifang")
                                    << QStringLiteral("释放号码");
    }
    // The window's release sends what the page's menu sends, and the line leaves both lists.
    void releaseOrBlacklistThroughThePage()
    {
        QFETCH(QString, how);
        QFETCH(QByteArray, path);
        QFETCH(QString, pageItem);
        QVERIFY(openConsole());
        QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
        QVERIFY(takeNumbers(m_console, 2));
        CompactWindow *window = openWindow();
        QVERIFY(window);
        const QString first = m_model->cell(0, TakenNumberModel::Phone);
        const QString second = m_model->cell(1, TakenNumberModel::Phone);

        window->list()->selectRow(0);
        if (how == QStringLiteral("Delete"))
            QTest::keyClick(window->list(), Qt::Key_Delete);
        else
            menuItem(window, how)->trigger();
        QTRY_COMPARE(m_fx.requests(path), 1);
        QTRY_COMPARE(m_model->rowCount(), 1);
        QCOMPARE(window->lines()->rowCount(), 1);
        QCOMPARE(line(window, 0, CompactLinesModel::Phone), second);

        // The page's own menu on the other row: the same request, field for field.
        auto *pageList = findControl<QTableView>(m_console, "取码_列表");
        pageList->selectRow(0);
        for (QAction *action : findControl<QMenu>(m_console, "取号右键")->actions()) {
            if (action->text() == pageItem)
                action->trigger();
        }
        QTRY_COMPARE(m_fx.requests(path), 2);
        QTRY_COMPARE(window->lines()->rowCount(), 0);
        const QList<FormFields> forms = m_fx.forms(path);
        QCOMPARE(m_fx.values(path, QStringLiteral("iphone")), (QStringList{first, second}));
        QCOMPARE(forms[0].size(), forms[1].size());
        for (qsizetype i = 0; i < forms[0].size(); ++i)
            QCOMPARE(forms[0][i].first, forms[1][i].first);
        QCOMPARE(m_fx.prompts().count(QStringLiteral("balloon")), 2);
    }

    void placeRemembered_data()
    {
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("restored");
        QTest::newRow("on screen") << QStringLiteral("100,120,420,260") << true;
        QTest::newRow("off every screen") << QStringLiteral("-5000,-5000,420,260") << false;
        QTest::newRow("not a place") << QStringLiteral("left,top") << false;
    }
    // Its place goes to vq.ini when it is closed and is where the next console opens it; a
    // place off every screen (or broken) gives the default at the screen's top right.
    void placeRemembered()
    {
        QFETCH(QString, kept);
        QFETCH(bool, restored);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("vq.ini"));
        SettingsStore store(path);
        const QString section = QStringLiteral("取码小窗");
        const QString key = QStringLiteral("位置");
        store.write(section, key, kept);
        QVERIFY(openConsole(&store));
        store.flush();
        QCoreApplication::processEvents();
        CompactWindow *window = openWindow();
        QVERIFY(window);
        const QRect keptRect(100, 120, 420, 260);
        if (restored) {
            QCOMPARE(window->geometry(), keptRect);
        } else {
            QCOMPARE(window->size(), CompactWindow::kDefaultSize);
            QVERIFY(window->screen()->availableGeometry().contains(window->geometry()));
        }

        const QRect moved(60, 80, 400, 300);
        window->setGeometry(moved);
        window->close();
        store.flush();
        QCOMPARE(SettingsFile(path).read(section, key), CompactWindow::geometryText(moved));

        // The next console (the next run) opens it there.
        m_fx.stop();
        QVERIFY(m_fx.start());
        QVERIFY(openConsole(&store));
        store.flush();
        QCoreApplication::processEvents();
        window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->geometry(), moved);
    }

    // A minute on the clock with two numbers waiting: the platform sees the same requests
    // whether the window is open (and refreshing its countdown) or not.
    void noRequestsOfItsOwn()
    {
        QStringList journals[2];
        for (const bool withWindow : {false, true}) {
            if (withWindow) {
                m_fx.stop();
                QVERIFY(m_fx.start());
            }
            QVERIFY(openConsole());
            QVERIFY(chooseProject(m_console, QStringLiteral("QQ"), QStringLiteral("QQ")));
            QVERIFY(takeNumbers(m_console, 2));
            CompactWindow *window = withWindow ? openWindow() : nullptr;
            QVERIFY(!withWindow || window);
            m_fx.sim().control().clearJournal();
            for (int second = 0; second < 60; ++second) {
                QVERIFY(m_fx.pollOnce());
                m_model->refreshCountdown();
            }
            QTRY_COMPARE(m_fx.clock().sleepers(), 1);
            if (window)
                QCOMPARE(line(window, 0, CompactLinesModel::Countdown), QStringLiteral("4:00"));
            journals[withWindow] = journalLines();
        }
        QCOMPARE(journals[0].size(), 60);
        QCOMPARE(journals[1], journals[0]);
    }
};

QTEST_MAIN(TestCompactWindow)
#include "tst_compactwindow.moc"
