#include "merchant/bridge/ModemStream.h"

#include "platform/Codecs.h"

#include <array>

namespace vq {

namespace {

constexpr std::array<const char *, 5> kMarkers
    = {"+NEW_SMS", "NEW_SMS", "+DEVICES:", "+SMS_SUCCESS:", "+SMS_FAIL"};
constexpr char kSeparatorLead = char(0xA9); // "┇" in GBK: A9 AB
constexpr char kSeparatorTrail = char(0xAB);

enum class Match { No, Yes, Partial };

// Whether a marker starts at `at`; Partial when the data ends inside one.
Match markerAt(const QByteArray &data, qsizetype at)
{
    bool partial = false;
    for (const char *marker : kMarkers) {
        const QByteArrayView m(marker);
        // The bare form inside "+NEW_SMS" is the same marker, already seen one byte earlier.
        if (m.front() == 'N' && at > 0 && data.at(at - 1) == '+')
            continue;
        const QByteArrayView rest = QByteArrayView(data).sliced(at);
        if (rest.size() >= m.size()) {
            if (rest.first(m.size()) == m)
                return Match::Yes;
        } else if (m.first(rest.size()) == rest) {
            partial = true;
        }
    }
    return partial ? Match::Partial : Match::No;
}

bool startsNewSms(const QByteArray &frame)
{
    return frame.startsWith("+NEW_SMS") || frame.startsWith("NEW_SMS");
}

bool startsMessage(const QByteArray &frame)
{
    return markerAt(frame, 0) == Match::Yes;
}

// Bytes of the GBK character that starts at `at` (0: the data ends inside it). GBK leads are
// 0x81-0xFE with one trail byte; GB18030 adds four-byte forms whose second byte is a digit.
qsizetype charLength(const QByteArray &data, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(data.at(at));
    if (lead < 0x81 || lead == 0xFF)
        return 1;
    if (at + 1 >= data.size())
        return 0;
    const auto second = static_cast<unsigned char>(data.at(at + 1));
    if (second >= 0x30 && second <= 0x39)
        return at + 3 < data.size() ? 4 : 0;
    return 2;
}

} // namespace

QList<QByteArray> ModemStreamFramer::feed(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    m_buffer.append(bytes);
    qsizetype at = m_scanned;
    while (at < m_buffer.size()) {
        if (at > 0) {
            const Match match = markerAt(m_buffer, at);
            if (match == Match::Partial)
                break; // wait for the rest of a possible marker
            if (match == Match::Yes) {
                const QByteArray current = m_buffer.left(at);
                const bool cut = current.endsWith('\n') || !startsMessage(current)
                    || (startsNewSms(current) && m_separators >= 4);
                if (cut) {
                    frames.append(current);
                    m_buffer.remove(0, at);
                    at = 0;
                    m_separators = 0;
                }
            }
        }
        const qsizetype length = charLength(m_buffer, at);
        if (length == 0)
            break; // the data ends inside a character
        if (length == 2 && m_buffer.at(at) == kSeparatorLead && m_buffer.at(at + 1) == kSeparatorTrail)
            ++m_separators;
        at += length;
    }
    m_scanned = at;
    if (m_buffer.size() > kMaxFrameBytes) {
        // No sender writes messages this long: drop the bytes rather than grow without end.
        m_buffer.clear();
        m_scanned = 0;
        m_separators = 0;
    }
    return frames;
}

QList<QByteArray> ModemStreamFramer::flush()
{
    QList<QByteArray> frames;
    if (!m_buffer.isEmpty())
        frames.append(m_buffer);
    m_buffer.clear();
    m_scanned = 0;
    m_separators = 0;
    return frames;
}

std::optional<NewSms> newSmsIn(ModemClient client, const QByteArray &message)
{
    if (client == ModemClient::XinKuKa) {
        // A message carrying a device list is ignored even when it also names a new SMS.
        if (message.contains("+DEVICES:") || !message.contains("+NEW_SMS:"))
            return std::nullopt;
    } else if (!message.contains("NEW_SMS")) {
        return std::nullopt;
    }
    const QStringList parts = fromGbk(message).split(QChar(0x2507));
    if (parts.size() != 5)
        return std::nullopt;
    return NewSms{parts.at(1), parts.at(4)};
}

} // namespace vq
