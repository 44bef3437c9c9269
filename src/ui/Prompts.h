#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace vq {

// Everything the GUI asks of the user or of the desktop goes through this one interface:
// the program uses QtPrompts, tests a recorder with scripted answers. QtPrompts cuts every
// text it shows to a few thousand characters (cutForDisplay): platform texts can be huge.
class Prompts
{
public:
    virtual ~Prompts() = default;

    struct Input
    {
        QString text;
        bool accepted = false;
    };

    // Information message box with an OK button.
    virtual void information(QWidget *parent, const QString &text) = 0;
    virtual bool askOkCancel(QWidget *parent, const QString &text) = 0;
    virtual bool askYesNo(QWidget *parent, const QString &text) = 0;
    virtual Input inputText(QWidget *parent, const QString &title, const QString &prompt, bool masked,
                            const QString &initial = {}) = 0;
    // A short hint in a balloon at the mouse pointer.
    virtual void balloonTip(QWidget *parent, const QString &text) = 0;
    virtual void setClipboardText(const QString &text) = 0;
    virtual void openUrl(const QString &url) = 0;
};

// The reply message box: the text (cut to a displayable length), or the network hint when
// the text is empty.
void showReplyText(Prompts &prompts, QWidget *parent, const QString &text);

} // namespace vq
