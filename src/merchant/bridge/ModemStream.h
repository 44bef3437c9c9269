#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace vq {

// Which connection a message came in on: the two programs name their kinds differently.
enum class ModemClient {
    XinKuKa, // "新酷卡" and the simulator: new SMS begin with "+NEW_SMS:", other kinds are ignored
    KuWangTong, // "酷网通": anything carrying "NEW_SMS"
};

// One message cut from the stream.
struct ModemFrame
{
    QByteArray bytes;
    // The message began inside the text of the new SMS before it, where a complete header for
    // a port and phone of the pool stood (two SMS written back to back, or a text that holds a
    // header): worth a line in the log naming both phones.
    bool splitFromText = false;
    // The message outgrew kMaxFrameBytes and was dropped: `bytes` holds only its beginning
    // (its header), this its whole length.
    qint64 droppedBytes = 0;

    bool operator==(const ModemFrame &) const = default;
};

// A port as the programs write it ("COM9", "9", "09") reduced to what names the slot, so the
// port of a header and that of the device list compare equal.
QString modemPortKey(QStringView port);

// The loopback protocol of the modem-pool programs: GBK text messages pushed one after
// another on a TCP stream, with no length and no fixed terminator. A message begins with
// its kind ("+NEW_SMS:", "+DEVICES:", "+SMS_SUCCESS:", "+SMS_FAIL", or for 酷网通 a bare
// "NEW_SMS"); a new-SMS message has five fields separated by "┇", the last one, the SMS text,
// running to the end of the message, separators and all.
//
// Where a message ends:
// - in bytes that are no message, or in the first four fields of a new SMS: at any kind
//   marker (so a malformed header never swallows the message after it);
// - in a report ("+DEVICES:" ...): at a kind marker that starts a line;
// - in an SMS text, which anyone who can send an SMS to the pool writes: only where a whole
//   new-SMS header follows (marker, port "┇" phone "┇" date-time "┇" serial number "┇") whose
//   port and phone the pair check accepts as a slot of the pool, or at a report marker that
//   starts a line. A marker word alone is text, and so is a header for a phone in another
//   slot: an SMS sent to one card cannot plant one for another card without knowing its port.
// - otherwise when the stream goes quiet. A new SMS whose five fields are there and whose
//   bytes end on a whole character is taken after a short grace (graceMs(), twice the longest
//   pause inside the message on top): programs write a message at once, and waiting longer
//   only delays the code. Anything visibly unfinished waits longer: kSettleMs for a message
//   ending inside a character or a marker, or for other kinds (stretched when the stream
//   itself has been slow), kHeaderWaitMs for an unfinished header; never longer than
//   kMaxHoldMs after the message began.
// - A stream seen to write one SMS in pieces, a tail arriving within the quiet period after
//   the SMS went on at the end of its grace, gets the full quiet period for that pause as its
//   grace from then on. cutRecords() counts those SMS; the tail alone is no message and is
//   dropped, since what went on is being uploaded already.
// A message longer than kMaxFrameBytes is dropped (handed on with droppedBytes set, so that it
// can be reported); the stream resynchronises on the next message start, scanning character
// by character so no GBK character is cut in two.
//
// Times are milliseconds on the caller's clock (see Clock), so the framer itself never waits.
class ModemStreamFramer final
{
public:
    static constexpr qint64 kGraceMs = 2;
    static constexpr qint64 kSettleMs = 30;
    static constexpr qint64 kMaxSettleMs = 2000;
    static constexpr qint64 kHeaderWaitMs = 3000;
    static constexpr qint64 kMaxHoldMs = 60000;
    static constexpr qsizetype kMaxFrameBytes = 64 * 1024;
    // The first four fields of a message together, and each field of a header inside a text.
    static constexpr qsizetype kMaxHeaderBytes = 512;
    static constexpr qsizetype kMaxFieldBytes = 64;

    // Whether a port (as the header writes it) holds that phone in the pool; unset: any
    // well-formed header may begin a message.
    using PairCheck = std::function<bool(const QString &port, const QString &phone)>;
    static constexpr qsizetype kDroppedHeadBytes = 640; // what a dropped message keeps: its header

