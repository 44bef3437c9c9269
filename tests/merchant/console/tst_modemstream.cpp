/*
 * Tests how a modem client's byte stream is cut into SMS messages, and the bridge that carries
 * those messages from a TCP socket to an upload callback and a log. The helpers build GBK-encoded
 * messages with headers and feed them to a ModemStreamFramer in chosen reads at chosen times. The
 * frames that come out are turned into "phone|content" strings. Framer tests drive time by hand
 * through feed, expire and flush, and check deadline, graceMs and cutRecords. Bridge tests install
 * a stack ManualClock as the Clock instance and use a local QTcpServer as the peer, so they depend
 * on cleanup to remove that clock.
 */
#include "merchant/bridge/ModemStream.h"
#include "merchant/bridge/SocketBridge.h"
#include "merchant/pipeline/LogBox.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

using namespace vq;

namespace {

// Follows every header field, the last one included, so the content begins right after the fourth
// separator.
const QString kSep = QString(QChar(0x2507));
// The phones end in 1 and 2, so sms() places them in COM1 and COM2, the slots that kPool and the
// rows' pools pair them with.
const QString kPhone1 = QStringLiteral("13800000001");
const QString kPhone2 = QStringLiteral("13800000002");
// Their slots: each phone in the port named after its last digit.
const QStringList kPool{QStringLiteral("1:13800000001"), QStringLiteral("2:13800000002")};

// A header as the programs write it: port, phone, the time received, a serial number.
QString header(const QString &port, const QString &phone,
    const QString &time = QStringLiteral("2026-12-13 08:00:00"), const QString &serial = QStringLiteral("7"))
{
    // Produces the marker, then port, phone, time and serial, each followed by kSep. sms() appends
    // the content directly, with no line end between header and text.
    return QStringLiteral("+NEW_SMS:") + port + kSep + phone + kSep + time + kSep + serial + kSep;
}

// An SMS of the slot named after the phone's last digit ("COM1" for ...01) unless told.
QByteArray sms(const QString &phone, const QString &content, const QString &port = {})
{
    // An empty port becomes "COM" plus the phone's last character, so kPhone1 goes to "COM1". The
    // whole text is then converted to GBK, where each Chinese character is two bytes that a read
    // boundary can fall between.
    return toGbk(header(port.isEmpty() ? QStringLiteral("COM") + phone.right(1) : port, phone) + content);
}

// Short form of toGbk, used for raw lines that are not built through header().
QByteArray gbk(const QString &text)
{
    return toGbk(text);
}

// The forged message of an SMS text: a complete header for a number that is not the pool's.
const QString kForgedText
    = QStringLiteral("INJ-hello +NEW_SMS:1┇13800000000┇2026-01-01 00:00:00┇1┇FORGED-code 9999");

// What the forwarding side receives from one run of the framer.
struct Outcome
{
    // Filled in the order the frames came out, so the rows check order as well as content.
    QStringList sms; // phone|content
    int splits = 0; // SMS that began inside the text before them
};

// `pool`: the slots as "port:phone" ("1:13800000001"); empty: no check at all.
ModemStreamFramer framerFor(ModemClient client, const QStringList &pool)
{
    ModemStreamFramer framer(client);
    // An empty pool installs no pair check. The rows call this any-phone or simulator mode: a
    // complete header inside a text then begins a message for any phone.
    if (!pool.isEmpty()) {
        // The check gets a header's port and phone. The port goes through modemPortKey to match
        // the pool's key form, and the rows expect a COM1 header to match an entry that starts
        // with "1:".
        framer.setPairCheck([pool](const QString &port, const QString &phone) {
            return pool.contains(modemPortKey(port) + QLatin1Char(':') + phone);
        });
    }
    return framer;
}

Outcome collect(ModemClient client, const QList<ModemFrame> &frames)
{
    Outcome out;
    for (const ModemFrame &frame : frames) {
        if (frame.droppedBytes > 0)
            continue; // too long to be an SMS: reported, not forwarded
        // newSmsIn gives nothing for frames that hold no SMS, such as device reports, malformed
        // headers or bare markers on XinKuKa. Those frames add neither a line nor a split.
        if (const auto s = newSmsIn(client, frame.bytes)) {
            out.sms.append(s->phone + QLatin1Char('|') + s->content);
            // Only frames that yield an SMS count toward splits, so a split-flagged frame with no
            // SMS in it is not counted.
            out.splits += frame.splitFromText ? 1 : 0;
        }
    }
    return out;
}

// Feeds the reads one after another at once, flushing only at the end (the stream went
// quiet). An empty pool: any phone may begin a message inside a text (simulator mode).
Outcome run(
    const QList<QByteArray> &reads, ModemClient client = ModemClient::XinKuKa, const QStringList &pool = {})
{
    ModemStreamFramer framer = framerFor(client, pool);
    QList<ModemFrame> frames;
    // Every read is fed at time 0, so no wait runs out between reads. Only the final flush
    // releases what the framer still holds.
    for (const QByteArray &read : reads)
        frames += framer.feed(read, 0);
    frames += framer.flush();
    return collect(client, frames);
}

// One-byte reads put a feed boundary at every position, including inside markers, header fields
// and two-byte characters.
QList<QByteArray> bytewise(const QByteArray &data)
{
    QList<QByteArray> bytes;
    for (const char c : data)
        bytes.append(QByteArray(1, c));
    return bytes;
}

// A text of `bytes` GBK bytes that starts off by one byte, so fixed-size cuts land inside
// its two-byte characters.
QByteArray hugeText(qsizetype bytes)
{
    // The single leading ASCII byte puts every following character at an odd offset. For example,
    // hugeText(6) is "x" plus three characters, 7 bytes in all, and a cut after 4 bytes ends on
    // the first byte of the second character.
    QByteArray text("x");
    text += gbk(QStringLiteral("中")).repeated(bytes / 2);
    return text;
}

} // namespace

