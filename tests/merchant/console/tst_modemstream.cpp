#include "merchant/bridge/ModemStream.h"
#include "platform/Codecs.h"

#include <QTest>

using namespace vq;

namespace {

const QString kSep = QString(QChar(0x2507));

QByteArray sms(const QString &phone, const QString &content, const QString &port = QStringLiteral("COM3"))
{
    return toGbk(QStringLiteral("+NEW_SMS:") + port + kSep + phone + kSep
        + QStringLiteral("2026-12-13 08:00:00") + kSep + QStringLiteral("7") + kSep + content);
}

using Sms = QPair<QString, QString>;

// Feeds the reads one after another, flushing only at the end (the stream went quiet), and
// collects what the new-SMS rule finds in the frames.
QList<Sms> run(const QList<QByteArray> &reads, ModemClient client = ModemClient::XinKuKa)
{
    ModemStreamFramer framer;
    QList<QByteArray> frames;
    for (const QByteArray &read : reads)
        frames += framer.feed(read);
    frames += framer.flush();
    QList<Sms> found;
    for (const QByteArray &frame : frames)
        if (const auto s = newSmsIn(client, frame))
            found.append({s->phone, s->content});
    return found;
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestModemStream final : public QObject
{
    Q_OBJECT
private slots:
    void messages_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<int>("client");
        QTest::addColumn<QStringList>("expected"); // phone|content

        const QByteArray a = sms(QStringLiteral("13800000001"), QStringLiteral("验证码 1234 & a=b+c"));
        const QByteArray b = sms(QStringLiteral("13800000002"), QStringLiteral("code 5678"));
        const QStringList both{
            QStringLiteral("13800000001|验证码 1234 & a=b+c"), QStringLiteral("13800000002|code 5678")};
        const int xin = int(ModemClient::XinKuKa);
        const int kwt = int(ModemClient::KuWangTong);

        QTest::newRow("one message") << QList<QByteArray>{a} << xin << both.mid(0, 1);
        QTest::newRow("two in one read") << QList<QByteArray>{a + b} << xin << both;
        QTest::newRow("two in one read, line ends") << QList<QByteArray>{
            a + "\r\n" + b} << xin << QStringList{both.at(0) + QStringLiteral("\r\n"), both.at(1)};
        QTest::newRow("split in the content")
            << QList<QByteArray>{a.left(a.size() - 3), a.right(3)} << xin << both.mid(0, 1);
        QTest::newRow("split inside a Chinese character")
            << QList<QByteArray>{a.left(a.indexOf(toGbk(QStringLiteral("证"))) + 1),
                   a.mid(a.indexOf(toGbk(QStringLiteral("证"))) + 1)}
            << xin << both.mid(0, 1);
        QTest::newRow("split inside the separator") << QList<QByteArray>{a.left(a.indexOf("\xA9\xAB") + 1),
            a.mid(a.indexOf("\xA9\xAB") + 1)} << xin << both.mid(0, 1);
        QTest::newRow("split inside the next marker")
            << QList<QByteArray>{a + b.left(4), b.mid(4)} << xin << both;
        QTest::newRow("byte by byte") << [&] {
            QList<QByteArray> bytes;
            for (const char c : QByteArray(a + b))
                bytes.append(QByteArray(1, c));
            return bytes;
        }() << xin << both;
        QTest::newRow("content keeps its line end")
            << QList<QByteArray>{a + "\r\n"} << xin << QStringList{both.at(0) + QStringLiteral("\r\n")};
        QTest::newRow("device list and SMS in one message")
            << QList<QByteArray>{"+DEVICES:2" + a} << xin << QStringList{};
        QTest::newRow("device list line, then an SMS")
            << QList<QByteArray>{"+DEVICES:2\r\n" + a} << xin << both.mid(0, 1);
        QTest::newRow("reports around an SMS")
            << QList<QByteArray>{toGbk(QStringLiteral("+SMS_SUCCESS:1┇13800000001\r\n")) + a
                   + toGbk(QStringLiteral("+SMS_FAIL:2┇13800000002\r\n")) + b}
            << xin << both;
        QTest::newRow("garbage before a message")
            << QList<QByteArray>{QByteArray("\xFF\x00zz", 4) + a} << xin << both.mid(0, 1);
        QTest::newRow("six fields dropped")
            << QList<QByteArray>{sms(QStringLiteral("1"), QStringLiteral("x┇y")) + b} << xin
            << both.mid(1, 1);
        QTest::newRow("four fields dropped")
            << QList<QByteArray>{toGbk(QStringLiteral("+NEW_SMS:1┇138┇t┇only"))} << xin << QStringList{};
        QTest::newRow("bare NEW_SMS on 新酷卡 ignored")
            << QList<QByteArray>{toGbk(QStringLiteral("NEW_SMS┇13800000009┇t┇1┇hi"))} << xin << QStringList{};
        QTest::newRow("bare NEW_SMS on 酷网通 forwarded")
            << QList<QByteArray>{toGbk(QStringLiteral("NEW_SMS┇13800000009┇t┇1┇hi"))} << kwt
            << QStringList{QStringLiteral("13800000009|hi")};
        QTest::newRow("酷网通 takes device lists with SMS") << QList<QByteArray>{
            "+DEVICES:2" + a} << kwt << QStringList{QStringLiteral("13800000001|验证码 1234 & a=b+c")};
        QTest::newRow("field 1 holds anything") << QList<QByteArray>{sms(
            QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("whatever it is"))}
                                                << xin << QStringList{QStringLiteral("1|x")};
    }
    void messages()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(int, client);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const Sms &s : run(reads, ModemClient(client)))
            got.append(s.first + QLatin1Char('|') + s.second);
        QCOMPARE(got, expected);
    }

    // Wherever a stream of messages is cut into two reads, every message comes out once.
    void everyCutPoint()
    {
        QByteArray stream;
        QList<Sms> sent;
        for (int i = 0; i < 4; ++i) {
            const QString phone = QStringLiteral("1380000000%1").arg(i);
            const QString content = QStringLiteral("第%1条 code %2").arg(i).arg(1000 + i);
            stream += sms(phone, content);
            sent.append({phone, content});
            if (i == 1)
                stream += "+DEVICES:5\r\n";
        }
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            const QList<Sms> got = run({stream.left(cut), stream.mid(cut)});
            QVERIFY2(got == sent, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }

    void pendingUntilFlushed()
    {
        ModemStreamFramer framer;
        const QByteArray a = sms(QStringLiteral("13800000001"), QStringLiteral("abc"));
        QVERIFY(framer.feed(a).isEmpty()); // the content may go on
        QVERIFY(framer.hasPending());
        QCOMPARE(framer.flush(), QList<QByteArray>{a});
        QVERIFY(!framer.hasPending());
    }

    void oversizedDataIsDropped()
    {
        ModemStreamFramer framer;
        QByteArray junk = sms(QStringLiteral("1"), QString());
        junk += QByteArray(ModemStreamFramer::kMaxFrameBytes + 10, 'x');
        QVERIFY(framer.feed(junk).isEmpty());
        QVERIFY(!framer.hasPending());
        // The stream carries on with the next message.
        const QByteArray next = sms(QStringLiteral("13800000002"), QStringLiteral("ok"));
        framer.feed(next);
        QCOMPARE(framer.flush(), QList<QByteArray>{next});
    }
};

QTEST_GUILESS_MAIN(TestModemStream)
#include "tst_modemstream.moc"
