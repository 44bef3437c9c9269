/*
 * Checks the text conversions of the codec layer against fixed bytes and text. decodeReply turns a
 * reply body into a QString, toGbk and fromGbk convert between QString and GBK bytes, and
 * decodeLocalText stops at a NUL. Each case feeds bytes in and compares the result, so a change to
 * how a leading mark, a NUL or a broken sequence is handled fails exactly one row.
 */
#include "platform/Codecs.h"

#include <QTest>

using namespace vq;

class TestCodecs final : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs raw reply bytes with the text decodeReply must give: an empty body, a leading
    // byte-order mark, a NUL that ends the text early, multi-byte UTF-8 and an invalid byte.
    void decodeReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("plain") << QByteArray(R"({"code":0})") << QStringLiteral(R"({"code":0})");
        QTest::newRow("bom dropped") << QByteArray("\xEF\xBB\xBF{\"a\":1}") << QStringLiteral("{\"a\":1}");
        QTest::newRow("only bom") << QByteArray("\xEF\xBB\xBF") << QString();
        // The explicit length 5 keeps the NUL and the bytes after it inside the array, so the row
        // tests the decoder's stop at the NUL and not the array constructor's.
        QTest::newRow("ends at nul") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
        QTest::newRow("chinese") << QByteArray("\xE7\x99\xBB\xE5\xBD\x95") << QStringLiteral("登录");
        // Characters GBK cannot hold stay intact: nothing is squeezed through GBK.
        QTest::newRow("emoji kept") << QByteArray("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80");
        // The lone invalid byte becomes one U+FFFD replacement character, and the letters on both
        // sides survive.
        QTest::newRow("bad utf8") << QByteArray("a\xFF" "b") << QStringLiteral("a\uFFFDb");
    }
    void decodeReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        QCOMPARE(vq::decodeReply(body), text);
    }

    void gbkRoundTrip()
    {
        const QString text = QStringLiteral("【测试】验证码 123456");
        const QByteArray gbk = toGbk(text);
        // The first character's two GBK bytes are checked directly, so a conversion that fell back
        // to UTF-8 would fail here even if the round trip matched.
        QCOMPARE(gbk.left(2), QByteArray("\xA1\xBE"));
        QCOMPARE(fromGbk(gbk), text);
        // Length 16 keeps the bytes after the NUL in the array, so only decodeLocalText's own stop
        // at the NUL can remove them.
        QCOMPARE(decodeLocalText(QByteArray("example.com\0junk", 16)), QStringLiteral("example.com"));
    }

    // Each conversion starts afresh: bytes ending inside a character leave nothing behind
    // for the next text (a thread reuses its codec), and plain ASCII comes back as it was.
    void conversionsAreIndependent()
    {
        const QByteArray whole = toGbk(QStringLiteral("验证码"));
        // Dropping the last byte leaves half of the final character; the whole array decoded next
        // must still come out exactly.
        const QString cut = fromGbk(whole.left(whole.size() - 1));
        QVERIFY(cut.startsWith(QStringLiteral("验证")));
        QCOMPARE(fromGbk(whole), QStringLiteral("验证码"));
        QCOMPARE(fromGbk(QByteArray("13800000001")), QStringLiteral("13800000001"));
        QCOMPARE(toGbk(QStringLiteral("abc")), QByteArray("abc"));
        QCOMPARE(toGbk(QStringLiteral("a码")), QByteArray("a") + toGbk(QStringLiteral("码")));
    }
};

QTEST_GUILESS_MAIN(TestCodecs)
#include "tst_codecs.moc"
