#include "merchant/bridge/ModemStream.h"

#include "platform/Codecs.h"

#include <algorithm>

namespace vq {

namespace {

constexpr char kSeparatorLead = char(0xA9); // "┇" in GBK: A9 AB
constexpr char kSeparatorTrail = char(0xAB);
constexpr QChar kSeparator = QChar(0x2507);

enum class Match { No, Yes, Partial };

struct MarkerMatch
{
    Match match = Match::No;
    qsizetype length = 0;
    bool newSms = false;
};

// Whether `marker` starts `rest`; Partial when the data ends inside it.
Match prefixMatch(QByteArrayView rest, QByteArrayView marker)
{
    if (rest.size() >= marker.size())
        return rest.first(marker.size()) == marker ? Match::Yes : Match::No;
    return marker.first(rest.size()) == rest ? Match::Partial : Match::No;
}

// The kind marker that starts at `at`, if any.
MarkerMatch markerAt(const QByteArray &data, qsizetype at, ModemClient client)
{
    const char first = data.at(at);
    if (first != '+' && first != 'N')
        return {};
    const QByteArrayView rest = QByteArrayView(data).sliced(at);
    bool partial = false;
    auto test = [&](QByteArrayView marker, bool newSms) -> std::optional<MarkerMatch> {
        const Match m = prefixMatch(rest, marker);
        if (m == Match::Yes)
            return MarkerMatch{Match::Yes, marker.size(), newSms};
        partial = partial || m == Match::Partial;
        return std::nullopt;
    };
    if (client == ModemClient::XinKuKa) {
        if (auto m = test("+NEW_SMS:", true))
            return *m;
    } else {
        // 酷网通 writes "NEW_SMS" with or without "+" and ":". The bare form inside "+NEW_SMS"
        // is the same marker, already seen one byte earlier.
        if (auto m = test("+NEW_SMS", true))
            return *m;
        if (!(at > 0 && data.at(at - 1) == '+'))
            if (auto m = test("NEW_SMS", true))
                return *m;
    }
    for (const char *marker : {"+DEVICES:", "+SMS_SUCCESS:", "+SMS_FAIL"})
        if (auto m = test(marker, false))
            return *m;
    return {partial ? Match::Partial : Match::No, 0, false};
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

bool separatorAt(const QByteArray &data, qsizetype at)
{
    return at + 1 < data.size() && data.at(at) == kSeparatorLead && data.at(at + 1) == kSeparatorTrail;
}

bool isDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

// The third field of a header: the time the program received the SMS, as a date and a time
// ("2026-01-01 08:30:00", with "/" or "." in the date, seconds and fractions optional).
bool isDateTime(QByteArrayView field)
{
    qsizetype at = 0;
    const auto number = [&](int minDigits, int maxDigits) {
        const qsizetype from = at;
        while (
            at < field.size() && isDigit(static_cast<unsigned char>(field.at(at))) && at - from < maxDigits)
            ++at;
        return at - from >= minDigits;
    };
    const auto separator = [&](QByteArrayView allowed) {
        if (at >= field.size() || !allowed.contains(field.at(at)))
            return false;
        ++at;
        return true;
    };
    if (!(number(4, 4) && separator("-/.") && number(1, 2) && separator("-/.") && number(1, 2)
            && separator(" T") && number(1, 2) && separator(":") && number(1, 2)))
        return false;
    if (at < field.size() && field.at(at) == ':' && !(separator(":") && number(1, 2)))
        return false;
    if (at < field.size() && field.at(at) == '.' && !(separator(".") && number(1, 9)))
        return false;
    return at == field.size();
}

// Whether the four header fields of a new SMS start at `at` (right after its marker): port,
// phone, date-time and serial number, each closed by "┇", short, on one line; port and phone
// in plain ASCII and a pair the framer knows. Partial while the data ends before that
// is decided.
Match headerAt(const QByteArray &data, qsizetype at, ModemClient client, const ModemStreamFramer &framer)
{
    if (client == ModemClient::KuWangTong) {
        if (at >= data.size())
            return Match::Partial; // a ":" may follow
        if (data.at(at) == ':')
            ++at;
    }
    enum Field { Port, Phone, Time, Serial };
    int field = Port;
    qsizetype fieldStart = at;
    QByteArrayView port;
    while (at < data.size()) {
        const qsizetype length = charLength(data, at);
        if (length == 0)
            return Match::Partial;
        if (length == 2 && separatorAt(data, at)) {
            const QByteArrayView text = QByteArrayView(data).sliced(fieldStart, at - fieldStart);
            if (text.isEmpty())
                return Match::No;
            switch (field) {
            case Port:
                port = text;
                break;
            case Phone:
                if (!framer.knowsPair(QString::fromLatin1(port), QString::fromLatin1(text)))
                    return Match::No;
                break;
            case Time:
                if (!isDateTime(text))
                    return Match::No;
                break;
            case Serial:
                return Match::Yes;
            }
            ++field;
            at += 2;
            fieldStart = at;
            continue;
        }
        const auto byte = static_cast<unsigned char>(data.at(at));
        if (byte < 0x20 || byte == 0x7F)
            return Match::No;
        if ((field == Port || field == Phone) && (byte == ' ' || byte > 0x7E))
            return Match::No;
        if (field == Time && !(isDigit(byte) || QByteArrayView("-/.: T").contains(char(byte))))
            return Match::No;
        if (field == Serial && !isDigit(byte))
            return Match::No;
        if (at + length - fieldStart > ModemStreamFramer::kMaxFieldBytes)
            return Match::No;
        at += length;
    }
    return Match::Partial;
}

} // namespace

ModemStreamFramer::ModemStreamFramer(ModemClient client)
    : m_client(client)
{ }

ModemStreamFramer::Cut ModemStreamFramer::cutAt(qsizetype at)
{
    const MarkerMatch marker = markerAt(m_buffer, at, m_client);
    if (marker.match == Match::No)
        return Cut::No;
    switch (m_state) {
    case State::Empty:
    case State::Junk:
    case State::Header:
        return marker.match == Match::Yes ? Cut::Yes : Cut::Wait;
    case State::Report:
        if (!m_lineStart)
            return Cut::No;
        if (marker.match == Match::Partial)
            return Cut::Wait;
        // A report that stood inside a text may have been written by the text's sender: a
        // header after it is held to the same rule as one inside the text.
        if (!(m_splitFromText && marker.newSms))
            return Cut::Yes;
        break;
    case State::Text:
        if (marker.match == Match::Partial)
            return Cut::Wait;
        if (!marker.newSms)
            return m_lineStart ? Cut::Yes : Cut::No;
        break;
    }
    switch (headerAt(m_buffer, at + marker.length, m_client, *this)) {
    case Match::Yes:
        return Cut::InText;
    case Match::Partial:
        m_waitingHeader = true;
        return Cut::Wait;
    case Match::No:
        return Cut::No;
    }
    return Cut::No;
}

bool ModemStreamFramer::knowsPair(const QString &port, const QString &phone) const
{
    if (!m_pairCheck && m_reported.isEmpty())
        return true;
    if (const auto it = m_reported.constFind(modemPortKey(port)); it != m_reported.cend() && *it == phone)
        return true;
    return m_pairCheck && m_pairCheck(port, phone);
}

void ModemStreamFramer::learnReport(QByteArrayView report)
{
    // "+DEVICES:N┇COM1:13800000001,COM3:13800000003,..." and a line end: the whole pool.
    const qsizetype separator = report.indexOf(QByteArrayView("\xA9\xAB"));
    const QByteArrayView list = separator >= 0 ? report.sliced(separator + 2) : report.sliced(9);
    QHash<QString, QString> pairs;
    for (const QByteArray &item : list.toByteArray().split(',')) {
        const QByteArray trimmed = item.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0 || colon + 1 >= trimmed.size())
            continue;
        const QByteArray phone = trimmed.sliced(colon + 1);
        if (!std::all_of(phone.cbegin(), phone.cend(), [](char c) { return c > ' ' && c < 0x7F; }))
            continue;
        pairs.insert(modemPortKey(QString::fromLatin1(trimmed.first(colon))), QString::fromLatin1(phone));
    }
    // A report whose list this does not understand leaves the known pool as it was.
    if (!pairs.isEmpty())
        m_reported = std::move(pairs);
}

void ModemStreamFramer::noteOverflow()
{
    if (m_overflow)
        return;
    m_overflow = true;
    m_droppedHead = m_buffer.sliced(m_start, qMin(kDroppedHeadBytes, m_buffer.size() - m_start));
    m_droppedBytes = 0;
}

void ModemStreamFramer::endMessage(qsizetype at, QList<ModemFrame> &frames)
{
    if (at - m_start > kMaxFrameBytes)
        noteOverflow();
    if (m_overflow) {
        frames.append(ModemFrame{m_droppedHead, m_splitFromText, m_droppedBytes + (at - m_start)});
    } else if (at > m_start) {
        const QByteArrayView message = QByteArrayView(m_buffer).sliced(m_start, at - m_start);
        // Known from here on, for the headers of the texts that follow; not from a report that
        // stood inside a text, which its sender may have written.
        if (m_state == State::Report && !m_splitFromText && message.startsWith("+DEVICES:"))
            learnReport(message);
        frames.append(ModemFrame{message.toByteArray(), m_splitFromText});
    }
    m_start = at;
    m_firstMs = m_lastMs;
    reset();
}

void ModemStreamFramer::reset()
{
    m_state = State::Empty;
    m_separators = 0;
    m_headerBytes = 0;
    m_textBytes = 0;
    m_lineStart = false;
    m_waitingHeader = false;
    m_splitFromText = false;
    m_overflow = false;
    m_droppedHead.clear();
    m_droppedBytes = 0;
}

QList<ModemFrame> ModemStreamFramer::scan()
{
    QList<ModemFrame> frames;
    qsizetype at = m_scanned;
    m_waitingHeader = false;
    while (at < m_buffer.size()) {
        if (m_state == State::Empty) {
            const MarkerMatch marker = markerAt(m_buffer, at, m_client);
            if (marker.match == Match::Partial)
                break;
            if (marker.match == Match::Yes) {
                m_state = marker.newSms ? State::Header : State::Report;
                at += marker.length;
                continue;
            }
            m_state = State::Junk;
        } else {
            const Cut cut = cutAt(at);
            if (cut == Cut::Wait)
                break;
            if (cut != Cut::No) {
                // Right after the header there is no text to split yet. A report cut from a
                // text is marked too: its sender may be whoever wrote the text.
                const bool inText = (m_state == State::Text && m_textBytes > 0)
                    || (m_state == State::Report && m_splitFromText);
                endMessage(at, frames);
                m_splitFromText = inText;
                continue;
            }
        }
        const qsizetype length = charLength(m_buffer, at);
        if (length == 0)
            break; // the data ends inside a character
        const bool separator = length == 2 && separatorAt(m_buffer, at);
        m_lineStart = length == 1 && m_buffer.at(at) == '\n';
        if (m_state == State::Header) {
            if (separator && ++m_separators == 4)
                m_state = State::Text;
            else if ((m_headerBytes += length) > kMaxHeaderBytes)
                m_state = State::Junk; // no program writes such a header: not a message
        } else if (m_state == State::Text) {
            m_textBytes += length;
        }
        at += length;
    }
    m_scanned = at;
    return frames;
}

QList<ModemFrame> ModemStreamFramer::feed(const QByteArray &bytes, qint64 nowMs)
{
    if (bytes.isEmpty())
        return {};
    // How slowly the stream delivers a message decides how long a pause must be to end one.
    // (A tail caught within the grace does not lengthen it: the pause between two reads also
    // holds the time this side took over the first, so it says little about the writer.)
    if (hasPending()) {
        m_longestGapMs = qMax(m_longestGapMs, nowMs - m_lastMs);
    } else {
        // The SMS handed on after its grace went on after all: it is uploaded without its
        // tail, and the tail alone is no message. From now on wait as a quiet period would.
        if (m_handedOn && nowMs < m_handedOn->quietUntilMs && continues(bytes)) {
            ++m_cutRecords;
            m_graceMs = qMax(
                m_graceMs, qBound(kSettleMs, kSettleMs + 2 * (nowMs - m_handedOn->lastMs), kMaxSettleMs));
        }
        m_firstMs = nowMs;
    }
    m_handedOn.reset();
    m_lastMs = nowMs;
    m_buffer.append(bytes);
    QList<ModemFrame> frames = scan();
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_scanned -= m_start;
        m_start = 0;
    }
    if (m_state != State::Empty && m_scanned > kMaxFrameBytes)
        noteOverflow(); // no sender writes messages this long: skip to the next one
    if (m_overflow) {
        // Only what is still to be read is kept; reading goes on character by character.
        m_droppedBytes += m_scanned;
        m_buffer.remove(0, m_scanned);
        m_scanned = 0;
    }
    return frames;
}

