#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vq {

// The loopback protocol of the modem-pool programs: GBK text messages pushed one after
// another on a TCP stream, with no length and no fixed terminator. A message begins with
// its kind ("+NEW_SMS:", "+DEVICES:", "+SMS_SUCCESS:", "+SMS_FAIL", or a bare "NEW_SMS");
// a new-SMS message has five fields separated by "┇", the last one running to the end.
//
// The framer cuts the stream into messages so that a read holding two messages, or a
// message split over two reads, loses nothing. A message ends where the next one begins:
// at a kind marker that starts a line, that follows a complete new-SMS message, or that
// follows bytes which are no message at all. What is left at the end of the data belongs to
// the message under way; the caller flushes it once the stream has been quiet for a moment
// (kSettleMs) or closes. Bytes that are no message come out as frames of their own, which
// the classification below ignores.
class ModemStreamFramer final
{
public:
    static constexpr qint64 kSettleMs = 30;
    static constexpr qsizetype kMaxFrameBytes = 64 * 1024;

    // The messages completed by these bytes.
    QList<QByteArray> feed(const QByteArray &bytes);
    // The message under way, if any (the stream went quiet or closed).
    QList<QByteArray> flush();
    bool hasPending() const { return !m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // character boundary up to which m_buffer has been searched
    int m_separators = 0; // "┇" seen in the current frame up to m_scanned
};

// Which connection a message came in on: the two programs name their kinds differently.
enum class ModemClient {
    XinKuKa, // "新酷卡" and the simulator: new SMS carry "+NEW_SMS:", other kinds are ignored
    KuWangTong, // "酷网通": anything carrying "NEW_SMS"
};

struct NewSms
{
    QString phone;
    QString content;
};

// The SMS a message carries, or nothing: not a new-SMS message for that connection, or not
// exactly five fields.
std::optional<NewSms> newSmsIn(ModemClient client, const QByteArray &message);

} // namespace vq
