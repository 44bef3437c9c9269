/*
 * Tests SettingsFile, an INI reader and writer that keeps no cache, along with protectSecret and
 * unprotectSecret, which guard the login password key. init gives each test a fresh temporary
 * folder and points the secret key path into it, so password tests create and read their key
 * there. cleanup clears that path and removes the folder. The checks cover round trips, byte-exact
 * preservation of untouched lines, and tolerant reading of hand-written files. They also cover
 * refusing bad names, turning line breaks in values into spaces, mode 0600 on both files, and
 * writes from several threads.
 */
#include "platform/SecretBox.h"
#include "platform/SettingsFile.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <sys/stat.h>

using namespace vq;
namespace keys = vq::settings;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// On a failed open, QVERIFY records the failure and returns from this helper only, skipping the
// write.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSettings final : public QObject
{
    Q_OBJECT
private:
    QString iniPath() const { return m_dir->filePath(QStringLiteral("vq.ini")); }
    QString keyPath() const { return m_dir->filePath(QStringLiteral("secret.key")); }

    // Recreated in init and destroyed in cleanup, so every test slot starts with an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // Test mode makes QStandardPaths return test-only locations, which defaultPath below is
    // compared against.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Points protectSecret and unprotectSecret at a key file in the fresh folder, so each test
        // starts with no key.
        setSecretKeyPathForTesting(keyPath());
    }

    void cleanup()
    {
        setSecretKeyPathForTesting(QString());
        m_dir.reset();
    }

    // Values containing "=", ";", "#", outer blanks or quotes, and the empty value, must come back
    // exactly. So the writer neither trims, quotes nor treats them as comments.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("account") << keys::accountSection << keys::loginAccountKey
                                 << QStringLiteral("张三abc");
        QTest::newRow("upload mode") << keys::loginConfigSection << keys::smsUploadModeKey
                                     << QStringLiteral("1");
        QTest::newRow("template") << keys::forwardSection << keys::forwardTemplateKey
                                  << QStringLiteral("【{项目}】{号码}：{验证码}");
        QTest::newRow("equals signs")
            << keys::forwardSection << keys::forwardTemplateKey << QStringLiteral("a=b==c");
        QTest::newRow("comment marks")
            << keys::forwardSection << keys::forwardTemplateKey << QStringLiteral("a;b #c");
        QTest::newRow("outer blanks")
            << keys::accountSection << keys::loginAccountKey << QStringLiteral("  x  ");
        QTest::newRow("quoted") << keys::accountSection << keys::loginAccountKey << QStringLiteral("\"x\"");
        QTest::newRow("empty") << keys::accountSection << keys::loginAccountKey << QString();
        // The password key goes through protection on write, but must still read back the original
        // text.
        QTest::newRow("password") << keys::accountSection << keys::loginPasswordKey
                                  << QStringLiteral("p@ss 密码=1;");
    }
    void roundTrip()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        SettingsFile settings(iniPath());
        settings.write(section, key, value);
        QCOMPARE(settings.read(section, key), value);
        // Nothing is cached: a second object on the same file sees it too.
        QCOMPARE(SettingsFile(iniPath()).read(section, key), value);
    }

    // Rewriting a key replaces its line in place. A new section is appended after a blank line. A
    // new file gets LF line ends and UTF-8 text.
    void plainIniText()
    {
        SettingsFile settings(iniPath());
        settings.write(keys::accountSection, keys::loginAccountKey, QStringLiteral("张三"));
        settings.write(keys::loginConfigSection, keys::smsUploadModeKey, QStringLiteral("1"));
        settings.write(keys::accountSection, keys::loginAccountKey, QStringLiteral("李四"));
        QCOMPARE(QString::fromUtf8(fileBytes(iniPath())),
            QStringLiteral("[账号]\n登录账号=李四\n\n[登录配置]\n短信上传方式=1\n"));
    }

    // Lines the writer does not touch stay as they were, line ends included.
    void keepsOtherLines()
    {
        putFile(iniPath(),
            QStringLiteral(
                "; 注释\r\n[其他]\r\nk=v\r\n\r\n[账号]\r\n登录账号=旧\r\n备注=留着\r\n\r\n[尾]\r\nz=1\r\n")
                .toUtf8());
        SettingsFile settings(iniPath());
        settings.write(keys::accountSection, keys::loginAccountKey, QStringLiteral("新"));
        // A new key goes after the section's last key line and before the blank line that ends the
        // section, and it uses the file's CRLF line ends.
        settings.write(keys::accountSection, QStringLiteral("新键"), QStringLiteral("2"));
        settings.write(QStringLiteral("其他"), QStringLiteral("k"), QStringLiteral("w"));
        QCOMPARE(QString::fromUtf8(fileBytes(iniPath())),
            QStringLiteral("; "
                           "注释\r\n[其他]\r\nk=w\r\n\r\n[账号]\r\n登录账号=新\r\n备注=留着\r\n新键="
                           "2\r\n\r\n[尾]\r\nz=1\r\n"));
    }

    // The reader trims blanks around names and values, skips a UTF-8 byte-order mark, and compares
    // names without case. It uses the first of two same-named sections, and ignores commented
    // lines and keys outside the asked section. The GBK row's bytes must give the same value as
    // the UTF-8 rows.
    void readsHandWrittenFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks around names")
            << QStringLiteral(" [ 账号 ] \n 登录账号 =  王五  \n").toUtf8() << keys::accountSection
            << keys::loginAccountKey << QStringLiteral("王五");
        QTest::newRow("byte-order mark")
            << QStringLiteral("\uFEFF[账号]\n登录账号=王五\n").toUtf8() << keys::accountSection
            << keys::loginAccountKey << QStringLiteral("王五");
        QTest::newRow("GBK file") << QByteArray(
            "[\xD5\xCB\xBA\xC5]\r\n\xB5\xC7\xC2\xBC\xD5\xCB\xBA\xC5=\xCD\xF5\xCE\xE5\r\n")
                                  << keys::accountSection << keys::loginAccountKey << QStringLiteral("王五");
        QTest::newRow("names ignore case") << QByteArray("[Net]\nHost=h1\n") << QStringLiteral("net")
                                           << QStringLiteral("HOST") << QStringLiteral("h1");
        QTest::newRow("first section counts") << QByteArray("[a]\nk=1\n[a]\nk=2\n") << QStringLiteral("a")
                                              << QStringLiteral("k") << QStringLiteral("1");
        QTest::newRow("key of other section")
            << QByteArray("[a]\nk=1\n[b]\n") << QStringLiteral("b") << QStringLiteral("k") << QString();
        QTest::newRow("key before any section")
            << QByteArray("k=1\n[a]\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        QTest::newRow("commented key")
            << QByteArray("[a]\n;k=1\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        QTest::newRow("missing key") << QByteArray("[a]\nj=1\n") << QStringLiteral("a") << QStringLiteral("k")
                                     << QString();
    }
    void readsHandWrittenFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        putFile(iniPath(), bytes);
        QCOMPARE(SettingsFile(iniPath()).read(section, key), value);
    }

    // Reading creates neither the INI file nor, for the password key, a key file.
    void missingFile()
    {
        SettingsFile settings(iniPath());
        QCOMPARE(settings.read(keys::accountSection, keys::loginAccountKey), QString());
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), QString());
        QVERIFY(!QFile::exists(iniPath()));
        QVERIFY(!QFile::exists(keyPath()));
    }

    // write creates the missing "Documents/sub" folders before writing the file.
    void missingFolderIsCreated()
    {
        const QString path = m_dir->filePath(QStringLiteral("Documents/sub/vq.ini"));
        SettingsFile(path).write(keys::accountSection, keys::loginAccountKey, QStringLiteral("x"));
        QCOMPARE(SettingsFile(path).read(keys::accountSection, keys::loginAccountKey), QStringLiteral("x"));
    }

    // A folder that cannot exist (a file is in its place): writes are lost without a fuss.
    void unwritablePath()
    {
        // A one-byte file named "plain" blocks the folder, so neither the account write nor the
        // password write lands, and the read returns empty.
        putFile(m_dir->filePath(QStringLiteral("plain")), "x");
        const QString path = m_dir->filePath(QStringLiteral("plain/sub/vq.ini"));
        SettingsFile settings(path);
        settings.write(keys::accountSection, keys::loginAccountKey, QStringLiteral("x"));
        settings.write(keys::accountSection, keys::loginPasswordKey, QStringLiteral("y"));
        QCOMPARE(settings.read(keys::accountSection, keys::loginAccountKey), QString());
    }

    // A line break in a value must not start a new key or section.
    void valueCannotInjectLines_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readBack");
        // Each LF, CRLF or lone CR in the value becomes a single space, so the value stays on one
        // line and its bracket or "=" text stays part of the value.
        QTest::newRow("LF") << QStringLiteral("a\n[账号]\n登录账号=evil")
                            << QStringLiteral("a [账号] 登录账号=evil");
        QTest::newRow("CRLF") << QStringLiteral("a\r\n登录账号=evil") << QStringLiteral("a 登录账号=evil");
        QTest::newRow("CR") << QStringLiteral("a\r[账号]") << QStringLiteral("a [账号]");
    }
    void valueCannotInjectLines()
    {
        QFETCH(QString, value);
        QFETCH(QString, readBack);
        SettingsFile settings(iniPath());
        settings.write(keys::accountSection, keys::loginAccountKey, QStringLiteral("me"));
        settings.write(keys::forwardSection, keys::forwardTemplateKey, value);
        QCOMPARE(settings.read(keys::forwardSection, keys::forwardTemplateKey), readBack);
        QCOMPARE(settings.read(keys::accountSection, keys::loginAccountKey), QStringLiteral("me"));
        // Two headers, two key lines and the blank line between the sections make five \n
        // characters. A sixth would mean the value broke onto a new line.
        QCOMPARE(fileBytes(iniPath()).count('\n'), 5);
    }

    // Refused names are an empty or blank name, a "]" in a section, an "=" in a key, a line break
    // in either, and a key starting with ";". For each, the file is never created.
    void badNamesAreNotWritten_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty section") << QString() << QStringLiteral("k");
        QTest::newRow("bracket in section") << QStringLiteral("a]b") << QStringLiteral("k");
        QTest::newRow("newline in section") << QStringLiteral("a\nb") << QStringLiteral("k");
        QTest::newRow("empty key") << QStringLiteral("a") << QStringLiteral(" ");
        QTest::newRow("equals in key") << QStringLiteral("a") << QStringLiteral("k=v");
        QTest::newRow("newline in key") << QStringLiteral("a") << QStringLiteral("k\n[b]");
        QTest::newRow("comment key") << QStringLiteral("a") << QStringLiteral(";k");
    }
    void badNamesAreNotWritten()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        SettingsFile(iniPath()).write(section, key, QStringLiteral("v"));
        QVERIFY(!QFile::exists(iniPath()));
    }

    // The stored password appears neither as plain text, nor as its UTF-8 bytes, nor as their
    // Base64, yet it reads back through the same object.
    void passwordIsProtected()
    {
        const QString password = QStringLiteral("hunter2密码");
        SettingsFile settings(iniPath());
        settings.write(keys::accountSection, keys::loginPasswordKey, password);
        const QByteArray first = fileBytes(iniPath());
        QVERIFY(first.startsWith(QStringLiteral("[账号]\n登录密码=").toUtf8()));
        QVERIFY(!first.contains("hunter2"));
        QVERIFY(!first.contains(password.toUtf8()));
        QVERIFY(!first.contains(password.toUtf8().toBase64()));
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), password);

        // A fresh nonce every time: the same password never gives the same text.
        settings.write(keys::accountSection, keys::loginPasswordKey, password);
        // Comparing whole files shows the stored text changed even though the password did not.
        QVERIFY(fileBytes(iniPath()) != first);
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), password);

        // Only that key is protected.
        settings.write(keys::accountSection, keys::loginAccountKey, password);
        QVERIFY(fileBytes(iniPath()).contains(password.toUtf8()));

        // An empty password is stored as an empty value rather than protected text, and reads back
        // empty.
        settings.write(keys::accountSection, keys::loginPasswordKey, QString());
        QVERIFY(fileBytes(iniPath()).contains(QStringLiteral("登录密码=\n").toUtf8()));
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), QString());
    }

    // Another user's or machine's file (another key) reads as empty, and the key file is
    // never replaced by a read.
    void passwordUnderAnotherKey()
    {
        // A value protected under one key cannot be opened under another. The failed read creates
        // no key file, while protectSecret does.
        SettingsFile settings(iniPath());
        settings.write(keys::accountSection, keys::loginPasswordKey, QStringLiteral("secret"));
        const QByteArray ownKey = fileBytes(keyPath());

        const QString otherKey = m_dir->filePath(QStringLiteral("other.key"));
        setSecretKeyPathForTesting(otherKey);
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), QString());
        QVERIFY(!QFile::exists(otherKey));
        QVERIFY(!protectSecret(QStringLiteral("x")).isEmpty()); // now the other key exists
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), QString());

        setSecretKeyPathForTesting(keyPath());
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), QStringLiteral("secret"));
        // Back on the first key, the value opens again and the key bytes are unchanged.
        QCOMPARE(fileBytes(keyPath()), ownKey);
    }

    // Each row is text unprotectSecret must reject: plain text, non-Base64, non-Latin-1, cut in
    // half, 30 decoded bytes, or a good value with its last decoded byte flipped.
    void storedTextThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("stored");
        // This call runs in the data function, so it creates the key file before any row is
        // tested.
        const QString good = protectSecret(QStringLiteral("secret"));
        QByteArray flipped = QByteArray::fromBase64(good.toLatin1());
        flipped[flipped.size() - 1] = char(flipped.back() ^ 1);
        QTest::newRow("plain text") << QStringLiteral("secret");
        QTest::newRow("not base64") << QStringLiteral("***");
        QTest::newRow("not latin-1") << QStringLiteral("密码");
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QTest::newRow("too short") << QString::fromLatin1(QByteArray(30, 'a').toBase64());
        QTest::newRow("altered") << QString::fromLatin1(flipped.toBase64());
    }
    void storedTextThatCannotBeOpened()
    {
        QFETCH(QString, stored);
        // Rejected text gives an empty string both directly and when read from an INI file.
        QCOMPARE(unprotectSecret(stored), QString());
        putFile(iniPath(), (QStringLiteral("[账号]\n登录密码=") + stored + QLatin1Char('\n')).toUtf8());
        QCOMPARE(SettingsFile(iniPath()).read(keys::accountSection, keys::loginPasswordKey), QString());
    }

    void keyFileIsPrivate()
    {
        // Even with a permissive umask the key file is created for its owner only.
        const mode_t oldMask = ::umask(0);
        const QString stored = protectSecret(QStringLiteral("x"));
        ::umask(oldMask);
        QVERIFY(!stored.isEmpty());
        struct stat info
        {
        };
        // stat returns 0 only if the key file exists. Masking with 07777 keeps every permission
        // bit, including setuid, setgid and sticky, so any extra bit fails the check.
        QCOMPARE(::stat(QFile::encodeName(keyPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(info.st_size, off_t(32));
        // Only the key file is left behind in its folder (no temporary files).
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("secret.key")});
    }

    // oldMode -1 means the file does not exist yet. Otherwise a file with that mode is made first.
    // After the write the mode must be 0600 whatever the umask, so an existing wider mode is
    // narrowed.
    void iniIsPrivate_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("oldMode"); // -1: no file yet
        QTest::newRow("new file, umask 0") << 0 << -1;
        QTest::newRow("new file, umask 022") << 022 << -1;
        QTest::newRow("world-readable file, umask 0") << 0 << 0644;
        QTest::newRow("world-writable file, umask 002") << 002 << 0666;
    }
    void iniIsPrivate()
    {
        QFETCH(int, mask);
        QFETCH(int, oldMode);
        if (oldMode >= 0) {
            putFile(iniPath(), "[x]\ny=1\n");
            QVERIFY(::chmod(QFile::encodeName(iniPath()).constData(), mode_t(oldMode)) == 0);
        }
        const mode_t oldMask = ::umask(mode_t(mask));
        SettingsFile(iniPath()).write(keys::accountSection, keys::loginAccountKey, QStringLiteral("demo"));
        ::umask(oldMask);
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        QCOMPARE(SettingsFile(iniPath()).read(keys::accountSection, keys::loginAccountKey), QStringLiteral("demo"));
    }

    // A key file of the wrong size makes protectSecret fail and is left as it was. The password is
    // then neither stored as plain text nor readable.
    void damagedKeyFileIsNotReplaced()
    {
        putFile(keyPath(), "short");
        QCOMPARE(protectSecret(QStringLiteral("x")), QString());
        QCOMPARE(fileBytes(keyPath()), QByteArray("short"));
        SettingsFile settings(iniPath());
        settings.write(keys::accountSection, keys::loginPasswordKey, QStringLiteral("secret"));
        QVERIFY(!fileBytes(iniPath()).contains("secret"));
        QCOMPARE(settings.read(keys::accountSection, keys::loginPasswordKey), QString());
    }

    // Writers on several threads must not lose each other's keys.
    void concurrentWriters()
    {
        // Four threads each write eight keys into their own section of one shared file. A lost
        // update would show below as a missing key among the 32.
        constexpr int threads = 4;
        constexpr int perThread = 8;
        QList<QThread *> workers;
        for (int t = 0; t < threads; ++t) {
            workers << QThread::create([path = iniPath(), t] {
                SettingsFile settings(path);
                for (int i = 0; i < perThread; ++i)
                    settings.write(
                        QStringLiteral("s%1").arg(t), QStringLiteral("k%1").arg(i), QString::number(i));
            });
            workers.last()->start();
        }
        for (QThread *worker : workers) {
            // Each thread gets up to 30 seconds to finish before the failure is recorded.
            QVERIFY(worker->wait(30000));
            delete worker;
        }
        SettingsFile settings(iniPath());
        for (int t = 0; t < threads; ++t) {
            for (int i = 0; i < perThread; ++i)
                QCOMPARE(settings.read(QStringLiteral("s%1").arg(t), QStringLiteral("k%1").arg(i)),
                    QString::number(i));
        }
    }

    // With test mode on, the default path is vq.ini directly inside the Documents location
    // QStandardPaths reports.
    void defaultPath()
    {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!documents.isEmpty());
        QCOMPARE(SettingsFile::defaultPath(), documents + QStringLiteral("/vq.ini"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
