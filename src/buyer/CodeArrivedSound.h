#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <optional>

class QAudioSink;
class QBuffer;

namespace vq {

// The built-in voice clip played when a code arrives: RIFF/WAVE, PCM, 2 channels, 22,050 Hz,
// 16 bits, 300,000 bytes of samples. Made by resources/make-code-arrived-sound.sh.
QByteArray codeArrivedSound();

// The format and sample bytes of an uncompressed PCM RIFF/WAVE clip; nothing for anything else.
struct PcmClip
{
    QAudioFormat format;
    QByteArray samples;
};
std::optional<PcmClip> pcmClip(const QByteArray &wav);

// Where a clip's samples go to be heard. start() returns at once; the sink plays on its own.
class SoundSink
{
public:
    virtual ~SoundSink() = default;
    virtual void start(const PcmClip &clip) = 0;
};

// The default audio output. Silent without a device that takes the format; a new clip
// replaces the one still playing.
class DeviceSoundSink final : public QObject, public SoundSink
{
public:
    explicit DeviceSoundSink(QObject *parent = nullptr);
    ~DeviceSoundSink() override;
    void start(const PcmClip &clip) override;

private:
    void stopPlaying();

    QPointer<QAudioSink> m_sink;
    QPointer<QBuffer> m_buffer;
};

// Hands a clip's samples to a sink; a clip that cannot be read is never handed on.
void playClip(SoundSink &sink, const QByteArray &wav);
// The same for the built-in code-arrived clip (read once).
void playCodeArrivedSound(SoundSink &sink);

} // namespace vq
