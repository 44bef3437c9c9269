// The built-in clip and its playback without an audio device.
#include "buyer/CodeArrivedSound.h"
#include "ui/QtPrompts.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

using namespace vq;

namespace {
int g_warnings = 0;
QtMessageHandler g_previous = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++g_warnings;
    g_previous(type, context, message);
}
quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
} // namespace

class TestCodeArrivedSound final : public QObject
{
    Q_OBJECT
private slots:
    void clipFormat()
    {
        const QByteArray wav = codeArrivedSound();
        QVERIFY(wav.size() > 44);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le16(wav, 20), quint16(1)); // PCM
        QCOMPARE(le16(wav, 22), quint16(2));
        QCOMPARE(le32(wav, 24), quint32(22050));
        QCOMPARE(le16(wav, 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(wav, 40), quint32(300000));
        QCOMPARE(wav.size(), 44 + 300000);
    }

    // Without a sound device (CI, offscreen) playing returns at once, repeatedly, without
    // piling up warnings; broken clips are ignored.
    void playsWithoutBlocking()
    {
        QtPrompts prompts;
        g_previous = qInstallMessageHandler(countWarnings);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 5; ++i)
            prompts.playSound(codeArrivedSound());
        prompts.playSound(QByteArray("RIFF"));
        prompts.playSound(codeArrivedSound().left(60));
        prompts.playSound(QByteArray());
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(50);
        qInstallMessageHandler(g_previous);
        QVERIFY2(g_warnings <= 1, qPrintable(QString::number(g_warnings)));
    }
};

QTEST_MAIN(TestCodeArrivedSound)
#include "tst_codearrivedsound.moc"