bool ModemStreamFramer::complete() const
{
    switch (m_state) {
    case State::Empty: // the start of a marker
    case State::Header:
        return false;
    case State::Text:
        return m_textBytes > 0 && !m_waitingHeader;
    case State::Junk:
    case State::Report:
        return true;
    }
    return true;
}

// A new SMS with all its fields, nothing of it left undecided and its bytes ending on a whole
// character: nothing visible says more is to come.
bool ModemStreamFramer::ready() const
{
    return m_state == State::Text && m_textBytes > 0 && !m_waitingHeader && !m_overflow
        && m_scanned == m_buffer.size();
}

qint64 ModemStreamFramer::quietMs() const
{
    return qBound(kSettleMs, kSettleMs + 2 * m_longestGapMs, kMaxSettleMs);
}

// Whether bytes that arrive after a complete SMS go on with its text: they cannot be the
// start of a message.
bool ModemStreamFramer::continues(const QByteArray &bytes) const
{
    return markerAt(bytes, 0, m_client).match == Match::No;
}

std::optional<qint64> ModemStreamFramer::deadline() const
{
    if (!hasPending())
        return std::nullopt;
    qint64 wait = kHeaderWaitMs;
    if (ready())
        wait = qMin(m_graceMs + 2 * m_longestGapMs, kMaxSettleMs);
    else if (complete())
        wait = quietMs();
    return qMin(m_lastMs + wait, m_firstMs + kMaxHoldMs);
}