    explicit ModemStreamFramer(ModemClient client = ModemClient::XinKuKa);

    void setPairCheck(PairCheck check) { m_pairCheck = std::move(check); }
    // Whether a header inside a text naming this port and phone may begin a message: the pair
    // is in the program's last device report ("+DEVICES:" ... "COM9:139...," ..., not itself
    // cut from a text) or the pair check accepts it. With neither a check nor a report, any.
    bool knowsPair(const QString &port, const QString &phone) const;
    // The program's last device report: port key -> phone.
    const QHash<QString, QString> &reportedPairs() const { return m_reported; }

    // The messages completed by these bytes, which arrived at nowMs.
    QList<ModemFrame> feed(const QByteArray &bytes, qint64 nowMs);
    // When the message under way is to be taken as it stands if nothing more arrives.
    std::optional<qint64> deadline() const;
    // The message under way when its deadline has come by nowMs.
    QList<ModemFrame> expire(qint64 nowMs);
    // The message under way, now (the stream closed).
    QList<ModemFrame> flush();
    bool hasPending() const { return m_state != State::Empty || m_buffer.size() > m_start; }

    // How long a complete SMS waits for more of itself on this stream; only ever grows.
    qint64 graceMs() const { return m_graceMs; }
    // SMS that went on after the grace and then turned out to go on: their tail was lost.
    int cutRecords() const { return m_cutRecords; }

private:
    enum class State {
        Empty, // nothing of the message under way yet
        Junk, // bytes that are no message
        Report, // "+DEVICES:", "+SMS_SUCCESS:", "+SMS_FAIL"
        Header, // first four fields of a new SMS
        Text, // the fifth field
    };
    enum class Cut { No, Yes, InText, Wait };

    Cut cutAt(qsizetype at);
    void endMessage(qsizetype at, QList<ModemFrame> &frames);
    void reset();
    QList<ModemFrame> scan();
    bool complete() const;
    bool ready() const;
    qint64 quietMs() const;
    bool continues(const QByteArray &bytes) const;

    void noteOverflow();
    void learnReport(QByteArrayView report);

    ModemClient m_client;
    PairCheck m_pairCheck;
    QHash<QString, QString> m_reported;
    QByteArray m_buffer;
    qsizetype m_start = 0; // where the message under way begins in m_buffer
    qsizetype m_scanned = 0; // character boundary up to which m_buffer has been read
    State m_state = State::Empty;
    int m_separators = 0;
    qsizetype m_headerBytes = 0;
    qsizetype m_textBytes = 0;
    bool m_lineStart = false; // the last character read was a line feed
    bool m_waitingHeader = false; // reading stopped at a header in a text that may still complete
    bool m_splitFromText = false;
    bool m_overflow = false; // the message under way outgrew kMaxFrameBytes and is being skipped
    QByteArray m_droppedHead; // the beginning of the message being skipped
    qint64 m_droppedBytes = 0; // its bytes so far, beyond what m_buffer still holds
    qint64 m_firstMs = 0;
    qint64 m_lastMs = 0;
    qint64 m_longestGapMs = 0;
    qint64 m_graceMs = kGraceMs;
    int m_cutRecords = 0;
    // The SMS last handed on after its grace: when its last bytes came, and until when a
    // quiet period would still have waited for more of it.
    struct HandedOn
    {
        qint64 lastMs = 0;
        qint64 quietUntilMs = 0;
    };
    std::optional<HandedOn> m_handedOn;
};

struct NewSms
{
    QString phone;
    QString content;
};

// What a message is to the bridge.
struct ModemMessage
{
    enum class Kind {
        Ignored, // not a new SMS for that connection, or not five fields
        NoPhone, // a new SMS whose phone field is empty: nothing to upload it for
        Sms,
    };
    Kind kind = Kind::Ignored;
    NewSms sms;
};

ModemMessage readModemMessage(ModemClient client, const QByteArray &message);

// The SMS a message carries, or nothing (ignored, or without a phone).
std::optional<NewSms> newSmsIn(ModemClient client, const QByteArray &message);

} // namespace vq
