#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QTableWidget;
class QWidget;

namespace vq::modemsim {

// The programs the simulator can play by their window: a main window titled as the program,
// with its SIM slots in a table (port in column 0, phone in the program's column).
struct WindowProgramKind
{
    QString exe; // "CoolCard.exe"
    QString title;
    int phoneColumn = 3;
    bool inbox = false; // SMS go to "MMSCRM.mdb"; otherwise to receive-record files
};

// The kind for an executable name (letter case ignored), or null.
const WindowProgramKind *windowProgramKind(const QString &exeName);

// One window program in `folder` (its own folder). 酷卡 and 嘻唰唰 keep their SMS in
// "MMSCRM.mdb", which "inbox next" replaces by its later state; 叮叮摩卡 appends a line to
// "接收记录/COM<p>接收.txt" (GBK) for every SMS it is told to deliver.
class WindowProgram final : public QObject
{
    Q_OBJECT
public:
    WindowProgram(const WindowProgramKind &kind, QString folder, int rows, QObject *parent = nullptr);
    ~WindowProgram() override;

    bool start(QString *error = nullptr);
    QWidget *window() const;

    // One command line (see help()); answers one line of text. "quit" emits quitRequested().
    QString execute(const QString &commandLine);
    static QString help();

    void setRows(int rows);
    bool setPhone(int row, const QString &phone);
    // Appends the record line of an SMS for the phone of that port's row.
    QString deliver(const QString &port, const QString &text);
    bool swapInbox(const QString &state); // "first" or "next"

signals:
    void journaled(const QString &line);
    void quitRequested();

private:
    void note(const QString &line);
    QString phoneOfPort(const QString &port) const;

    const WindowProgramKind &m_kind;
    QString m_folder;
    std::unique_ptr<QWidget> m_window;
    QTableWidget *m_table = nullptr;
    int m_serial = 0;
};

} // namespace vq::modemsim
