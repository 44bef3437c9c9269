/*
 * Reads the built-in clip from the Qt resource, parses a RIFF/WAVE byte array into a PcmClip and
 * hands it to a SoundSink. `pcmClip` walks the chunks after the 12-byte header, takes the format
 * from "fmt " and the samples from the first "data" chunk that follows it. `DeviceSoundSink` holds
 * at most one QAudioSink and its QBuffer at a time: each `start` tears down the previous pair, and
 * the sink's own idle or stopped state tears down the current one.
 */
#include "buyer/CodeArrivedSound.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>

// The resource lives in a static library: registering it here keeps the linker from dropping
// it. Q_INIT_RESOURCE declares its function where it is used, so this stays at global scope.
static void registerBuyerResources()
{
    Q_INIT_RESOURCE(buyer);
}

namespace vq {

namespace {

// Little-endian unsigned value of `size` bytes starting at `at`, built from the highest byte down;
// bytes 0x44 0xAC 0x00 0x00 with size 4 give 0xAC44 = 44100. The caller must keep at + size within
// the array.
quint32 readLe(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

} // namespace

QByteArray codeArrivedSound()
{
    // Read once per process; if the resource cannot be opened the clip stays empty and `pcmClip`
    // rejects it.
    static const QByteArray clip = [] {
        registerBuyerResources();
        QFile file(QStringLiteral(":/buyer/CodeArrivedSound.wav"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return clip;
}

std::optional<PcmClip> pcmClip(const QByteArray &wav)
{
    // The 4-byte RIFF size at offset 4 is not checked; only the two tags are.
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<QAudioFormat> format;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qsizetype(readLe(wav, at + 4, 4));
        const qsizetype body = at + 8;
        // A chunk claiming more bytes than remain rejects the whole file rather than reading past
        // its end.
        if (size > wav.size() - body)
            return std::nullopt;
        if (id == "fmt " && size >= 16) {
            // PCM "fmt " layout: format tag at 0, channels at 2, rate at 4, bits per sample at 14;
            // tag 1 is uncompressed PCM.
            const quint32 encoding = readLe(wav, body, 2);
            const int channels = int(readLe(wav, body + 2, 2));
            const int rate = int(readLe(wav, body + 4, 4));
            const int bits = int(readLe(wav, body + 14, 2));
            if (encoding != 1 || channels < 1 || rate < 1)
                return std::nullopt;
            QAudioFormat f;
            f.setChannelCount(channels);
            f.setSampleRate(rate);
            switch (bits) {
            case 8:
                f.setSampleFormat(QAudioFormat::UInt8);
                break;
            case 16:
                f.setSampleFormat(QAudioFormat::Int16);
                break;
            case 32:
                f.setSampleFormat(QAudioFormat::Int32);
                break;
            default:
                return std::nullopt;
            }
            format = f;
        } else if (id == "data" && format) {
            if (size == 0)
                return std::nullopt;
            return PcmClip{*format, wav.mid(body, size)};
        }
        // A 5-byte chunk at 12 puts the next header at 12 + 8 + 5 + 1 = 26.
        at = body + size + (size & 1); // chunks are padded to an even size
    }
    return std::nullopt;
}

DeviceSoundSink::DeviceSoundSink(QObject *parent)
    : QObject(parent)
{ }

DeviceSoundSink::~DeviceSoundSink()
{
    stopPlaying();
}

void DeviceSoundSink::start(const PcmClip &clip)
{
    // No output device (a server, CI, no sound server running): nothing to play.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(clip.format))
        return;
    // The previous clip is stopped only once the new one is known to be playable.
    stopPlaying();
    auto *buffer = new QBuffer(this);
    buffer->setData(clip.samples);
    buffer->open(QIODevice::ReadOnly);
    auto *sink = new QAudioSink(device, clip.format, this);
    m_sink = sink;
    m_buffer = buffer;
    // The sink pulls from the buffer on its own; the caller never waits for the clip.
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // The pointer check ignores a late signal from a sink that has already been replaced.
        if ((state == QAudio::IdleState || state == QAudio::StoppedState) && sink == m_sink)
            stopPlaying();
    });
    sink->start(buffer);
}

void DeviceSoundSink::stopPlaying()
{
    // The pointers are cleared and the signal disconnected before `stop()`, so the StoppedState it
    // causes does not re-enter here; `deleteLater` lets this run from inside the sink's own
    // signal.
    if (QAudioSink *sink = m_sink) {
        m_sink = nullptr;
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (QBuffer *buffer = m_buffer) {
        m_buffer = nullptr;
        buffer->deleteLater();
    }
}

void playClip(SoundSink &sink, const QByteArray &wav)
{
    if (const std::optional<PcmClip> clip = pcmClip(wav))
        sink.start(*clip);
}

void playCodeArrivedSound(SoundSink &sink)
{
    // Parsed once; an unreadable built-in clip means the sink is never started.
    static const std::optional<PcmClip> clip = pcmClip(codeArrivedSound());
    if (clip)
        sink.start(*clip);
}

} // namespace vq
