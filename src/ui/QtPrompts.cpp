/*
 * Implements the prompt interface with Qt message boxes, an input dialog, the clipboard, the
 * desktop URL opener and one reusable tooltip-style label for balloon tips. The label is hidden by
 * a single-shot timer after each tip. It is moved to the window that names a balloon control, or
 * kept parentless when no window does.
 */
#include "ui/QtPrompts.h"

#include "platform/ApiClient.h"
#include "platform/TextCut.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

namespace vq {

namespace {

// A window title is one line; anything longer than this is noise.
constexpr qsizetype kTitleMax = 200;

// Uses the dialog owner's window title, or a fixed caption when there is no parent or the title is
// empty.
QString caption(QWidget *parent)
{
    return parent && !parent->window()->windowTitle().isEmpty() ? parent->window()->windowTitle()
                                                                 : QStringLiteral("提示");
}
} // namespace

// An empty reply becomes the network hint before it is cut and shown.
void showReplyText(Prompts &prompts, QWidget *parent, const QString &text)
{
    prompts.information(parent, cutForDisplay(replyTextOrNetworkHint(text)));
}

QtPrompts::QtPrompts(QObject *parent)
    : QObject(parent)
    , m_balloonTimer(new QTimer(this))
{
    // Single shot: each tip hides once, 2500 ms after it was last shown.
    m_balloonTimer->setSingleShot(true);
    connect(m_balloonTimer, &QTimer::timeout, this, [this] {
        if (m_balloon)
            m_balloon->hide();
    });
}

// A parentless balloon would otherwise leak. A balloon owned by a window already gone is null in
// the QPointer, and deleting null does nothing.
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
    // The title is cut to kTitleMax characters and the prompt to the general display length.
    const QString text = QInputDialog::getText(parent, cutForDisplay(title, kTitleMax), cutForDisplay(prompt),
                                               masked ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    // A cancelled dialog gives empty text with accepted false, whatever was typed.
    return {ok ? text : QString(), ok};
}

void QtPrompts::balloonTip(QWidget *parent, const QString &text)
{
    // Each console has its own named balloon control (its window's "balloonTipName").
    QWidget *owner = parent ? parent->window() : nullptr;
    const QString ownName = owner ? owner->property(kBalloonTipNameProperty).toString() : QString();
    // A named owner other than the current parent gets a new balloon. With no named owner, the
    // existing balloon is reused wherever it lives.
    if (m_balloon && !ownName.isEmpty() && m_balloon->parentWidget() != owner)
        delete m_balloon;
    if (!m_balloon) {
        // Without a name the label has no parent and shows as its own top-level tooltip window.
        m_balloon = new QLabel(ownName.isEmpty() ? nullptr : owner);
        m_balloon->setObjectName(ownName.isEmpty() ? QStringLiteral("气球提示") : ownName);
        m_balloon->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_balloon->setStyleSheet(QStringLiteral(
            "QLabel { background: #fffbe6; color: #26272d; border: 1px solid #d9c97a; border-radius: 6px; padding: 6px 10px; }"));
    }
    m_balloon->setText(cutForDisplay(text));
    m_balloon->adjustSize();
    // It is placed 12 px right of and below the pointer so that the pointer does not cover it.
    m_balloon->move(QCursor::pos() + QPoint(12, 12));
    m_balloon->show();
    // Restarting the timer means a new tip gets its full 2500 ms, even if an older one was still
    // showing.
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

} // namespace vq
