/*
 * Simulates a modem bridge on localhost TCP so a client can be tested without hardware. Clients on
 * the main port first get a "+DEVICES:" report, then every GBK message pushed to them: new SMS,
 * device reports, send results or raw bytes. Pushes come from line commands on the optional
 * control port (execute), from the chatter timer, or from direct calls. m_slots holds the
 * port-to-phone table the reports list. An SMS from a phone a slot did not hold goes out behind a
 * fresh report, held back until kReportQuietMs have passed since the last SMS. While something is
 * held, every later send queues behind it in order.
 */
#include "ModemSim.h"

#include "merchant/bridge/ModemStream.h"
#include "platform/Codecs.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace vq::modemsim {

namespace {

// Field separator in every message this file builds.
const QString kSeparator = QString(QChar(0x2507)); // "┇"

// The devices the "+DEVICES:" message lists (those of the demo program folder).
const QList<QPair<QString, QString>> kDevices = {{QStringLiteral("1"), QStringLiteral("13800000001")},
    {QStringLiteral("3"), QStringLiteral("13800000003")},
    {QStringLiteral("7"), QStringLiteral("13800000007")},
    {QStringLiteral("9"), QStringLiteral("13800000009")},
    {QStringLiteral("12"), QStringLiteral("13800000012")}};

// Hex of at most the first 48 bytes, pairs separated by spaces, with " …" added when longer; a
// 50-byte input shows 48 pairs and the ellipsis.
QString preview(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.left(48).toHex(' '))
        + (bytes.size() > 48 ? QStringLiteral(" …") : QString());
}

} // namespace

// A backslash followed by n, r or t becomes that control character, and a backslash before any
// other character yields that character alone, so "a\\nb" gives a, newline, b and "\\\\" gives one
// backslash.
QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else
            out += next;
    }
    return out;
}

// m_slots starts as a copy of kDevices, so the first report lists the five demo devices until SMS
// from other phones change them.
ModemSim::ModemSim(ModemSimOptions options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_slots(kDevices)
{ }

ModemSim::~ModemSim()
{
    // Like a program that exits: stop listening first, so a client's reconnection finds nobody.
    if (m_server)
        m_server->close();
    // dropClients also cuts each socket's signals to this object, so their disconnected handlers
    // never run against a sim being destroyed.
    dropClients();
}

bool ModemSim::start(QString *error)
{
    m_server = new QTcpServer(this);
    // Uses port(), the port actually bound, rather than the option, which may be 0 so the system
    // picks one.
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                         .arg(m_options.port)
                         .arg(m_server->errorString());
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &ModemSim::onNewClient);
    note(QStringLiteral("listening 127.0.0.1:%1").arg(port()));

    if (m_options.control) {
        m_control = new QTcpServer(this);
        // If this listen fails, start returns false while the main server keeps listening.
        if (!m_control->listen(QHostAddress::LocalHost, m_options.controlPort)) {
            if (error)
                *error
                    = QStringLiteral("cannot listen for control on 127.0.0.1:%1").arg(m_options.controlPort);
            return false;
        }
        connect(m_control, &QTcpServer::newConnection, this, &ModemSim::onControlClient);
        note(QStringLiteral("control 127.0.0.1:%1").arg(controlPort()));
    }
    if (m_options.chatterMs > 0) {
        m_chatter = new QTimer(this);
        connect(m_chatter, &QTimer::timeout, this, &ModemSim::chatter);
        m_chatter->start(m_options.chatterMs);
    }
    return true;
}

quint16 ModemSim::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

quint16 ModemSim::controlPort() const
{
    return m_control ? m_control->serverPort() : 0;
}

// The signal is emitted after the lock is released, so a slot connected to journaled can call
// journal() or greetings() without blocking on the same mutex.
void ModemSim::note(const QString &line)
{
    {
        std::lock_guard lock(m_journalMutex);
        m_journal.append(line);
    }
    emit journaled(line);
}

QStringList ModemSim::journal() const
{
    std::lock_guard lock(m_journalMutex);
    return m_journal;
}

// m_greetings shares the journal's mutex so other threads can read it alongside the journal.
int ModemSim::greetings() const
{
    std::lock_guard lock(m_journalMutex);
    return m_greetings;
}

