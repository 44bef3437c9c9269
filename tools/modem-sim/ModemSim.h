#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace vq::modemsim {

struct ModemSimOptions
{
    quint16 port = 16908; // 0: any free port
    bool control = false; // also take commands on a TCP port
    quint16 controlPort = 0; // 0: any free port
    int chatterMs = 0; // now and then a "+DEVICES:", "+SMS_SUCCESS:" or "+SMS_FAIL" message; 0: never
};

// A stand-in for a modem-pool program's loopback channel: it listens on 127.0.0.1, pushes
// the messages it is told to every connected client (GBK, new SMS in the five-field "┇"
// form), and notes in its journal what it sends and receives. Like a pool program it reports
// its slots ("+DEVICES:", port and phone of each) to a client that connects, and again before
// an SMS for a phone in a slot it has not reported (a SIM put in), so that a client can tell
// two SMS written back to back from a header inside a text. Lives on one thread; every member
// but journal() is called there.
class ModemSim final : public QObject
{
    Q_OBJECT
public:
    explicit ModemSim(ModemSimOptions options = {}, QObject *parent = nullptr);
    ~ModemSim() override;

    bool start(QString *error = nullptr);
    quint16 port() const;
    quint16 controlPort() const;
    int clientCount() const { return int(m_clients.size()); }

    // One command line (see help()); answers one line of text. "quit" emits quitRequested().
    QString execute(const QString &commandLine);
    static QString help();

    // "+DEVICES:" with every slot, and a line end: what a client gets first.
    QByteArray deviceReport() const;

    void pushSms(const QString &port, const QString &phone, const QString &text);
    void pushDevices();
    void pushSuccess(const QString &port, const QString &phone);
    void pushFail(const QString &port, const QString &phone);
    void pushRaw(const QByteArray &bytes);
    // `count` new SMS written at once, phones taken in turn; texts are prefix + " " + serial.
    int pushBurst(int count, const QStringList &phones, const QString &prefix);
    void dropClients();

    // Any thread.
    QStringList journal() const;
    int greetings() const;

signals:
    void journaled(const QString &line);
    void quitRequested();

private:
    // The five-field new-SMS message: "+NEW_SMS:" port ┇ phone ┇ time ┇ serial ┇ text.
    QByteArray smsMessage(const QString &port, const QString &phone, const QString &text);
    void note(const QString &line);
    void send(const QByteArray &bytes);
    void onNewClient();
    void onControlClient();
    void chatter();
    // Puts `phone` in slot `port`; answers whether the slots changed.
    bool placeInSlot(const QString &port, const QString &phone);
    // Writes an SMS preceded by a new device report. The report must not run into the text of
    // an SMS written a moment ago (the client would still be reading it), so it waits until
    // the stream has been quiet for kReportQuietMs; what is sent meanwhile waits behind it.
    void sendAfterReport(const QByteArray &sms);
    void flushHeld();
    static constexpr qint64 kReportQuietMs = 100;

    ModemSimOptions m_options;
    QTcpServer *m_server = nullptr;
    QTcpServer *m_control = nullptr;
    QTimer *m_chatter = nullptr;
    QList<QTcpSocket *> m_clients;
    quint64 m_serial = 0;
    QList<QPair<QString, QString>> m_slots; // port (no "COM") -> phone, in report order
    qint64 m_lastSmsMs = -1; // when an SMS was last written (steady clock)
    QByteArray m_held; // waits for the stream to be quiet before a report
    QTimer *m_heldTimer = nullptr;
    int m_chatterTurn = 0;

    mutable std::mutex m_journalMutex;
    QStringList m_journal;
    int m_greetings = 0;
};

// Text with "\n", "\r", "\t" and "\\" escapes resolved.
QString unescape(const QString &text);

} // namespace vq::modemsim
