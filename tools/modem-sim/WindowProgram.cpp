/*
 * Plays a window-reading modem-pool program: a window with a table of SIM slots, plus the SMS
 * store that program would write, driven by one-line text commands. execute parses a command and
 * calls setRows, setPhone, deliver or swapInbox. deliver looks up the slot's phone in the table
 * and appends a GBK record line, while swapInbox copies a resource database over MMSCRM.mdb. The
 * kind's inbox flag picks which of the two stores a program has, and execute refuses the command
 * for the other one. Every change is announced through journaled.
 */
#include "WindowProgram.h"

#include "platform/Codecs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace vq::modemsim {

namespace {

// Each entry gives exe, title, phone column and the inbox flag. windowProgramKind hands out
// pointers into this static array, so the reference kept in m_kind stays valid for the whole run.
const WindowProgramKind kKinds[] = {
    {QStringLiteral("CoolCard.exe"), QStringLiteral("酷卡 99 - 模拟"), 3, true},
    {QStringLiteral("叮叮摩卡.exe"), QStringLiteral("叮叮摩卡4G版 - 模拟"), 10, false},
    {QStringLiteral("PowerMMS.exe"), QStringLiteral("嘻唰唰 - 模拟"), 3, true},
};

// The phone of the n-th slot (from 0): the numbers of the inbox fixture's SIMs.
QString defaultPhone(int row)
{
    // The row number is zero-padded to 8 digits after 139: row 0 gives 13900000000 and row 12
    // gives 13900000012.
    return QStringLiteral("139%1").arg(row, 8, 10, QLatin1Char('0'));
}

bool copyResource(const QString &resource, const QString &target)
{
    // QFile::copy will not replace an existing file, so the old one is removed first. Write
    // permission is added because a copied resource comes out read-only.
    QFile::remove(target);
    if (!QFile::copy(resource, target))
        return false;
    return QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
}

} // namespace

const WindowProgramKind *windowProgramKind(const QString &exeName)
{
    for (const WindowProgramKind &kind : kKinds)
        if (kind.exe.compare(exeName, Qt::CaseInsensitive) == 0)
            return &kind;
    return nullptr;
}

WindowProgram::WindowProgram(const WindowProgramKind &kind, QString folder, int rows, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
    , m_folder(std::move(folder))
{
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(kind.title);
    m_window->setObjectName(QStringLiteral("WindowProgram"));
    auto *layout = new QVBoxLayout(m_window.get());
    // The title again inside the window: on a display without a window manager it has no frame.
    auto *caption = new QLabel(kind.title, m_window.get());
    caption->setObjectName(QStringLiteral("caption"));
    layout->addWidget(caption);
    // The table has one column per field up to the phone column, so the phone is always the last
    // column. The headers in between are numbered placeholders.
    m_table = new QTableWidget(0, kind.phoneColumn + 1, m_window.get());
    m_table->setObjectName(QStringLiteral("devices"));
    m_table->setAccessibleName(QStringLiteral("devices"));
    QStringList headers;
    for (int c = 0; c <= kind.phoneColumn; ++c)
        headers.append(c == 0           ? QStringLiteral("端口")
                : c == kind.phoneColumn ? QStringLiteral("手机号")
                                        : QStringLiteral("列%1").arg(c));
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->setVisible(false);
    layout->addWidget(m_table);
    // Only the kind with its phone in column 10 gets the wide window.
    m_window->resize(kind.phoneColumn > 3 ? 1160 : 460, 320);
    // Runs last because setRows fills the items of a table that must already have its columns.
    setRows(rows);
}

WindowProgram::~WindowProgram() = default;

QWidget *WindowProgram::window() const
{
    return m_window.get();
}

bool WindowProgram::start(QString *error)
{
    // The first inbox is laid down only when no MMSCRM.mdb exists, so a restarted program keeps
    // the state it had. If the copy fails, the window is not shown.
    if (m_kind.inbox && !QFile::exists(QDir(m_folder).filePath(QStringLiteral("MMSCRM.mdb")))
        && !swapInbox(QStringLiteral("first"))) {
        if (error)
            *error = QStringLiteral("cannot write %1/MMSCRM.mdb").arg(m_folder);
        return false;
    }
    m_window->show();
    note(QStringLiteral("window %1 rows %2").arg(m_kind.title).arg(m_table->rowCount()));
    return true;
}

void WindowProgram::note(const QString &line)
{
    emit journaled(line);
}

void WindowProgram::setRows(int rows)
{
    const int before = m_table->rowCount();
    // Negative counts become 0. Shrinking drops rows from the end, and rows that are kept keep any
    // phone set on them.
    m_table->setRowCount(qMax(0, rows));
    // Only rows that are new get items. Example: going from 3 rows to 5 adds COM4 and COM5 with
    // 13900000003 and 13900000004.
    for (int row = before; row < m_table->rowCount(); ++row) {
        for (int c = 0; c < m_table->columnCount(); ++c)
            m_table->setItem(row, c, new QTableWidgetItem);
        m_table->item(row, 0)->setText(QStringLiteral("COM%1").arg(row + 1));
        m_table->item(row, m_kind.phoneColumn)->setText(defaultPhone(row));
        // Column 1 gets a status text only when it is not the phone column, so a kind with its
        // phone in column 1 keeps the number.
        if (m_kind.phoneColumn > 1)
            m_table->item(row, 1)->setText(QStringLiteral("就绪"));
    }
}

bool WindowProgram::setPhone(int row, const QString &phone)
{
    if (row < 0 || row >= m_table->rowCount())
        return false;
    // An empty phone clears the slot, and deliver then refuses that port.
    m_table->item(row, m_kind.phoneColumn)->setText(phone);
    return true;
}

QString WindowProgram::phoneOfPort(const QString &port) const
{
    // Matches the exact text of column 0, such as "COM2". It takes the first matching row and
    // returns an empty string when there is none.
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, 0)->text() == port)
            return m_table->item(row, m_kind.phoneColumn)->text();
    return {};
}

