// The built-in clip and what reaches the audio output when it is played.
#include "buyer/CodeArrivedSound.h"

#include <QTest>
#include <QtEndian>

using namespace vq;

namespace {

// Reads a little-endian 32-bit value starting at byte offset at; there is no bounds check, so at +
// 4 must lie within bytes.
quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// Keeps every clip handed to it.
class RecordingSink final : public SoundSink
{
public:
    // Stores each clip by value, so a test can inspect every start call after the plays have
    // returned.
    void start(const PcmClip &clip) override { clips.append(clip); }
    QList<PcmClip> clips;
};

// Takes the WAV by value, so the caller's good clip stays intact while two bytes at offset at are
// overwritten.
QByteArray withLe16(QByteArray wav, int at, quint16 value)
{
    qToLittleEndian(value, wav.data() + at);
    return wav;
}

} // namespace

class TestCodeArrivedSound final : public QObject
{
    Q_OBJECT
private slots:
    // Checks the fields of the standard 44-byte WAV header at their fixed offsets: format tag,
    // channel count, sample rate, bits per sample and data chunk size.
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
        // The file is exactly the header plus the 300000 data bytes, with nothing trailing.
        QCOMPARE(wav.size(), 44 + 300000);
    }

    // The output gets the clip's samples in its own format, once per play.
    void samplesReachTheSink()
    {
        RecordingSink sink;
        playCodeArrivedSound(sink);
        playCodeArrivedSound(sink);
        QCOMPARE(sink.clips.size(), 2);
        const PcmClip &clip = sink.clips.first();
        QCOMPARE(clip.format.channelCount(), 2);
        QCOMPARE(clip.format.sampleRate(), 22050);
        QCOMPARE(clip.format.sampleFormat(), QAudioFormat::Int16);
        QCOMPARE(clip.samples.size(), 300000);
        // The sink receives the data bytes unchanged, everything after the 44-byte header.
        QCOMPARE(clip.samples, codeArrivedSound().mid(44));
        QVERIFY(clip.samples.count('\0') < clip.samples.size()); // not silence
    }

    // Each row breaks one thing; "cut inside the data" keeps the full header but only 16 of the
    // 300000 declared data bytes.
    void brokenClipsReachNoSink_data()
    {
        const QByteArray good = codeArrivedSound();
        QTest::addColumn<QByteArray>("wav");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << QByteArray("RIFF");
        QTest::newRow("cut inside the data") << good.left(60);
        QTest::newRow("not RIFF") << QByteArray("RIFX") + good.mid(4);
        // Format tag 3 is IEEE float in the WAV standard, so it is not integer PCM.
        QTest::newRow("not PCM") << withLe16(good, 20, 3);
        QTest::newRow("24 bits") << withLe16(good, 34, 24);
        QTest::newRow("no channels") << withLe16(good, 22, 0);
    }
    void brokenClipsReachNoSink()
    {
        QFETCH(QByteArray, wav);
        RecordingSink sink;
        playClip(sink, wav);
        // A rejected clip must never start the sink, not even with partial samples.
        QCOMPARE(sink.clips.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCodeArrivedSound)
#include "tst_codearrivedsound.moc"