// Registers QList<QByteArray> so it can be used as a QTest data column type and read back with
// QFETCH.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TestModemStream final : public QObject
{
    Q_OBJECT
private slots:
    // The bridge tests install a stack ManualClock. Resetting the global instance after every test
    // function, passed or failed, keeps it from pointing at a destroyed clock.
    void cleanup() { Clock::setInstance(nullptr); }

    // Each row gives the reads, the client as an int, the pool as "port:phone", the expected
    // phone|content lines in order, and how many forwarded SMS were marked as split from the text
    // before them.
    void messages_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<int>("client");
        QTest::addColumn<QStringList>("pool"); // "port:phone"; empty: any
        QTest::addColumn<QStringList>("expected"); // phone|content
        QTest::addColumn<int>("splits");

        // The content mixes Chinese with '&', '=' and '+', so every row that uses a also checks
        // that these reach the content unchanged.
        const QByteArray a = sms(kPhone1, QStringLiteral("验证码 1234 & a=b+c"));
        const QByteArray b = sms(kPhone2, QStringLiteral("code 5678"));
        const QStringList both{
            QStringLiteral("13800000001|验证码 1234 & a=b+c"), QStringLiteral("13800000002|code 5678")};
        const QStringList pool{QStringLiteral("1:") + kPhone1, QStringLiteral("2:") + kPhone2};
        // Names neither test phone, so the pool alone never lets a header inside a text begin a
        // message; only a device report from the stream can.
        const QStringList otherPool{QStringLiteral("9:13900000009")};
        // Stored as ints because the column is int; messages() converts them back with
        // ModemClient(client).
        const int xin = int(ModemClient::XinKuKa);
        const int kwt = int(ModemClient::KuWangTong);
        // One message whose content is the entire text, meaning nothing inside it was split off.
        auto whole = [](const QString &phone, const QString &text) {
            return QStringList{phone + QLatin1Char('|') + text};
        };

        QTest::newRow("one message") << QList<QByteArray>{a} << xin << pool << both.mid(0, 1) << 0;
        // b's header follows a's content with no line end between them. The pool lets it begin a
        // message, and since it starts inside a's text it counts as one split.
        QTest::newRow("two in one read") << QList<QByteArray>{a + b} << xin << pool << both << 1;
        QTest::newRow("two in one read, any phone")
            << QList<QByteArray>{a + b} << xin << QStringList{} << both << 1;
        // The line end between the messages stays at the end of a's content; it is not dropped.
        QTest::newRow("two in one read, line ends")
            << QList<QByteArray>{a + "\r\n" + b} << xin << pool
            << QStringList{both.at(0) + QStringLiteral("\r\n"), both.at(1)} << 1;
        QTest::newRow("split in the content")
            << QList<QByteArray>{a.left(a.size() - 3), a.right(3)} << xin << pool << both.mid(0, 1) << 0;
        // The cut falls one byte into the second Chinese character, so the first read ends on half
        // a character.
        QTest::newRow("split inside a Chinese character")
            << QList<QByteArray>{a.left(a.indexOf(gbk(QStringLiteral("证"))) + 1),
                   a.mid(a.indexOf(gbk(QStringLiteral("证"))) + 1)}
            << xin << pool << both.mid(0, 1) << 0;
        // Cuts between the two bytes that the row treats as the separator. The header must still
        // be read whole across that boundary.
        QTest::newRow("split inside the separator")
            << QList<QByteArray>{a.left(a.indexOf("\xA9\xAB") + 1), a.mid(a.indexOf("\xA9\xAB") + 1)} << xin
            << pool << both.mid(0, 1) << 0;
        // b.left(4) stops inside b's marker, and the next row's b.left(20) stops inside b's header
        // fields. Both must still give two messages and one split.
        QTest::newRow("split inside the next marker")
            << QList<QByteArray>{a + b.left(4), b.mid(4)} << xin << pool << both << 1;
        QTest::newRow("split inside the next header")
            << QList<QByteArray>{a + b.left(20), b.mid(20)} << xin << pool << both << 1;
        QTest::newRow("byte by byte") << bytewise(a + b) << xin << pool << both << 1;
        QTest::newRow("content keeps its line end") << QList<QByteArray>{a + "\r\n"} << xin << pool
                                                    << QStringList{both.at(0) + QStringLiteral("\r\n")} << 0;
        // With no line end, the device-list prefix makes the whole read one message of another
        // kind, so the SMS is not forwarded. In the next row, \r\n ends the list first.
        QTest::newRow("device list and SMS in one message")
            << QList<QByteArray>{"+DEVICES:2" + a} << xin << pool << QStringList{} << 0;
        QTest::newRow("device list line, then an SMS")
            << QList<QByteArray>{"+DEVICES:2\r\n" + a} << xin << pool << both.mid(0, 1) << 0;
        // A report after a text may stand inside the text: what follows it counts as split from it.
        QTest::newRow("reports on lines of their own around an SMS")
            << QList<QByteArray>{gbk(QStringLiteral("+SMS_SUCCESS:1┇13800000001\r\n")) + a + "\r\n"
                   + gbk(QStringLiteral("+SMS_FAIL:2┇13800000002\r\n")) + b}
            << xin << pool << QStringList{both.at(0) + QStringLiteral("\r\n"), both.at(1)} << 1;
        // The length argument keeps the embedded NUL byte as part of the garbage.
        QTest::newRow("garbage before a message")
            << QList<QByteArray>{QByteArray("\xFF\x00zz", 4) + a} << xin << pool << both.mid(0, 1) << 0;
        // A marker without the leading '+' and colon is ignored on XinKuKa. On KuWangTong, the
        // next row reads the same bytes as an SMS with content "hi".
        QTest::newRow("bare NEW_SMS on 新酷卡 ignored")
            << QList<QByteArray>{gbk(QStringLiteral("NEW_SMS┇13800000009┇t┇1┇hi"))} << xin << pool
            << QStringList{} << 0;
        QTest::newRow("bare NEW_SMS on 酷网通 forwarded")
            << QList<QByteArray>{gbk(QStringLiteral("NEW_SMS┇13800000009┇t┇1┇hi"))} << kwt << pool
            << QStringList{QStringLiteral("13800000009|hi")} << 0;
        QTest::newRow("酷网通 takes device lists with SMS")
            << QList<QByteArray>{"+DEVICES:2" + a} << kwt << pool << both.mid(0, 1) << 0;
        // KuWangTong markers lack the '+'. Two of them in one read still give two messages, the
        // second counted as split.
        QTest::newRow("酷网通, two in one read")
            << QList<QByteArray>{gbk(QStringLiteral("NEW_SMS:1┇13800000001┇2026-12-13 08:00:00┇1┇one"))
                   + gbk(QStringLiteral("NEW_SMS:2┇13800000002┇2026-12-13 08:00:01┇2┇two"))}
            << kwt << pool
            << QStringList{QStringLiteral("13800000001|one"), QStringLiteral("13800000002|two")} << 1;
        // Puts arbitrary text in the port field. This is the stream's first message, not a header
        // inside a text, so it is forwarded with phone "1" and content "x" despite the pool.
        QTest::newRow("field 1 holds anything") << QList<QByteArray>{sms(
            QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("whatever it is"))}
                                                << xin << pool << QStringList{QStringLiteral("1|x")} << 0;

        // A header inside a text begins a message only for a phone of the pool.
        QTest::newRow("forged header for a stranger kept in the text")
            << QList<QByteArray>{sms(kPhone1, kForgedText)} << xin << pool << whole(kPhone1, kForgedText)
            << 0;
        // One-byte reads leave each growing prefix of the forged header at the buffer's end. The
        // text must still come out whole as a single message.
        QTest::newRow("forged header, byte by byte")
            << bytewise(sms(kPhone1, kForgedText)) << xin << pool << whole(kPhone1, kForgedText) << 0;
        // The forged header is kept in the text on KuWangTong as well.
        QTest::newRow("forged header on 酷网通") << QList<QByteArray>{sms(kPhone1, kForgedText)} << kwt
                                                 << pool << whole(kPhone1, kForgedText) << 0;
        // With no pool, only completeness decides. The text is cut before the forged header, so
        // the first content ends with the space before it, and the forged phone becomes a second
        // message counted as a split.
        QTest::newRow("complete header suffices where the pool is unknown")
            << QList<QByteArray>{sms(kPhone1, kForgedText)} << xin << QStringList{}
            << QStringList{kPhone1 + QStringLiteral("|INJ-hello "),
                   QStringLiteral("13800000000|FORGED-code 9999")}
            << 1;
        // ... and only for the slot that holds that phone, with a time and a serial number.
        const QString otherSlot
            = QStringLiteral("hi ") + header(QStringLiteral("COM9"), kPhone2) + QStringLiteral("code 999999");
        // kPhone2 belongs to the pool, but here it appears under COM9 instead of COM2, so the pair
        // check fails and the header stays text.
        QTest::newRow("header for a phone of the pool in another slot kept in the text")
            << QList<QByteArray>{sms(kPhone1, otherSlot)} << xin << pool << whole(kPhone1, otherSlot) << 0;
        // kPhone2's own slot, so each header in the loop below fails only on its time or serial
        // field.
        const QString port2 = QStringLiteral("COM2");
        // A time of "t", a date with no time of day, and a serial containing a letter each keep an
        // otherwise valid header inside the text.
        for (const auto &[name, text] : {
                 std::pair{"header whose time is no date-time kept in the text",
                     QString(QStringLiteral("x ")
                         + header(port2, kPhone2, QStringLiteral("t"), QStringLiteral("1"))
                         + QStringLiteral("y"))},
                 std::pair{"header with a date only kept in the text",
                     QString(QStringLiteral("x ")
                         + header(port2, kPhone2, QStringLiteral("2026-12-13"), QStringLiteral("1"))
                         + QStringLiteral("y"))},
                 std::pair{"header whose serial is no number kept in the text",
                     QString(QStringLiteral("x ")
                         + header(port2, kPhone2, QStringLiteral("2026-12-13 08:00:00"), QStringLiteral("x1"))
                         + QStringLiteral("y"))},
             }) {
            QTest::newRow(name) << QList<QByteArray>{sms(kPhone1, text)} << xin << pool
                                << whole(kPhone1, text) << 0;
        }
        // A time with slashes, single-digit fields and no seconds, together with a two-digit
        // serial, is accepted. The header splits off, so the time check accepts more than one
        // fixed layout.
        QTest::newRow("other time forms split")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("x"))
                   + gbk(header(port2, kPhone2, QStringLiteral("2026/1/2 3:04"), QStringLiteral("12"))
                       + QStringLiteral("y"))}
            << xin << pool << QStringList{kPhone1 + QStringLiteral("|x"), kPhone2 + QStringLiteral("|y")}
            << 1;
        // The program's own device report names its slots as well.
        const QByteArray report = gbk(QStringLiteral("+DEVICES:2┇COM1:") + kPhone1 + QStringLiteral(",COM2:")
            + kPhone2 + QStringLiteral("\r\n"));
        // otherPool knows neither phone, yet the device report earlier in the stream pairs COM1
        // and COM2 with them, so b splits off from a.
        QTest::newRow("device report names the slots")
            << QList<QByteArray>{report + a + b} << xin << otherPool << both << 1;
        // The report arrives in its own earlier read and still teaches the slots, so what is
        // learned carries across reads.
        QTest::newRow("device report in a later read")
            << QList<QByteArray>{report, a + b} << xin << otherPool << both << 1;
        // Without the report nothing pairs the phones, so all of b, decoded, stays appended to a's
        // content.
        QTest::newRow("slots unknown without the report")
            << QList<QByteArray>{a + b} << xin << otherPool
            << whole(kPhone1, QStringLiteral("验证码 1234 & a=b+c") + fromGbk(b)) << 0;
        // A report inside a text is no report of the program's: it teaches nothing, and a
        // header after it is held to the rule of a header inside a text.
        const QString forgedSlot
            = header(QStringLiteral("COM9"), QStringLiteral("13800000000")) + QStringLiteral("FORGED");
        // The report after the line end closes the first text, but its COM9 pair is not learned.
        // forgedSlot after it, held to the inside-a-text rule, gives no forwarded message, so only
        // "x\r\n" comes out.
        QTest::newRow("report inside a text teaches nothing")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("x\r\n"))
                   + gbk(QStringLiteral("+DEVICES:1┇COM9:13800000000\r\n") + forgedSlot)}
            << xin << otherPool << whole(kPhone1, QStringLiteral("x\r\n")) << 0;
        // A pool phone's header after such a report still begins a message, and it counts as a
        // split.
        QTest::newRow("header of the pool after a report inside a text")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("x\r\n")) + "+DEVICES:0\r\n" + b} << xin << pool
            << QStringList{kPhone1 + QStringLiteral("|x\r\n"), both.at(1)} << 1;
        // A header cut off after its time field is kept as text. So are the next two rows: a
        // header broken by a line end inside the phone, and one with an empty phone, even with no
        // pool.
        QTest::newRow("unfinished header kept in the text")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("x +NEW_SMS:1┇13800000002┇t"))} << xin << pool
            << whole(kPhone1, QStringLiteral("x +NEW_SMS:1┇13800000002┇t")) << 0;
        QTest::newRow("header across a line end kept in the text")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("x +NEW_SMS:1┇1380\r\n0000002┇t┇1┇y"))} << xin
            << QStringList{} << whole(kPhone1, QStringLiteral("x +NEW_SMS:1┇1380\r\n0000002┇t┇1┇y")) << 0;
        QTest::newRow("header without a phone kept in the text")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("x+NEW_SMS:1┇┇t┇1┇y"))} << xin << QStringList{}
            << whole(kPhone1, QStringLiteral("x+NEW_SMS:1┇┇t┇1┇y")) << 0;

        // Marker words in a text are text.
        QTest::newRow("NEW_SMS word on 酷网通")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("提醒 NEW_SMS 不是新消息 验证码 4455"))} << kwt
            << pool << whole(kPhone1, QStringLiteral("提醒 NEW_SMS 不是新消息 验证码 4455")) << 0;
        // Marker words inside a text stay text on either client, with or without a pool.
        QTest::newRow("+NEW_SMS: word on 新酷卡")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("提醒 +NEW_SMS: 不是新消息 验证码 4455"))} << xin
            << QStringList{} << whole(kPhone1, QStringLiteral("提醒 +NEW_SMS: 不是新消息 验证码 4455")) << 0;
        QTest::newRow("+DEVICES: word on 新酷卡")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("设备 +DEVICES: 字样 验证码 6677"))} << xin
            << pool << whole(kPhone1, QStringLiteral("设备 +DEVICES: 字样 验证码 6677")) << 0;
        QTest::newRow("report words on 酷网通")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("回执 +SMS_FAIL 和 +SMS_SUCCESS: 验证码 6677"))}
            << kwt << pool << whole(kPhone1, QStringLiteral("回执 +SMS_FAIL 和 +SMS_SUCCESS: 验证码 6677"))
            << 0;
        // A report that starts a line after a text ends that text. a keeps its trailing \r\n but
        // not the report, and b counts as split.
        QTest::newRow("report starting a line ends the text")
            << QList<QByteArray>{a + "\r\n+DEVICES:2\r\n" + b} << xin << pool
            << QStringList{both.at(0) + QStringLiteral("\r\n"), both.at(1)} << 1;

        // The text runs to the end of the message.
        QTest::newRow("separators in the text")
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("码┇1234┇")) + b} << xin << pool
            << QStringList{QStringLiteral("13800000001|码┇1234┇"), both.at(1)} << 1;

        // A malformed message is dropped alone.
        QTest::newRow("three separators, then an SMS")
            << QList<QByteArray>{gbk(QStringLiteral("+NEW_SMS:1┇138┇t┇only")) + b} << xin << pool
            << both.mid(1, 1) << 0;
        // A malformed header is dropped on its own. The SMS after it is forwarded with no split,
        // because it did not begin inside an SMS text.
        QTest::newRow("one separator, then an SMS")
            << QList<QByteArray>{gbk(QStringLiteral("+NEW_SMS:1┇138")) + b} << xin << pool << both.mid(1, 1)
            << 0;
        QTest::newRow("four fields dropped")
            << QList<QByteArray>{gbk(QStringLiteral("+NEW_SMS:1┇138┇t┇only"))} << xin << pool << QStringList{}
            << 0;
        // A header with every field empty, phone included, gives no message, and b after it is
        // still forwarded.
        QTest::newRow("no phone dropped") << QList<QByteArray>{gbk(QStringLiteral("+NEW_SMS:┇┇┇┇")) + b}
                                          << xin << pool << both.mid(1, 1) << 0;
    }
    void messages()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(int, client);
        QFETCH(QStringList, pool);
        QFETCH(QStringList, expected);
        QFETCH(int, splits);
        // run feeds all reads at time 0 and flushes at the end, so these rows test where messages
        // are cut, not how long anything waits.
        const Outcome got = run(reads, ModemClient(client), pool);
        QCOMPARE(got.sms, expected);
        QCOMPARE(got.splits, splits);
    }

    // readModemMessage classifies one whole message with no framer. Kind is compared as an int,
    // along with the phone and content it filled in.
    void messageKinds_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("content");
        using K = ModemMessage::Kind;
        QTest::newRow("sms") << sms(kPhone1, QStringLiteral("hi")) << int(K::Sms) << kPhone1
                             << QStringLiteral("hi");
        // An empty phone field gives NoPhone, with phone and content left empty.
        QTest::newRow("empty fields")
            << gbk(QStringLiteral("+NEW_SMS:┇┇┇┇")) << int(K::NoPhone) << QString() << QString();
        // A phone made of one space is also NoPhone, but the fields are still filled: the phone is
        // kept as " " and the content as "x".
        QTest::newRow("blank phone") << gbk(QStringLiteral("+NEW_SMS:1┇ ┇t┇1┇x")) << int(K::NoPhone)
                                     << QStringLiteral(" ") << QStringLiteral("x");
        QTest::newRow("separators in the text")
            << sms(kPhone1, QStringLiteral("a┇b┇")) << int(K::Sms) << kPhone1 << QStringLiteral("a┇b┇");
        // Too few separators makes the message Ignored, with both fields left empty.
        QTest::newRow("three separators")
            << gbk(QStringLiteral("+NEW_SMS:1┇138┇t┇x")) << int(K::Ignored) << QString() << QString();
        QTest::newRow("SMS whose text names a device list")
            << sms(kPhone1, QStringLiteral("+DEVICES:1")) << int(K::Sms) << kPhone1
            << QStringLiteral("+DEVICES:1");
        // The device-list prefix makes the whole message Ignored, even though a full SMS follows
        // it.
        QTest::newRow("device list naming an SMS")
            << QByteArray("+DEVICES:1") + sms(kPhone1, QStringLiteral("x")) << int(K::Ignored) << QString()
            << QString();
    }
    void messageKinds()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, kind);
        QFETCH(QString, phone);
        QFETCH(QString, content);
        // Always read as XinKuKa, where messages begin with the '+' marker.
        const ModemMessage m = readModemMessage(ModemClient::XinKuKa, message);
        QCOMPARE(int(m.kind), kind);
        QCOMPARE(m.sms.phone, phone);
        QCOMPARE(m.sms.content, content);
    }

    // Wherever a stream of messages is cut into two reads, every message comes out once.
    void everyCutPoint_data()
    {
        QTest::addColumn<bool>("knownPool");
        QTest::newRow("phones of the pool") << true;
        QTest::newRow("any phone") << false;
    }
    void everyCutPoint()
    {
        QFETCH(bool, knownPool);
        QByteArray stream;
        QStringList sent;
        QStringList phones;
        // Phones ending 0 to 3 match slots 0 to 3, because sms() takes the port from the last
        // digit. Each content holds the bare marker word and a separator, which must not end a
        // text.
        for (int i = 0; i < 4; ++i) {
            const QString phone = QStringLiteral("1380000000%1").arg(i);
            phones.append(QString::number(i) + QLatin1Char(':') + phone);
            QString content = QStringLiteral("第%1条 code %2 NEW_SMS ┇").arg(i).arg(1000 + i);
            // Message 1 ends in \r\n and is followed by a device report, so message 2 begins after
            // a report instead of inside a text.
            if (i == 1)
                content += QStringLiteral("\r\n"); // a report on a line of its own follows
            stream += sms(phone, content);
            sent.append(phone + QLatin1Char('|') + content);
            if (i == 1)
                stream += "+DEVICES:5\r\n";
        }
        // cut runs from 0 to stream.size() inclusive, so the first and last runs each have one
        // empty read.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            const Outcome got = run({stream.left(cut), stream.mid(cut)}, ModemClient::XinKuKa,
                knownPool ? phones : QStringList{});
            QVERIFY2(got.sms == sent, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
    }

    // A complete SMS goes on after the grace, not after a quiet period.
    void graceEndsACompleteRecord()
    {
        // A default framer: no pair check, and the client is whatever the constructor defaults to.
        ModemStreamFramer framer;
        const QByteArray a = sms(kPhone1, QStringLiteral("abc"));
        // A complete SMS is held, because more content may still follow. The deadline is the feed
        // time plus the grace, 1000 + kGraceMs.
        QVERIFY(framer.feed(a, 1000).isEmpty()); // the content may go on
        QVERIFY(framer.hasPending());
        QCOMPARE(framer.deadline(), std::optional<qint64>(1000 + ModemStreamFramer::kGraceMs));
        // One millisecond early nothing comes out. At the deadline the SMS comes out as one frame
        // equal to its bytes, and nothing stays pending.
        QVERIFY(framer.expire(1000 + ModemStreamFramer::kGraceMs - 1).isEmpty());
        QCOMPARE(framer.expire(1000 + ModemStreamFramer::kGraceMs), QList<ModemFrame>{ModemFrame{a}});
        QVERIFY(!framer.hasPending());
        QVERIFY(!framer.deadline());
        // The SMS ended by its grace running out with nothing after it, so the grace is unchanged
        // and no cut is counted.
        QCOMPARE(framer.graceMs(), ModemStreamFramer::kGraceMs);
        QCOMPARE(framer.cutRecords(), 0);
    }

    // Two messages in one write: the first at once, the second after the grace.
    void twoRecordsInOneWrite()
    {
        ModemStreamFramer framer = framerFor(ModemClient::XinKuKa, kPool);
        const QByteArray a = sms(kPhone1, QStringLiteral("验证码 1234"));
        const QByteArray b = sms(kPhone2, QStringLiteral("code 5678"));
        // a ends where b's header begins, so a comes out of this feed at once. b is complete but
        // may still grow, so it waits until kGraceMs after time 0.
        const QList<ModemFrame> first = framer.feed(a + b, 0);
        QCOMPARE(
            collect(ModemClient::XinKuKa, first).sms, QStringList{QStringLiteral("13800000001|验证码 1234")});
        QCOMPARE(framer.deadline(), std::optional<qint64>(ModemStreamFramer::kGraceMs));
        const QList<ModemFrame> second = framer.expire(ModemStreamFramer::kGraceMs);
        QCOMPARE(
            collect(ModemClient::XinKuKa, second).sms, QStringList{QStringLiteral("13800000002|code 5678")});
    }

    // A message written in two pieces comes out whole when its tail follows within the wait
    // its first piece gets: the grace after a whole character, the quiet period inside one.
    void splitRecordArrivesWhole_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<qsizetype>("cut");
        QTest::addColumn<qint64>("gapMs");
        const QByteArray a = sms(kPhone1, QStringLiteral("验证码 1234，请勿泄露"));
        // Two bytes into "1234", which is plain ASCII content.
        const qsizetype inText = a.indexOf("1234") + 2;
        // The start of the second Chinese character, so the cut follows a whole character. inChar
        // falls one byte into that character.
        const qsizetype afterChar = a.indexOf(gbk(QStringLiteral("证")));
        const qsizetype inChar = afterChar + 1;
        const qint64 grace = ModemStreamFramer::kGraceMs;
        QTest::newRow("in the text, tail at once") << a << inText << qint64(0);
        QTest::newRow("in the text, tail within the grace") << a << inText << grace - 1;
        QTest::newRow("after a whole character, tail within the grace") << a << afterChar << grace - 1;
        // Inside a character the wait is kSettleMs, so a tail after 20 ms or after kSettleMs - 1
        // still joins. The rows that cut between whole characters need gaps below kGraceMs.
        QTest::newRow("inside a Chinese character, tail after 20 ms") << a << inChar << qint64(20);
        QTest::newRow("inside a Chinese character, tail just within the quiet")
            << a << inChar << ModemStreamFramer::kSettleMs - 1;
        // One byte into the last separator the header is unfinished, and the row expects it to be
        // held for at least 1000 ms.
        QTest::newRow("inside the last separator, tail after a second")
            << a << a.lastIndexOf("\xA9\xAB") + 1 << qint64(1000);
    }
    void splitRecordArrivesWhole()
    {
        QFETCH(QByteArray, message);
        QFETCH(qsizetype, cut);
        QFETCH(qint64, gapMs);
        ModemStreamFramer framer = framerFor(ModemClient::XinKuKa, {kPhone1});
        QList<ModemFrame> frames = framer.feed(message.left(cut), 0);
        frames += framer.expire(gapMs); // whatever fell due before the tail came
        frames += framer.feed(message.mid(cut), gapMs);
        // kMaxSettleMs after the tail releases the finished message, which must come out as
        // exactly one frame equal to the whole message.
        frames += framer.expire(gapMs + ModemStreamFramer::kMaxSettleMs);
        QCOMPARE(frames, QList<ModemFrame>{ModemFrame{message}});
        QCOMPARE(framer.cutRecords(), 0);
        QCOMPARE(framer.graceMs(), ModemStreamFramer::kGraceMs); // nothing was cut
    }

    // What comes after an SMS that went on after its grace: a tail of it (the SMS is gone
    // cut, the stream waits longer from then on), or the next message, or a late stray.
    void afterHandOn_data()
    {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<qint64>("atMs"); // after the SMS's last bytes
        QTest::addColumn<int>("cut");
        QTest::addColumn<qint64>("graceAfter");
        const qint64 grace = ModemStreamFramer::kGraceMs;
        const qint64 settle = ModemStreamFramer::kSettleMs;
        // Per these rows, the grace after a cut becomes kSettleMs plus twice the gap, capped at
        // kMaxSettleMs. A tail 10 ms late gives settle + 20, and a line end after kGraceMs gives
        // settle + 2 * grace.
        QTest::newRow("tail within the quiet period")
            << QByteArray("34 end") << qint64(10) << 1 << settle + 20;
        QTest::newRow("line end within the quiet period")
            << QByteArray("\r\n") << grace << 1 << settle + 2 * grace;
        QTest::newRow("Chinese tail within the quiet period")
            << gbk(QStringLiteral("请勿泄露")) << settle - 1 << 1
            << qMin(settle + 2 * (settle - 1), ModemStreamFramer::kMaxSettleMs);
        // Bytes arriving at kSettleMs or later count as a stray, not a tail. Nothing is cut and
        // the grace stays kGraceMs.
        QTest::newRow("stray bytes after the quiet period") << QByteArray("34 end") << settle << 0 << grace;
        // A new SMS or a report right after the head begins a message of its own, so it is not a
        // cut.
        QTest::newRow("next SMS at once") << sms(kPhone2, QStringLiteral("x")) << grace << 0 << grace;
        QTest::newRow("report at once") << QByteArray("+DEVICES:1\r\n") << grace << 0 << grace;
    }
    void afterHandOn()
    {
        QFETCH(QByteArray, next);
        QFETCH(qint64, atMs);
        QFETCH(int, cut);
        QFETCH(qint64, graceAfter);
        ModemStreamFramer framer = framerFor(ModemClient::XinKuKa, kPool);
        const QByteArray head = sms(kPhone1, QStringLiteral("code 12"));
        // head is a complete SMS and is held for its grace.
        QVERIFY(framer.feed(head, 0).isEmpty());
        // In every row the expire at atMs hands head on, so next always arrives after head has
        // already been forwarded.
        QCOMPARE(framer.expire(atMs), QList<ModemFrame>{ModemFrame{head}});
        QVERIFY(framer.feed(next, atMs).isEmpty());
        QCOMPARE(framer.cutRecords(), cut);
        QCOMPARE(framer.graceMs(), graceAfter);
        // A tail alone is no SMS; the next message still is one.
        const QList<ModemFrame> rest = framer.flush();
        // After the flush, only a next that begins with the marker gives an SMS. A tail or stray
        // bytes on their own give none.
        QCOMPARE(collect(ModemClient::XinKuKa, rest).sms.size(), next.startsWith("+NEW_SMS:") ? 1 : 0);
    }

    // Once a stream was seen to write an SMS in pieces, the same split no longer cuts one.
    void nextSplitArrivesWhole_data()
    {
        QTest::addColumn<qsizetype>("cut");
        QTest::addColumn<qint64>("gapMs");
        const QByteArray a = sms(kPhone1, QStringLiteral("验证码 1234，请勿泄露"));
        QTest::newRow("in the text, 10 ms") << a.indexOf("1234") + 2 << qint64(10);
        QTest::newRow("after a whole character, 25 ms") << a.indexOf(gbk(QStringLiteral("证"))) << qint64(25);
        QTest::newRow("in the text, just within the quiet")
            << a.indexOf("1234") + 2 << ModemStreamFramer::kSettleMs - 1;
    }
    void nextSplitArrivesWhole()
    {
        QFETCH(qsizetype, cut);
        QFETCH(qint64, gapMs);
        const QByteArray a = sms(kPhone1, QStringLiteral("验证码 1234，请勿泄露"));
        ModemStreamFramer framer = framerFor(ModemClient::XinKuKa, {kPhone1});
        qint64 now = 0;
        // Feeds the message in two pieces `gapMs` apart, letting whatever falls due go.
        auto send = [&] {
            QList<ModemFrame> frames = framer.feed(a.left(cut), now);
            frames += framer.expire(now + gapMs);
            frames += framer.feed(a.mid(cut), now + gapMs);
            // Each send moves the clock past gapMs + kMaxSettleMs, beyond any wait, so two sends
            // never share a held message.
            now += gapMs + ModemStreamFramer::kMaxSettleMs;
            frames += framer.expire(now);
            return frames;
        };
        // The gap exceeds kGraceMs, so the first send forwards only the head. The tail then
        // arrives within kSettleMs and is counted as a cut.
        const QList<ModemFrame> first = send(); // the first one goes on cut
        // The forwarded content is the head's bytes after the last separator, up to the cut. For
        // the 10 ms row that is the text up to "12".
        QCOMPARE(collect(ModemClient::XinKuKa, first).sms,
            QStringList{
                kPhone1 + QLatin1Char('|') + fromGbk(a.left(cut).mid(a.lastIndexOf("\xA9\xAB") + 2))});
        QCOMPARE(framer.cutRecords(), 1);
        // The grace grew past the gap, to kSettleMs + 2 * gapMs per afterHandOn. The same split
        // then falls inside it, so the second send comes out whole with no new cut.
        QVERIFY(framer.graceMs() > gapMs);
        const QList<ModemFrame> second = send();
        QCOMPARE(second, QList<ModemFrame>{ModemFrame{a}});
        QCOMPARE(framer.cutRecords(), 1);
    }

    // A message arriving a little at a time is held across its pauses, however long the
    // pauses are up to the bound, and comes out whole.
    void slowStream_data()
    {
        QTest::addColumn<int>("paceMs");
        QTest::addColumn<int>("chunk");
        QTest::newRow("a byte every 100 ms") << 100 << 1;
        QTest::newRow("a byte every 40 ms") << 40 << 1;
        QTest::newRow("five bytes every 600 ms") << 600 << 5;
    }
    void slowStream()
    {
        QFETCH(int, paceMs);
        QFETCH(int, chunk);
        ModemStreamFramer framer = framerFor(ModemClient::XinKuKa, kPool);
        const QByteArray stream
            = sms(kPhone1, QStringLiteral("验证码 1234")) + sms(kPhone2, QStringLiteral("5678"));
        QList<ModemFrame> frames;
        qint64 now = 0;
        // Each chunk is fed paceMs after the one before it. Every pause is first given the chance
        // to release something.
        for (qsizetype at = 0; at < stream.size(); at += chunk, now += paceMs) {
            frames += framer.expire(now); // the quiet before these bytes
            frames += framer.feed(stream.mid(at, chunk), now);
        }
        QCOMPARE(frames.size(), 1); // the first ended where the second began
        // kMaxSettleMs after the last chunk releases the second message.
        frames += framer.expire(now + ModemStreamFramer::kMaxSettleMs);
        QCOMPARE(collect(ModemClient::XinKuKa, frames).sms,
            (QStringList{QStringLiteral("13800000001|验证码 1234"), QStringLiteral("13800000002|5678")}));
    }

    // What waits for more is bounded in time.
    void waitsAreBounded_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("dueMs");
        QTest::addColumn<bool>("forwarded");
        // The deadline depends on how the held bytes end: an unfinished header waits
        // kHeaderWaitMs, and so does a header with empty text.
        QTest::newRow("unfinished header")
            << gbk(QStringLiteral("+NEW_SMS:1┇138")) << ModemStreamFramer::kHeaderWaitMs << false;
        QTest::newRow("header without text")
            << gbk(QStringLiteral("+NEW_SMS:1┇138┇t┇1┇")) << ModemStreamFramer::kHeaderWaitMs << true;
        // An unfinished header inside a text holds the whole SMS for kHeaderWaitMs. A partial
        // marker word or half a character waits only kSettleMs, and a complete SMS waits kGraceMs,
        // line end or not.
        QTest::newRow("unfinished header in a text")
            << sms(kPhone1, QStringLiteral("x +NEW_SMS:1┇13800000002")) << ModemStreamFramer::kHeaderWaitMs
            << true;
        QTest::newRow("start of a marker word")
            << sms(kPhone1, QStringLiteral("x +NEW_S")) << ModemStreamFramer::kSettleMs << true;
        QTest::newRow("complete SMS")
            << sms(kPhone1, QStringLiteral("验证码 1234")) << ModemStreamFramer::kGraceMs << true;
        QTest::newRow("complete SMS with a line end")
            << sms(kPhone1, QStringLiteral("码 1234\r\n")) << ModemStreamFramer::kGraceMs << true;
        QTest::newRow("ending inside a Chinese character")
            << sms(kPhone1, QStringLiteral("验证码")).chopped(1) << ModemStreamFramer::kSettleMs << true;
        // A bare device report is held for kSettleMs and is not forwarded as an SMS.
        QTest::newRow("device report")
            << QByteArray("+DEVICES:2\r\n") << ModemStreamFramer::kSettleMs << false;
    }
    void waitsAreBounded()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, dueMs);
        QFETCH(bool, forwarded);
        ModemStreamFramer framer = framerFor(ModemClient::XinKuKa, kPool);
        QVERIFY(framer.feed(data, 0).isEmpty());
        QCOMPARE(framer.deadline(), std::optional<qint64>(dueMs));
        // Whatever the wait, the held bytes come out unchanged as one frame exactly at the
        // deadline. forwarded says whether newSmsIn finds an SMS in that frame.
        QVERIFY(framer.expire(dueMs - 1).isEmpty());
        const QList<ModemFrame> frames = framer.expire(dueMs);
        QCOMPARE(frames, QList<ModemFrame>{ModemFrame{data}});
        QCOMPARE(newSmsIn(ModemClient::XinKuKa, frames.first().bytes).has_value(), forwarded);
    }

    // A text that never stops arriving is still taken after the longest hold.
    void holdIsBounded()
    {
        ModemStreamFramer framer;
        QList<ModemFrame> frames = framer.feed(sms(kPhone1, QStringLiteral("a")), 0);
        qint64 now = 0;
        // Steps of kGraceMs - 1 keep the grace from ever running out, so only kMaxHoldMs forces
        // the text out. The check that now equals kMaxHoldMs needs kMaxHoldMs to be a multiple of
        // kGraceMs - 1.
        while (frames.isEmpty() && now <= ModemStreamFramer::kMaxHoldMs) {
            now += ModemStreamFramer::kGraceMs - 1;
            frames += framer.expire(now);
            // A byte keeps arriving after each expire, at the same moment, so the SMS never goes
            // quiet.
            frames += framer.feed("b", now);
        }
        QCOMPARE(frames.size(), 1);
        QCOMPARE(now, ModemStreamFramer::kMaxHoldMs);
    }

    // After a message too long to be one, the stream goes on with the next message, wherever
    // the reads and the size bound fall in the long message's characters.
    void afterAnOversizedMessage_data()
    {
        QTest::addColumn<QByteArray>("huge");
        QTest::addColumn<qsizetype>("readSize");
        QTest::addColumn<QString>("droppedPhone"); // of the message reported as dropped
        // sms() with empty content gives a bare header, and hugeText adds 10 MiB plus one byte of
        // text.
        const QByteArray longSms = sms(kPhone1, QString()) + hugeText(10 * 1024 * 1024);
        QTest::newRow("10 MB SMS, one read") << longSms << qsizetype(0) << kPhone1;
        // 65537 is odd, so the read boundaries drift across character starts and fall inside
        // characters.
        QTest::newRow("10 MB SMS, odd reads") << longSms << qsizetype(65537) << kPhone1;
        QTest::newRow("1 MB SMS, small odd reads")
            << sms(kPhone1, QString()) + hugeText(1024 * 1024) << qsizetype(4093) << kPhone1;
        // hugeText(kMaxFrameBytes) alone is one byte longer than kMaxFrameBytes, so the message is
        // just over the bound.
        QTest::newRow("just past the bound")
            << sms(kPhone1, QString()) + hugeText(ModemStreamFramer::kMaxFrameBytes) << qsizetype(1000)
            << kPhone1;
        // Junk with no header, so the dropped frame yields no phone.
        QTest::newRow("1 MB of junk")
            << QByteArray("\xFF") + hugeText(1024 * 1024) << qsizetype(7001) << QString();
    }
    void afterAnOversizedMessage()
    {
        QFETCH(QByteArray, huge);
        QFETCH(qsizetype, readSize);
        QFETCH(QString, droppedPhone);
        ModemStreamFramer framer = framerFor(
            ModemClient::XinKuKa, {QStringLiteral("1:") + kPhone1, QStringLiteral("2:") + kPhone2});
        const QByteArray stream = huge + sms(kPhone2, QStringLiteral("after 码"));
        QList<ModemFrame> frames;
        // A readSize of 0 feeds the whole stream as one read.
        const qsizetype step = readSize > 0 ? readSize : stream.size();
        for (qsizetype at = 0; at < stream.size(); at += step)
            frames += framer.feed(stream.mid(at, step), 0);
        frames += framer.flush();
        QCOMPARE(
            collect(ModemClient::XinKuKa, frames).sms, QStringList{QStringLiteral("13800000002|after 码")});
        // The long one is reported with its whole length, and with its phone where it had one.
        QCOMPARE(frames.first().droppedBytes, huge.size());
        // The dropped frame's bytes still start with the header, so the phone can be read from
        // them, or nothing for junk.
        const ModemMessage dropped = readModemMessage(ModemClient::XinKuKa, frames.first().bytes);
        QCOMPARE(dropped.sms.phone, droppedPhone);
    }

    // The bridge on a real connection: what reaches the upload and what reaches the log.
    void bridge_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<int>("paceMs"); // quiet before every read but the first
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logged");

        // Stored as ints because the column is int; bridge() converts them back with
        // SocketMode(mode).
        const int xin = int(SocketMode::XinKuKa);
        const int sim = int(SocketMode::Simulator);
        const int kwt = int(SocketMode::KuWangTong);
        const QByteArray b = sms(kPhone2, QStringLiteral("code 5678"));
        // The log line expected when a message begins inside the text before it.
        const QString split = SocketBridge::splitLine(kPhone1, kPhone2);
        const QByteArray bigText = sms(kPhone1, QString()) + hugeText(10 * 1024 * 1024);

        // The known pairs set in bridge() lack the forged phone, so the text stays whole and
        // nothing is logged.
        QTest::newRow("forged header in an SMS")
            << xin << QList<QByteArray>{sms(kPhone1, kForgedText)} << 0
            << QStringList{kPhone1 + QLatin1Char('|') + kForgedText} << QStringList{};
        // Two SMS in one write log one split line that names both phones.
        QTest::newRow("two SMS back to back")
            << xin << QList<QByteArray>{sms(kPhone1, QStringLiteral("one")) + b} << 0
            << QStringList{kPhone1 + QStringLiteral("|one"), kPhone2 + QStringLiteral("|code 5678")}
            << QStringList{split};
        // The simulator's pool is what its device report says; without one, no header inside a
        // text begins a message.
        QTest::newRow("forged header, simulator")
            << sim << QList<QByteArray>{sms(kPhone1, kForgedText)} << 0
            << QStringList{kPhone1 + QLatin1Char('|') + kForgedText} << QStringList{};
        // In simulator mode the pairs come from the device report, not from setKnownPairs. COM7
        // with its phone lets the second message split off, while the forged row above stays
        // whole.
        QTest::newRow("two SMS back to back, simulator with its report")
            << sim
            << QList<QByteArray>{gbk(QStringLiteral("+DEVICES:1┇COM7:13800000007\r\n")),
                   sms(kPhone1, QStringLiteral("one"))
                       + sms(QStringLiteral("13800000007"), QStringLiteral("two"))}
            << 0 << QStringList{kPhone1 + QStringLiteral("|one"), QStringLiteral("13800000007|two")}
            << QStringList{SocketBridge::splitLine(kPhone1, QStringLiteral("13800000007"))};
        // KuWangTong with 500 ms between writes: marker words stay text, and each write gives one
        // message.
        QTest::newRow("marker words")
            << kwt
            << QList<QByteArray>{sms(kPhone1, QStringLiteral("提醒 NEW_SMS 不是新消息 验证码 4455")),
                   sms(kPhone2, QStringLiteral("设备 +DEVICES: 字样 验证码 6677"))}
            << 500
            << QStringList{kPhone1 + QStringLiteral("|提醒 NEW_SMS 不是新消息 验证码 4455"),
                   kPhone2 + QStringLiteral("|设备 +DEVICES: 字样 验证码 6677")}
            << QStringList{};
        QTest::newRow("separator in the text")
            << xin << QList<QByteArray>{sms(kPhone1, QStringLiteral("a┇b"))} << 0
            << QStringList{kPhone1 + QStringLiteral("|a┇b")} << QStringList{};
        QTest::newRow("malformed, then an SMS")
            << xin << QList<QByteArray>{gbk(QStringLiteral("+NEW_SMS:1┇138┇t┇only")) + b} << 0
            << QStringList{kPhone2 + QStringLiteral("|code 5678")} << QStringList{};
        // Nothing is uploaded, and only the no-phone notice is logged.
        QTest::newRow("no phone") << xin << QList<QByteArray>{gbk(QStringLiteral("+NEW_SMS:┇┇┇┇"))} << 0
                                  << QStringList{}
                                  << QStringList{QStringLiteral("收到一条没有手机号的短信，未上传")};
        QTest::newRow("a byte every 100 ms")
            << xin << bytewise(sms(kPhone1, QStringLiteral("验证码 1234"))) << 100
            << QStringList{kPhone1 + QStringLiteral("|验证码 1234")} << QStringList{};
        const QByteArray c = sms(kPhone1, QStringLiteral("code 1234 end"));
        const QByteArray d = sms(kPhone2, QStringLiteral("码 5678 尾"));
        // The content up to the cut is "code 12", which is what a cut upload carries.
        const qsizetype cCut = c.indexOf("34 end");
        const qsizetype dCut = d.indexOf("78");
        // Two writes with no pause between them arrive as one message.
        QTest::newRow("SMS in two writes at once")
            << xin << QList<QByteArray>{c.left(cCut), c.mid(cCut)} << 0
            << QStringList{kPhone1 + QStringLiteral("|code 1234 end")} << QStringList{};
        // A 10 ms pause forwards c's head and logs the new wait of kSettleMs + 2 * 10. d's split
        // at the same pause then arrives whole.
        QTest::newRow("SMS in two writes 10 ms apart, twice")
            << xin << QList<QByteArray>{c.left(cCut), c.mid(cCut), d.left(dCut), d.mid(dCut)} << 10
            << QStringList{kPhone1 + QStringLiteral("|code 12"), kPhone2 + QStringLiteral("|码 5678 尾")}
            << QStringList{
                   QStringLiteral("一条短信分两次送达，只上传了前一部分；此后每条短信等待%1毫秒再上传")
                       .arg(ModemStreamFramer::kSettleMs + 2 * 10)};
        // The cut falls inside a character, and 20 ms is within kSettleMs, so d is uploaded whole
        // with nothing logged.
        QTest::newRow("SMS in two writes inside a character, 20 ms apart")
            << xin
            << QList<QByteArray>{d.left(d.indexOf(gbk(QStringLiteral("尾"))) + 1),
                   d.mid(d.indexOf(gbk(QStringLiteral("尾"))) + 1)}
            << 20 << QStringList{kPhone2 + QStringLiteral("|码 5678 尾")} << QStringList{};
        // The oversized line carries the whole length of bigText. b then begins inside that text,
        // so a split line follows.
        QTest::newRow("after a 10 MB SMS")
            << xin << QList<QByteArray>{bigText + b} << 0
            << QStringList{kPhone2 + QStringLiteral("|code 5678")}
            << QStringList{SocketBridge::oversizedLine(kPhone1, bigText.size()), split};
        QTest::newRow("a 10 MB SMS alone")
            << xin << QList<QByteArray>{bigText} << 0 << QStringList{}
            << QStringList{SocketBridge::oversizedLine(kPhone1, bigText.size())};
    }
    void bridge()
    {
        QFETCH(int, mode);
        QFETCH(QList<QByteArray>, reads);
        QFETCH(int, paceMs);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logged);

        ManualClock clock;
        // cleanup resets the instance after the test, so the stack clock never outlives its use.
        Clock::setInstance(&clock);
        QTcpServer server;
        // Port 0 lets the system pick a free port, which the bridge is given through serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        LogBox log;
        QStringList lines;
        // Trimmed so expected lines need no trailing whitespace.
        log.setLineObserver([&](const LogBox::Line &line) { lines.append(line.text.trimmed()); });
        QStringList got;
        SocketBridge bridge(
            log,
            [&](const QString &phone, const QString &content) {
                got.append(phone + QLatin1Char('|') + content);
            },
            server.serverPort());
        // Pairs COM1 with kPhone1 and COM2 with kPhone2, the slots that sms() gives them.
        bridge.setKnownPairs([](const QString &port, const QString &phone) {
            return (modemPortKey(port) == QLatin1String("1") && phone == kPhone1)
                || (modemPortKey(port) == QLatin1String("2") && phone == kPhone2);
        });
        qint64 read = 0;
        connect(&bridge, &SocketBridge::dataRead, this, [&](qint64 bytes) { read += bytes; });

        bridge.connectClient(SocketMode(mode));
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *peer = server.nextPendingConnection();
        // The connection's line is checked and then removed, so logged lists only lines caused by
        // the data.
        QTRY_COMPARE(lines.size(), 1); // the connection's outcome
        QVERIFY(lines.takeFirst().contains(QStringLiteral("成功")));

        qint64 written = 0;
        for (qsizetype i = 0; i < reads.size(); ++i) {
            // The clock moves only between reads, after the bridge has reported taking in every
            // byte so far, so paceMs is the quiet it sees before each read.
            if (i > 0) {
                clock.advance(paceMs);
                QCoreApplication::sendPostedEvents(); // what was due in the pause runs first
            }
            peer->write(reads.at(i));
            written += reads.at(i).size();
            QTRY_COMPARE(read, written);
        }
        // kMaxHoldMs past the last read is beyond any wait, so everything still held is released.
        clock.advance(ModemStreamFramer::kMaxHoldMs);
        QCoreApplication::sendPostedEvents(); // the quiet's end
        QCOMPARE(got, expected);
        QCOMPARE(lines, logged);
        delete peer;
    }

    // On a real connection a complete SMS goes on as soon as the grace is over.
    void bridgeForwardsAfterTheGrace()
    {
        ManualClock clock;
        Clock::setInstance(&clock);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        LogBox log;
        int lines = 0;
        log.setLineObserver([&](const LogBox::Line &) { ++lines; });
        QStringList got;
        SocketBridge bridge(
            log,
            [&](const QString &phone, const QString &content) {
                got.append(phone + QLatin1Char('|') + content);
            },
            server.serverPort());
        qint64 read = 0;
        connect(&bridge, &SocketBridge::dataRead, this, [&](qint64 bytes) { read += bytes; });
        bridge.connectClient(SocketMode::Simulator);
        QTRY_VERIFY(server.hasPendingConnections());
        // Owned by unique_ptr, so the socket is deleted when the test leaves, on failure too.
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QTRY_COMPARE(lines, 1); // connected

        const QByteArray a = sms(kPhone1, QStringLiteral("验证码 1234"));
        peer->write(a);
        QTRY_COMPARE(read, a.size());
        // One millisecond before the grace ends nothing is uploaded. At the grace the SMS goes on,
        // and no line beyond the connection's is logged.
        clock.advance(ModemStreamFramer::kGraceMs - 1);
        QCoreApplication::sendPostedEvents();
        QVERIFY(got.isEmpty());
        clock.advance(1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(got, QStringList{kPhone1 + QStringLiteral("|验证码 1234")});
        QCOMPARE(lines, 1);
    }

    // The grace's timer comes late (the bridge's thread was kept busy) while the rest of the
    // SMS already waits on the socket: the rest is read first and the SMS goes on whole.
    void lateTimerReadsWhatArrivedFirst()
    {
        ManualClock clock;
        Clock::setInstance(&clock);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        LogBox log;
        int lines = 0;
        log.setLineObserver([&](const LogBox::Line &) { ++lines; });
        QStringList got;
        SocketBridge bridge(
            log,
            [&](const QString &phone, const QString &content) {
                got.append(phone + QLatin1Char('|') + content);
            },
            server.serverPort());
        qint64 read = 0;
        connect(&bridge, &SocketBridge::dataRead, this, [&](qint64 bytes) { read += bytes; });
        bridge.connectClient(SocketMode::Simulator);
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QTRY_COMPARE(lines, 1); // connected

        const QByteArray a = sms(kPhone1, QStringLiteral("验证码 1234 end"));
        // The head ends in "12", and the tail "34 end" is what the bridge must read before
        // forwarding.
        const qsizetype cut = a.indexOf("34 end");
        peer->write(a.left(cut));
        QTRY_COMPARE(read, cut);
        // The rest is sent, but the bridge's thread runs nothing before its timer is due.
        peer->write(a.mid(cut));
        // Pushes the tail onto the socket before the clock moves.
        QVERIFY(peer->flush());
        clock.advance(ModemStreamFramer::kGraceMs);
        // read already equals the full size while nothing has been uploaded. The bridge took in
        // the waiting bytes before acting on the grace that ran out, so the SMS grew instead of
        // going on cut.
        QCoreApplication::sendPostedEvents(); // the timer's end, nothing else
        QCOMPARE(read, a.size());
        QVERIFY(got.isEmpty());
        clock.advance(ModemStreamFramer::kMaxHoldMs);
        QCoreApplication::sendPostedEvents();
        // The full SMS goes on once, and no cut line was logged.
        QCOMPARE(got, QStringList{kPhone1 + QStringLiteral("|验证码 1234 end")});
        QCOMPARE(lines, 1); // nothing was cut
    }
};

// A QCoreApplication main with no GUI gives the event loop that the sockets, timers and QTRY waits
// rely on. The moc include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TestModemStream)
#include "tst_modemstream.moc"