QList<ModemFrame> ModemStreamFramer::expire(qint64 nowMs)
{
    const std::optional<qint64> due = deadline();
    if (!due || nowMs < *due)
        return {};
    const bool early = ready();
    const HandedOn handedOn{m_lastMs, m_lastMs + quietMs()};
    QList<ModemFrame> frames = flush();
    if (early)
        m_handedOn = handedOn;
    return frames;
}

QList<ModemFrame> ModemStreamFramer::flush()
{
    QList<ModemFrame> frames;
    if (m_buffer.size() - m_start > kMaxFrameBytes)
        noteOverflow();
    if (m_overflow || m_buffer.size() > m_start)
        endMessage(m_buffer.size(), frames);
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    m_longestGapMs = 0;
    m_handedOn.reset();
    reset();
    return frames;
}

QString modemPortKey(QStringView port)
{
    port = port.trimmed();
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        port = port.sliced(3);
    while (port.size() > 1 && port.front() == QLatin1Char('0'))
        port = port.sliced(1);
    return port.toString();
}

ModemMessage readModemMessage(ModemClient client, const QByteArray &message)
{
    qsizetype from = -1;
    if (client == ModemClient::XinKuKa) {
        // A new SMS is one whatever its text holds; any other message carrying a device list
        // is ignored even when it also names a new SMS.
        if (message.startsWith("+NEW_SMS:"))
            from = 0;
        else if (!message.contains("+DEVICES:"))
            from = message.indexOf("+NEW_SMS:");
    } else {
        from = message.indexOf("NEW_SMS");
    }
    if (from < 0)
        return {};
    // Four separators close the header; the text runs to the end, separators and all.
    const QString text = fromGbk(message.sliced(from));
    qsizetype separators[4];
    qsizetype at = 0;
    for (qsizetype &separator : separators) {
        separator = text.indexOf(kSeparator, at);
        if (separator < 0)
            return {};
        at = separator + 1;
    }
    NewSms sms{
        text.sliced(separators[0] + 1, separators[1] - separators[0] - 1), text.sliced(separators[3] + 1)};
    const auto kind = sms.phone.trimmed().isEmpty() ? ModemMessage::Kind::NoPhone : ModemMessage::Kind::Sms;
    return ModemMessage{kind, std::move(sms)};
}

std::optional<NewSms> newSmsIn(ModemClient client, const QByteArray &message)
{
    ModemMessage m = readModemMessage(client, message);
    if (m.kind != ModemMessage::Kind::Sms)
        return std::nullopt;
    return std::move(m.sms);
}

} // namespace vq
