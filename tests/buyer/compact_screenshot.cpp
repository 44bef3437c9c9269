// Draws "取码小窗" over another window on a real X display and saves the screen as a PNG
// (scripts/compact-screenshot.sh starts a private Xvfb for it). Not a test: a picture to look at.
#include "BuyerFixture.h"
#include "ReceiveSteps.h"
#include "buyer/UserConsole.h"
#include "buyer/compact/CompactFeature.h"
#include "buyer/compact/CompactWindow.h"

#include <QApplication>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>

using namespace vq;
using namespace vq::test;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: compact_screenshot OUTPUT.png");
        return 2;
    }
    BuyerFixture fx;
    if (!fx.start())
        return 1;
    UserConsole *console = fx.openConsole();
    if (!console)
        return 1;
    console->hideAnnouncement();
    console->move(0, 0);
    TakenNumberModel *model = console->takenNumbers();
    if (!chooseProject(console, QStringLiteral("QQ"), QStringLiteral("QQ")) || !takeNumbers(console, 3))
        return 1;
    fx.clock().advance(37000);
    if (!deliverCode(fx, model, 1, QStringLiteral("482913"))
        || !deliverCode(fx, model, 2, QStringLiteral("605172")))
        return 1;
    model->refreshCountdown();

    // The buyer's other window: a sign-up page waiting for the code.
    QTextBrowser browser;
    browser.setWindowTitle(QStringLiteral("注册 - 浏览器"));
    browser.setHtml(QStringLiteral(
        "<h2>注册新账号</"
        "h2><p>手机号：<u>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</u></p>"
        "<p>验证码：<u>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</u> [获取验证码]</p><p>[ 注册 ]</p>"));
    browser.setGeometry(40, 40, 900, 640);
    browser.show();
    if (!QTest::qWaitForWindowExposed(&browser))
        return 1;

    CompactWindow *window = console->compact()->openWindow();
    window->move(560, 90);
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    window->list()->selectRow(0);
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    // A second name: the console too, with the window's button and the tray option on its page.
    if (argc > 2 && !console->grab().save(QString::fromLocal8Bit(argv[2])))
        return 1;
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