void ModemSim::onNewClient()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        m_clients.append(client);
        note(QStringLiteral("client connected (%1)").arg(m_clients.size()));
        if (m_held.isEmpty())
            client->write(deviceReport()); // else the held report reaches it too
        // One buffer per connection, shared by copies of the lambda, because a greeting can arrive
        // split across several reads.
        auto received = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, this, [this, client, received] {
            const QByteArray bytes = client->readAll();
            received->append(bytes);
            static const QByteArray greeting = toGbk(QStringLiteral("模拟上线"));
            qsizetype at;
            // Each full greeting in the buffer is counted once and removed together with
            // everything before it.
            while ((at = received->indexOf(greeting)) >= 0) {
                {
                    std::lock_guard lock(m_journalMutex);
                    ++m_greetings;
                }
                note(QStringLiteral("greeting 模拟上线"));
                received->remove(0, at + greeting.size());
            }
            // Leftover bytes at least as long as a greeting are logged and dropped; a shorter tail
            // stays, since it may be the start of a greeting still arriving.
            if (!received->isEmpty() && received->size() >= greeting.size()) {
                note(QStringLiteral("received %1").arg(preview(*received)));
                received->clear();
            }
        });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            m_clients.removeAll(client);
            client->deleteLater();
            note(QStringLiteral("client gone (%1)").arg(m_clients.size()));
        });
    }
}

