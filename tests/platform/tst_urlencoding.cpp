/*
 * Qt tests fix the exact output of the URL encoders urlEncodeUtf8, urlEncodeAlnum and formEncode,
 * and of formDecode, FormBody and ApiClient's request sign. A table of fixed rows gives each
 * encoder's expected text. A second check rebuilds every result from QByteArray::toPercentEncoding
 * over Qt's own UTF-8 bytes. Round trips through FormBody and formDecode show that values holding
 * "&", "=", "+" or "%" never add or break parameters. The sign tests require the static and
 * per-instance sign to agree.
 */
#include <QCryptographicHash>
#include "platform/ApiClient.h"
#include "platform/FormBody.h"
#include "platform/UrlEncoding.h"

#include <QTest>

using namespace vq;

class TestUrlEncoding final : public QObject
{
    Q_OBJECT
private slots:
    // Column meanings: utf8 is urlEncodeUtf8 in its default mode, utf8All is urlEncodeUtf8 with
    // false, alnum is urlEncodeAlnum, and form is formEncode.
    void encodings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utf8");
        QTest::addColumn<QString>("utf8All");
        QTest::addColumn<QString>("alnum");
        QTest::addColumn<QString>("form");

        QTest::newRow("empty") << QString() << QString() << QString() << QString() << QString();
        // Letters and digits pass through every encoder except utf8All, which escapes every byte
        // other than a space.
        QTest::newRow("letters digits") << QStringLiteral("Az09") << QStringLiteral("Az09")
                                        << QStringLiteral("%41%7A%30%39") << QStringLiteral("Az09")
                                        << QStringLiteral("Az09");
        // A space becomes "+" in utf8, utf8All and form, but "%20" in alnum. "&" and "=" are
        // escaped everywhere.
        QTest::newRow("space and ampersand")
            << QStringLiteral("a b&c=d") << QStringLiteral("a+b%26c%3Dd") << QStringLiteral("%61+%62%26%63%3D%64")
            << QStringLiteral("a%20b%26c%3Dd") << QStringLiteral("a+b%26c%3Dd");
        // Each encoder keeps a different set of marks. Default utf8 keeps all seven. alnum keeps
        // only "-" and ".". form keeps "-", ".", "_" and "*".
        QTest::newRow("unreserved marks") << QStringLiteral("-._'()*") << QStringLiteral("-._'()*")
                                          << QStringLiteral("%2D%2E%5F%27%28%29%2A")
                                          << QStringLiteral("-.%5F%27%28%29%2A") << QStringLiteral("-._%27%28%29*");
        QTest::newRow("other punctuation")
            << QStringLiteral("~!@#$%^+/?:;,\"<>[]{}|\\`")
            << QStringLiteral("%7E%21%40%23%24%25%5E%2B%2F%3F%3A%3B%2C%22%3C%3E%5B%5D%7B%7D%7C%5C%60")
            << QStringLiteral("%7E%21%40%23%24%25%5E%2B%2F%3F%3A%3B%2C%22%3C%3E%5B%5D%7B%7D%7C%5C%60")
            << QStringLiteral("%7E%21%40%23%24%25%5E%2B%2F%3F%3A%3B%2C%22%3C%3E%5B%5D%7B%7D%7C%5C%60")
            << QStringLiteral("%7E%21%40%23%24%25%5E%2B%2F%3F%3A%3B%2C%22%3C%3E%5B%5D%7B%7D%7C%5C%60");
        QTest::newRow("chinese") << QStringLiteral("中文") << QStringLiteral("%E4%B8%AD%E6%96%87")
                                 << QStringLiteral("%E4%B8%AD%E6%96%87") << QStringLiteral("%E4%B8%AD%E6%96%87")
                                 << QStringLiteral("%E4%B8%AD%E6%96%87");
        QTest::newRow("controls") << QStringLiteral("a\tb\r\n") << QStringLiteral("a%09b%0D%0A")
                                  << QStringLiteral("%61%09%62%0D%0A") << QStringLiteral("a%09b%0D%0A")
                                  << QStringLiteral("a%09b%0D%0A");
        // A NUL byte is dropped by the UTF-8 encoding only.
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                             << QStringLiteral("ab") << QStringLiteral("%61%62") << QStringLiteral("a%00b")
                             << QStringLiteral("a%00b");
        // Multi-byte UTF-8, including a four-byte sequence, is escaped byte by byte the same way
        // by all four encoders.
        QTest::newRow("latin1 and emoji")
            << QString::fromUtf8("\xC3\xA9\xF0\x9F\x98\x80") << QStringLiteral("%C3%A9%F0%9F%98%80")
            << QStringLiteral("%C3%A9%F0%9F%98%80") << QStringLiteral("%C3%A9%F0%9F%98%80")
            << QStringLiteral("%C3%A9%F0%9F%98%80");
    }

    void encodings()
    {
        QFETCH(QString, text);
        QFETCH(QString, utf8);
        QFETCH(QString, utf8All);
        QFETCH(QString, alnum);
        QFETCH(QString, form);
        QCOMPARE(urlEncodeUtf8(text), utf8);
        // Passing false switches urlEncodeUtf8 to escaping everything but the space.
        QCOMPARE(urlEncodeUtf8(text, false), utf8All);
        QCOMPARE(urlEncodeAlnum(text), alnum);
        QCOMPARE(formEncode(text), form);
    }

    // Whatever a user types or a reply carries, the body still has exactly the
    // parameters the request names, and each decodes back to the value sent.
    void formBodyKeepsParameters_data()
    {
        QTest::addColumn<QString>("value");
        // Unescaped, this value would inject an extra "sign" parameter and raise the pair count
        // above three.
        QTest::newRow("ampersand and equals") << QStringLiteral("x&sign=forged&y=1");
        QTest::newRow("plus and percent") << QStringLiteral("1+1=2 %41");
        QTest::newRow("chinese and emoji") << QString::fromUtf8("验证码 \xF0\x9F\x98\x80");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb");
    }
    void formBodyKeepsParameters()
    {
        QFETCH(QString, value);
        FormBody body;
        // add returns the body so calls chain. The sign goes through addEncoded, so signOf's
        // output is written as is.
        body.add(QStringLiteral("token"), QStringLiteral("t0k")).add(QStringLiteral("key"), value);
        body.addEncoded(QStringLiteral("sign"), ApiClient::signOf(QStringLiteral("t0k")));
        const auto pairs = formDecode(body.text().toUtf8());
        QCOMPARE(pairs.size(), 3);
        QCOMPARE(pairs[0], qMakePair(QStringLiteral("token"), QStringLiteral("t0k")));
        QCOMPARE(pairs[1], qMakePair(QStringLiteral("key"), value));
        // Only the third pair's name is checked. Its value depends on signOf.
        QCOMPARE(pairs[2].first, QStringLiteral("sign"));
    }

    void formDecodeOddInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstValue");
        QTest::newRow("empty") << QByteArray() << 0 << QString();
        // A segment without "=" still yields one pair, with an empty value.
        QTest::newRow("no equals") << QByteArray("flag") << 1 << QString();
        // Empty segments between "&" characters are skipped, leaving the single "a=1".
        QTest::newRow("stray ampersands") << QByteArray("&&a=1&&") << 1 << QStringLiteral("1");
        // Malformed percent escapes are kept literally instead of failing the decode.
        QTest::newRow("bad percent kept") << QByteArray("a=%zz%4") << 1 << QStringLiteral("%zz%4");
        // Only the first "=" splits a pair, so the rest of the segment stays in the value.
        QTest::newRow("equals in value") << QByteArray("a=b=c") << 1 << QStringLiteral("b=c");
    }
    void formDecodeOddInput()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(QString, firstValue);
        const auto pairs = formDecode(body);
        QCOMPARE(pairs.size(), count);
        // The value is checked only when a pair exists, because first() needs a non-empty list.
        if (count > 0)
            QCOMPARE(pairs.first().second, firstValue);
    }

    // The encoders write bytes straight from the text; every byte, every kind of UTF-16 unit
    // (lone surrogates too) must come out as Qt's own UTF-8 conversion and percent rule give.
    void encodersMatchTheByteRule_data()
    {
        QTest::addColumn<QString>("text");
        QString everyAscii;
        // The row covers all 128 ASCII units, including NUL and control characters.
        for (char16_t c = 0; c < 0x80; ++c)
            everyAscii += QChar(c);
        QTest::newRow("every ascii") << everyAscii;
        QTest::newRow("two and three bytes") << QString::fromUtf8("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF 中");
        QTest::newRow("pair") << QString::fromUtf8("a\xF0\x9F\x98\x80" "b\xF4\x8F\xBF\xBF");
        QString lone;
        // The string holds a lone high, a lone low, two lows in a row, and a trailing high
        // surrogate.
        lone += QChar(0xD800);
        lone += QLatin1Char('a');
        lone += QChar(0xDC00);
        lone += QChar(0xDC00);
        lone += QChar(0xD83D);
        QTest::newRow("lone surrogates") << lone;
        QTest::newRow("empty") << QString();
    }
    void encodersMatchTheByteRule()
    {
        QFETCH(QString, text);
        // The reference bytes come from Qt's toUtf8, so lone surrogates must be encoded however
        // that conversion writes them.
        const QByteArray utf8 = text.toUtf8();
        // This set is passed as the include set so that escape-all mode escapes it as well.
        const QByteArray unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
        // Excluded spaces are left raw by toPercentEncoding, and this lambda turns them into "+".
        const auto plus = [](QByteArray encoded) { return QString::fromLatin1(encoded.replace(' ', '+')); };
        // NUL bytes are removed only for the urlEncodeUtf8 references. The alnum and form
        // references keep them as "%00".
        QByteArray noNul = utf8;
        noNul.replace('\0', QByteArray());
        // The first argument is kept unescaped and the second is escaped on top of the default
        // rule. Default mode therefore keeps "'()*" and escapes "~".
        QCOMPARE(urlEncodeUtf8(text), plus(noNul.toPercentEncoding(" '()*", "~")));
        QCOMPARE(urlEncodeUtf8(text, false), plus(noNul.toPercentEncoding(" ", unreserved)));
        // With nothing excluded, a space becomes "%20", and "_" and "~" are escaped too.
        QCOMPARE(urlEncodeAlnum(text), QString::fromLatin1(utf8.toPercentEncoding(QByteArray(), "_~")));
        QCOMPARE(formEncode(text), plus(utf8.toPercentEncoding(" *", "~")));

        // A body carries exactly those bytes after its name.
        FormBody body;
        // A plain add uses form encoding. ValueEncoding::Utf8 selects urlEncodeUtf8 instead.
        body.add(QStringLiteral("a"), text).add(QStringLiteral("b"), text, ValueEncoding::Utf8);
        body.addEncoded(QStringLiteral("c"), urlEncodeAlnum(text));
        // Pairs are written as name=value joined by "&", in the order they were added.
        QCOMPARE(body.bytes(),
            QByteArray("a=" + formEncode(text).toLatin1() + "&b=" + urlEncodeUtf8(text).toLatin1() + "&c="
                + urlEncodeAlnum(text).toLatin1()));
        // text() must equal the UTF-8 decoding of bytes().
        QCOMPARE(body.text(), QString::fromUtf8(body.bytes()));
    }

    // A value handed over as already encoded goes as its UTF-8 bytes, whatever it holds.
    void encodedValueGoesAsUtf8()
    {
        FormBody body;
        // addEncoded does no escaping, so the non-ASCII character appears as its three raw UTF-8
        // bytes.
        body.addEncoded(QStringLiteral("k"), QStringLiteral("a中b"));
        QCOMPARE(body.bytes(), QByteArray("k=a\xE4\xB8\xAD" "b"));
        // A default-constructed body is empty, and one addEncoded call makes it non-empty.
        QVERIFY(FormBody().isEmpty());
        QVERIFY(!body.isEmpty());
    }

    void sign_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("sign");
        // The expected signs are 32 lowercase hex characters, the same form as the toHex result in
        // the GBK row.
        QTest::newRow("empty token") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        // The token's GBK bytes are hashed, not its UTF-8 bytes.
        QTest::newRow("gbk bytes") << QStringLiteral("中") << QString::fromLatin1(
            QCryptographicHash::hash(QByteArray("\xD6\xD0"), QCryptographicHash::Md5).toHex());
    }
    void sign()
    {
        QFETCH(QString, token);
        QFETCH(QString, sign);
        QCOMPARE(ApiClient::signOf(token), sign);
        // An instance's sign() must match signOf for the token it was constructed with.
        QCOMPARE(ApiClient(QStringLiteral("http://x"), token).sign(), sign);
    }
};

QTEST_GUILESS_MAIN(TestUrlEncoding)
#include "tst_urlencoding.moc"
