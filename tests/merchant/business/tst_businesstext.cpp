/*
 * Table-driven checks of the pure text helpers in BusinessText: rounding a typed price, joining
 * phone numbers, building the copied link text, and taking a docking code's prefix. Each helper is
 * called directly with literal input and its output compared. No emulator, network or widget is
 * involved, which is why the file runs under QTEST_GUILESS_MAIN.
 */
#include "merchant/business/BusinessText.h"

#include <QTest>

using namespace vq;

class TestBusinessText final : public QObject
{
    Q_OBJECT
private slots:
    // Rounding is half-up to two decimals on the digits as typed, so "1.005" gives "1.01" even
    // though the nearest double lies just below 1.005. Results drop trailing zeros and a bare
    // point, and carries grow the whole part: "9.995" gives "10" and "99.999" gives "100". Signs,
    // exponents, a second point, letters and full-width digits are refused.
    void roundPrice_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // "<none>": refused
        QTest::newRow("half-up on the decimal text") << "1.005"
                                                     << "1.01";
        QTest::newRow("three decimals") << "12.346"
                                        << "12.35";
        QTest::newRow("below half") << "12.344"
                                    << "12.34";
        QTest::newRow("whole number") << "10"
                                      << "10";
        QTest::newRow("trailing zeros dropped") << "10.50"
                                                << "10.5";
        QTest::newRow("zeros only") << "10.00"
                                    << "10";
        QTest::newRow("carry into the whole part") << "9.995"
                                                   << "10";
        QTest::newRow("carry adds a digit") << "99.999"
                                            << "100";
        QTest::newRow("point first") << ".5"
                                     << "0.5";
        QTest::newRow("point last") << "3."
                                    << "3";
        QTest::newRow("leading zeros") << "007.1"
                                       << "7.1";
        QTest::newRow("blanks around") << " 0.85 "
                                       << "0.85";
        QTest::newRow("many decimals") << "0.123456789"
                                       << "0.12";
        QTest::newRow("empty") << ""
                               << "<none>";
        QTest::newRow("point only") << "."
                                    << "<none>";
        QTest::newRow("negative") << "-1"
                                  << "<none>";
        QTest::newRow("exponent") << "1e3"
                                  << "<none>";
        QTest::newRow("two points") << "1.2.3"
                                    << "<none>";
        QTest::newRow("letters") << "abc"
                                 << "<none>";
        QTest::newRow("full-width digit") << QStringLiteral("１") << "<none>";
    }
    void roundPrice()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        const std::optional<QString> price = roundPriceText(typed);
        QCOMPARE(price.value_or(QStringLiteral("<none>")), sent);
    }

    // Every number is followed by a comma, the last one too; an empty list gives an empty string.
    void phoneList()
    {
        QCOMPARE(linkPhoneList({}), QString());
        QCOMPARE(linkPhoneList({QStringLiteral("13800130002"), QStringLiteral("13800130003")}),
            QStringLiteral("13800130002,13800130003,"));
    }

    // Each line is the number, then the price when asked for, then the link, joined by "-" and
    // ended with CR LF. No lines give an empty string.
    void copyText()
    {
        const QList<LinkLine> lines{
            {QStringLiteral("1381"), QStringLiteral("0.80"), QStringLiteral("http://h/sms?b=a")},
            {QStringLiteral("1382"), QStringLiteral("30.00"), QStringLiteral("http://h/sms?b=b")}};
        QCOMPARE(
            linkCopyText(lines, false), QStringLiteral("1381-http://h/sms?b=a\r\n1382-http://h/sms?b=b\r\n"));
        QCOMPARE(linkCopyText(lines, true),
            QStringLiteral("1381-0.80-http://h/sms?b=a\r\n1382-30.00-http://h/sms?b=b\r\n"));
        QCOMPARE(linkCopyText({}, true), QString());
    }

    // The prefix is the text before the first dash. No dash, or a dash in first place, gives an
    // empty prefix, and "7-a-b" gives "7".
    void prefix_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("digits, dash, letters") << "101-WXZSAB"
                                               << "101";
        QTest::newRow("no dash") << "101WXZSAB"
                                 << "";
        QTest::newRow("dash first") << "-WX"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("two dashes") << "7-a-b"
                                    << "7";
    }
    void prefix()
    {
        QFETCH(QString, code);
        QFETCH(QString, prefix);
        QCOMPARE(dockingCodePrefix(code), prefix);
    }
};

QTEST_GUILESS_MAIN(TestBusinessText)
#include "tst_businesstext.moc"