void ModemSim::onControlClient()
{
    while (QTcpSocket *client = m_control->nextPendingConnection()) {
        // canReadLine leaves a partial command in the socket until its newline arrives; each full
        // line gets exactly one reply line.
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            while (client->canReadLine()) {
                const QString line = QString::fromUtf8(client->readLine()).trimmed();
                client->write(execute(line).toUtf8() + '\n');
            }
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

// While a report is held, all sends append behind it so clients see bytes in the order they were
// pushed.
void ModemSim::send(const QByteArray &bytes)
{
    if (!m_held.isEmpty()) {
        m_held += bytes; // in order, behind the report that waits
        return;
    }
    for (QTcpSocket *client : std::as_const(m_clients))
        client->write(bytes);
    // Any send containing an SMS, bursts and raw bytes included, restarts the quiet interval
    // sendAfterReport measures.
    if (bytes.contains("+NEW_SMS:"))
        m_lastSmsMs = QDateTime::currentMSecsSinceEpoch();
}

// Builds, for example, "+DEVICES:5┇COM1:13800000001,COM3:13800000003,…" ending in CRLF, as GBK.
QByteArray ModemSim::deviceReport() const
{
    QStringList items;
    for (const auto &[port, phone] : m_slots)
        items.append(QStringLiteral("COM%1:%2").arg(port, phone));
    return toGbk(QStringLiteral("+DEVICES:%1").arg(m_slots.size()) + kSeparator + items.join(QLatin1Char(','))
        + QStringLiteral("\r\n"));
}

// Returns true when the slot gets a new phone or a new slot is appended, and false when the slot
// already holds this phone, meaning no new report is needed.
bool ModemSim::placeInSlot(const QString &port, const QString &phone)
{
    // Named as the client compares slots ("COM3" = "3"), so the report says what it reads.
    const QString key = modemPortKey(port);
    for (auto &[slot, held] : m_slots) {
        if (slot == key) {
            if (held == phone)
                return false;
            held = phone;
            return true;
        }
    }
    m_slots.append({key, phone});
    return true;
}

// A report sent too soon after an SMS is held: if the last SMS went out 200 ms ago, the timer
// fires after kReportQuietMs minus 200. With no SMS sent yet, m_lastSmsMs is negative and the
// bytes go out at once.
void ModemSim::sendAfterReport(const QByteArray &sms)
{
    const QByteArray bytes = deviceReport() + sms;
    // Already holding: the new report and SMS follow the held bytes, and the running timer is left
    // unchanged.
    if (!m_held.isEmpty()) {
        m_held += bytes;
        return;
    }
    const qint64 quiet = m_lastSmsMs < 0 ? kReportQuietMs : QDateTime::currentMSecsSinceEpoch() - m_lastSmsMs;
    if (quiet >= kReportQuietMs) {
        send(bytes);
        return;
    }
    m_held = bytes;
    // The single-shot timer is created once and restarted for each new hold.
    if (!m_heldTimer) {
        m_heldTimer = new QTimer(this);
        m_heldTimer->setSingleShot(true);
        connect(m_heldTimer, &QTimer::timeout, this, &ModemSim::flushHeld);
    }
    m_heldTimer->start(int(kReportQuietMs - quiet));
}

void ModemSim::flushHeld()
{
    // m_held is emptied before send, which would otherwise append the bytes back into it.
    const QByteArray bytes = std::exchange(m_held, QByteArray());
    send(bytes);
    m_lastSmsMs = QDateTime::currentMSecsSinceEpoch(); // the held bytes end in an SMS
}

// Each SMS takes the next serial number and the local time; unlike the other messages it carries
// no CRLF.
QByteArray ModemSim::smsMessage(const QString &port, const QString &phone, const QString &text)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return toGbk(QStringLiteral("+NEW_SMS:") + port + kSeparator + phone + kSeparator + time + kSeparator
        + QString::number(++m_serial) + kSeparator + text);
}

void ModemSim::pushSms(const QString &port, const QString &phone, const QString &text)
{
    // The slot is updated first so the report sent ahead of the SMS already names this phone.
    if (placeInSlot(port, phone))
        sendAfterReport(smsMessage(port, phone, text));
    else
        send(smsMessage(port, phone, text));
    note(QStringLiteral("sent sms %1 %2 %3").arg(port, phone, text));
}

void ModemSim::pushDevices()
{
    send(deviceReport());
    note(QStringLiteral("sent devices"));
}

void ModemSim::pushSuccess(const QString &port, const QString &phone)
{
    send(toGbk(QStringLiteral("+SMS_SUCCESS:") + port + kSeparator + phone + QStringLiteral("\r\n")));
    note(QStringLiteral("sent success %1 %2").arg(port, phone));
}

void ModemSim::pushFail(const QString &port, const QString &phone)
{
    send(toGbk(QStringLiteral("+SMS_FAIL:") + port + kSeparator + phone + QStringLiteral("\r\n")));
    note(QStringLiteral("sent fail %1 %2").arg(port, phone));
}

void ModemSim::pushRaw(const QByteArray &bytes)
{
    send(bytes);
    note(QStringLiteral("sent raw %1").arg(preview(bytes)));
}

// Phones are used in turn and ports run 1..phones.size(). With count 5 and phones a,b, the ports
// are 1,2,1,2,1 and the texts "PREFIX 0" to "PREFIX 4"; slots are placed only in the first pass,
// here i = 0 and 1.
int ModemSim::pushBurst(int count, const QStringList &phones, const QString &prefix)
{
    if (count <= 0 || phones.isEmpty())
        return 0;
    QByteArray all;
    bool newSlots = false;
    for (int i = 0; i < count; ++i) {
        const QString phone = phones.at(i % phones.size());
        const QString port = QString::number(i % phones.size() + 1);
        if (i < phones.size())
            newSlots = placeInSlot(port, phone) || newSlots;
        all += smsMessage(port, phone, prefix + QLatin1Char(' ') + QString::number(i));
    }
    // One write: the socket takes the bytes as fast as the peer reads them.
    if (newSlots)
        sendAfterReport(all);
    else
        send(all);
    note(QStringLiteral("sent burst %1 (%2 bytes)").arg(count).arg(all.size()));
    return count;
}

void ModemSim::dropClients()
{
    // Works on a copy with m_clients already empty, so nothing started here can change the list
    // being looped over.
    const QList<QTcpSocket *> clients = m_clients;
    m_clients.clear();
    for (QTcpSocket *client : clients) {
        client->disconnect(this);
        client->disconnectFromHost();
        client->deleteLater();
    }
    if (!clients.isEmpty())
        note(QStringLiteral("clients closed (%1)").arg(clients.size()));
}

void ModemSim::chatter()
{
    // One turn picks both the device and the message kind: turn 4 uses kDevices[4] ("12") and 4 %
    // 3 = 1, a success message.
    const auto &[port, phone] = kDevices.at(m_chatterTurn % kDevices.size());
    switch (m_chatterTurn++ % 3) {
    case 0:
        pushDevices();
        break;
    case 1:
        pushSuccess(port, phone);
        break;
    default:
        pushFail(port, phone);
        break;
    }
}

QString ModemSim::help()
{
    return QStringLiteral(
        "sms PORT PHONE TEXT        push a new SMS (TEXT to the end of the line; \\n \\r \\t \\\\ escapes)\n"
        "devices                    push a +DEVICES: message\n"
        "success PORT PHONE         push a +SMS_SUCCESS: message\n"
        "fail PORT PHONE            push a +SMS_FAIL message\n"
        "raw HEX                    push these bytes (hex digits, spaces allowed)\n"
        "rawtext TEXT               push TEXT as GBK bytes, as it is (escapes resolved)\n"
        "burst COUNT PHONE[,PHONE…] [PREFIX]  push COUNT new SMS at once\n"
        "clients                    how many clients are connected\n"
        "close                      close every client connection (keeps listening)\n"
        "quit                       end the program");
}

QString ModemSim::execute(const QString &commandLine)
{
    const QString line = commandLine.trimmed();
    // Words are split on single spaces with empty sections skipped, so repeated spaces between
    // arguments are tolerated; only the command word is lowercased.
    const QString command = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
    const auto argument = [&line](int index) {
        return line.section(QLatin1Char(' '), index, index, QString::SectionSkipEmpty);
    };
    // For "sms 3 138 hi there", restFrom(3) skips three words and one space and returns "hi
    // there".
    const auto restFrom = [&line](int index) {
        // Everything after the first `index` words, spaces inside kept.
        qsizetype at = 0;
        for (int word = 0; word < index; ++word) {
            while (at < line.size() && line.at(at) == QLatin1Char(' '))
                ++at;
            while (at < line.size() && line.at(at) != QLatin1Char(' '))
                ++at;
        }
        if (at < line.size() && line.at(at) == QLatin1Char(' '))
            ++at;
        return line.mid(at);
    };

    if (command.isEmpty())
        return {};
    if (command == QLatin1String("sms")) {
        // Only PORT and PHONE are required; the SMS text may be empty.
        if (argument(2).isEmpty())
            return QStringLiteral("error: sms PORT PHONE TEXT");
        pushSms(argument(1), argument(2), unescape(restFrom(3)));
        return QStringLiteral("ok %1 client(s)").arg(clientCount());
    }
    if (command == QLatin1String("devices")) {
        pushDevices();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("success") || command == QLatin1String("fail")) {
        if (argument(2).isEmpty())
            return QStringLiteral("error: %1 PORT PHONE").arg(command);
        command == QLatin1String("success") ? pushSuccess(argument(1), argument(2))
                                            : pushFail(argument(1), argument(2));
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("raw")) {
        const QByteArray bytes = QByteArray::fromHex(restFrom(1).remove(QLatin1Char(' ')).toLatin1());
        // Input that yields no bytes is rejected with the usage line.
        if (bytes.isEmpty())
            return QStringLiteral("error: raw HEX");
        pushRaw(bytes);
        return QStringLiteral("ok %1 bytes").arg(bytes.size());
    }
    if (command == QLatin1String("rawtext")) {
        pushRaw(toGbk(unescape(restFrom(1))));
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("burst")) {
        bool ok = false;
        const int count = argument(1).toInt(&ok);
        const QStringList phones = argument(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (!ok || count <= 0 || phones.isEmpty())
            return QStringLiteral("error: burst COUNT PHONE[,PHONE…] [PREFIX]");
        // PREFIX defaults to "burst"; a given prefix runs to the end of the line with its spaces
        // kept.
        const QString prefix = argument(3).isEmpty() ? QStringLiteral("burst") : restFrom(3);
        return QStringLiteral("ok %1").arg(pushBurst(count, phones, prefix));
    }
    if (command == QLatin1String("clients"))
        return QString::number(clientCount());
    if (command == QLatin1String("close")) {
        dropClients();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("help"))
        return help();
    if (command == QLatin1String("quit")) {
        // Only the signal is emitted; "bye" is still written back to the control client as the
        // reply.
        emit quitRequested();
        return QStringLiteral("bye");
    }
    return QStringLiteral("error: unknown command (try help)");
}

} // namespace vq::modemsim
