/*
 * Checks that the buyer and merchant balance queries cut oversized reply texts before they reach
 * labels. Each data row scripts one reply for /api/user/balance on a local TestHttpServer.
 * fetchBalance and fetchMerchantBalance then both run against that same reply through one
 * ApiClient. Both paths are therefore held to the same succeeded flag and balance string.
 */
#include "account/Balance.h"
#include "account/MerchantBalanceRefresh.h"
#include "platform/TextCut.h"
#include "support/TestHttpServer.h"

#include <QTest>

using namespace vq;
using vq::test::ScriptedReply;
using vq::test::TestHttpServer;

// A balance reply is only ever shown (status bar parts, a balloon): whatever its size, what
// comes out of the query is already short enough for a label.
class TestBalance final : public QObject
{
    Q_OBJECT
private slots:
    void hugeTextsAreCut_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("withdrawable");
        QTest::addColumn<qsizetype>("tipSize"); // merchant balloon text length
        // Five million characters is far past either cut limit, so every text built from it must
        // come back cut.
        const QByteArray big(5'000'000, '9');
        // A cut label keeps kLineTextMax characters and ends in one ellipsis character, U+2026.
        const QString cutLabel = QString(kLineTextMax, QLatin1Char('9')) + QChar(0x2026);
        QTest::newRow("plain") << QByteArray(R"({"code":0,"msg":"12.50","data":{"t":"3"}})") << true
                               << QStringLiteral("12.50") << QStringLiteral("3") << qsizetype(6);
        QTest::newRow("huge balance") << QByteArray(R"({"code":0,"msg":")" + big + R"(","data":{"t":")" + big + R"("}})")
                                      << true << cutLabel << cutLabel << qsizetype(6);
        // On a refusal both balance fields stay empty, and the merchant tip is expected at
        // kDisplayTextMax + 1 characters: the display limit plus the ellipsis.
        QTest::newRow("huge refusal") << QByteArray(R"({"code":1,"msg":")" + big + R"("})") << false << QString()
                                      << QString() << kDisplayTextMax + 1;
    }
    void hugeTextsAreCut()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, succeeded);
        QFETCH(QString, balance);
        QFETCH(QString, withdrawable);
        QFETCH(qsizetype, tipSize);
        TestHttpServer server;
        server.setReply("/api/user/balance", ScriptedReply::ok(reply));
        const ApiClient api(server.baseUrl(), QStringLiteral("tok"));

        const BalanceReply buyer = fetchBalance(api);
        QCOMPARE(buyer.succeeded, succeeded);
        QCOMPARE(buyer.balance, balance);
        QCOMPARE(buyer.withdrawable, withdrawable);

        // The merchant fetch hits the same scripted reply; its withdrawable field is not compared,
        // only its tip length.
        const MerchantBalanceOutcome merchant = fetchMerchantBalance(api);
        QCOMPARE(merchant.succeeded, succeeded);
        QCOMPARE(merchant.balance, balance);
        QCOMPARE(merchant.tip.size(), tipSize);
    }
};

// Runs without a widget application, since no window is created.
QTEST_GUILESS_MAIN(TestBalance)
#include "tst_balance.moc"
