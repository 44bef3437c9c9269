#include "ui/QtPrompts.h"

#include "platform/ApiClient.h"
#include "platform/TextCut.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QMediaDevices>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <optional>

namespace vq {

namespace {
struct WavClip
{
    QAudioFormat format;
    QByteArray samples;
};

quint32 readLe(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// A RIFF/WAVE file with uncompressed PCM samples: its format and its sample bytes.
std::optional<WavClip> parseWav(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<QAudioFormat> format;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qsizetype(readLe(wav, at + 4, 4));
        const qsizetype body = at + 8;
        if (size > wav.size() - body)
            return std::nullopt;
        if (id == "fmt " && size >= 16) {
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
            return WavClip{*format, wav.mid(body, size)};
        }
        at = body + size + (size & 1); // chunks are padded to an even size
    }
    return std::nullopt;
}

// A window title is one line; anything longer than this is noise.
constexpr qsizetype kTitleMax = 200;

QString caption(QWidget *parent)
{
    return parent && !parent->window()->windowTitle().isEmpty() ? parent->window()->windowTitle()
                                                                 : QStringLiteral("提示");
}
} // namespace

void showReplyText(Prompts &prompts, QWidget *parent, const QString &text)
{
    prompts.information(parent, cutForDisplay(replyTextOrNetworkHint(text)));
}

QtPrompts::QtPrompts(QObject *parent)
    : QObject(parent)
    , m_balloonTimer(new QTimer(this))
{
    m_balloonTimer->setSingleShot(true);
    connect(m_balloonTimer, &QTimer::timeout, this, [this] {
        if (m_balloon)
            m_balloon->hide();
    });
}

QtPrompts::~QtPrompts()
{
    delete m_balloon;
}

void QtPrompts::information(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, caption(parent), cutForDisplay(text));
}

bool QtPrompts::askOkCancel(QWidget *parent, const QString &text)
{
    return QMessageBox::question(parent, caption(parent), cutForDisplay(text), QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok)
        == QMessageBox::Ok;
}

bool QtPrompts::askYesNo(QWidget *parent, const QString &text)
{
    return QMessageBox::question(parent, caption(parent), cutForDisplay(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes)
        == QMessageBox::Yes;
}

Prompts::Input QtPrompts::inputText(QWidget *parent, const QString &title, const QString &prompt, bool masked,
                                    const QString &initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, cutForDisplay(title, kTitleMax), cutForDisplay(prompt),
                                               masked ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    return {ok ? text : QString(), ok};
}

void QtPrompts::balloonTip(QWidget *parent, const QString &text)
{
    // Each console has its own named balloon control (its window's "balloonTipName").
    QWidget *owner = parent ? parent->window() : nullptr;
    const QString ownName = owner ? owner->property(kBalloonTipNameProperty).toString() : QString();
    if (m_balloon && !ownName.isEmpty() && m_balloon->parentWidget() != owner)
        delete m_balloon;
    if (!m_balloon) {
        m_balloon = new QLabel(ownName.isEmpty() ? nullptr : owner);
        m_balloon->setObjectName(ownName.isEmpty() ? QStringLiteral("气球提示") : ownName);
        m_balloon->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_balloon->setStyleSheet(QStringLiteral(
            "QLabel { background: #fffbe6; color: #26272d; border: 1px solid #d9c97a; border-radius: 6px; padding: 6px 10px; }"));
    }
    m_balloon->setText(cutForDisplay(text));
    m_balloon->adjustSize();
    m_balloon->move(QCursor::pos() + QPoint(12, 12));
    m_balloon->show();
    m_balloonTimer->start(2500);
}

void QtPrompts::setClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void QtPrompts::openUrl(const QString &url)
{
    QDesktopServices::openUrl(QUrl(url));
}

void QtPrompts::playSound(const QByteArray &wav)
{
    std::optional<WavClip> clip = parseWav(wav);
    if (!clip)
        return;
    // No output device (a server, CI, no sound server running): silently nothing to play.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(clip->format))
        return;
    stopSound();
    auto *buffer = new QBuffer(this);
    buffer->setData(clip->samples);
    buffer->open(QIODevice::ReadOnly);
    auto *sink = new QAudioSink(device, clip->format, this);
    m_sink = sink;
    m_soundBuffer = buffer;
    // The sink pulls from the buffer on its own; the caller never waits for the clip.
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        if ((state == QAudio::IdleState || state == QAudio::StoppedState) && sink == m_sink)
            stopSound();
    });
    sink->start(buffer);
}

void QtPrompts::stopSound()
{
    if (QAudioSink *sink = m_sink) {
        m_sink = nullptr;
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (QBuffer *buffer = m_soundBuffer) {
        m_soundBuffer = nullptr;
        buffer->deleteLater();
    }
}

} // namespace vq