QString WindowProgram::deliver(const QString &port, const QString &text)
{
    const QString phone = phoneOfPort(port);
    if (phone.isEmpty())
        return QStringLiteral("error: no number in %1").arg(port);
    const QDir dir(m_folder);
    if (!dir.mkpath(QStringLiteral("接收记录")))
        return QStringLiteral("error: cannot create 接收记录");
    QFile file(dir.filePath(QStringLiteral("接收记录/") + port + QStringLiteral("接收.txt")));
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The serial counts deliveries of this instance from 1 and is not read back from the file. The
    // fields are serial, phone, local time, port, the receive word and the text, which goes in
    // last as-is, commas included.
    const QByteArray line
        = toGbk(QStringLiteral("%1,%2,%3,接收,%4,%5\r\n").arg(++m_serial).arg(phone, time, port, text));
    // Append mode creates the file if it does not exist yet, and a short write counts as a
    // failure.
    if (!file.open(QIODevice::Append) || file.write(line) != line.size())
        return QStringLiteral("error: cannot write %1").arg(file.fileName());
    note(QStringLiteral("delivered %1 %2 [%3] %4").arg(port, phone, time, text));
    return QStringLiteral("ok");
}

bool WindowProgram::swapInbox(const QString &state)
{
    // Any state other than "next" selects the first database; execute only passes "first" or
    // "next".
    const QString resource = state == QLatin1String("next")
        ? QStringLiteral(":/modem-sim/inbox/MMSCRM.next.mdb")
        : QStringLiteral(":/modem-sim/inbox/MMSCRM.mdb");
    if (!copyResource(resource, QDir(m_folder).filePath(QStringLiteral("MMSCRM.mdb"))))
        return false;
    note(QStringLiteral("inbox %1").arg(state));
    return true;
}

QString WindowProgram::help()
{
    return QStringLiteral(
        "  rows N                 the table has N slots (COM1..COMN, numbers 13900000000 on)\n"
        "  phone ROW NUMBER       the number of a slot (row from 0; no NUMBER: none)\n"
        "  deliver COMp TEXT      叮叮摩卡: a received SMS for the number of port COMp\n"
        "  inbox first|next       酷卡, 嘻唰唰: MMSCRM.mdb as first laid out, or with 2 new SMS\n"
        "  close                  close the window (the program keeps running)\n"
        "  quit                   end the program\n");
}

QString WindowProgram::execute(const QString &commandLine)
{
    // Words are split on spaces, and an empty line answers with an empty string that the stdin
    // reader does not print.
    const QStringList words = commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString command = words.first();
    if (command == QLatin1String("help"))
        return help();
    if (command == QLatin1String("rows")) {
        bool ok = false;
        const int rows = words.value(1).toInt(&ok);
        if (!ok || rows < 0)
            return QStringLiteral("error: rows N");
        setRows(rows);
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("phone")) {
        bool ok = false;
        const int row = words.value(1).toInt(&ok);
        return ok && setPhone(row, words.value(2)) ? QStringLiteral("ok")
                                                   : QStringLiteral("error: phone ROW NUMBER");
    }
    if (command == QLatin1String("deliver")) {
        if (m_kind.inbox)
            return QStringLiteral("error: this program keeps its SMS in MMSCRM.mdb (inbox next)");
        if (words.size() < 3)
            return QStringLiteral("error: deliver COMp TEXT");
        // The text is cut from the raw line after the port word, so its inner spaces survive.
        // Example: "deliver COM2 code  1234" delivers "code  1234" to COM2.
        const qsizetype at = commandLine.indexOf(words.at(1)) + words.at(1).size() + 1;
        return deliver(words.at(1), commandLine.mid(at));
    }
    if (command == QLatin1String("inbox")) {
        if (!m_kind.inbox)
            return QStringLiteral("error: this program writes receive-record files (deliver)");
        const QString state = words.value(1);
        if (state != QLatin1String("first") && state != QLatin1String("next"))
            return QStringLiteral("error: inbox first|next");
        return swapInbox(state) ? QStringLiteral("ok") : QStringLiteral("error: cannot write MMSCRM.mdb");
    }
    if (command == QLatin1String("close")) {
        // The process keeps running because main turns off quit-on-last-window-closed.
        m_window->close();
        note(QStringLiteral("window closed"));
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("quit")) {
        emit quitRequested();
        return QStringLiteral("bye");
    }
    return QStringLiteral("error: unknown command (try help)");
}

} // namespace vq::modemsim
