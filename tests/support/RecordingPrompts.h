#pragma once

#include "ui/Prompts.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vq::test {

// Records every prompt and answers questions and input boxes from scripted queues
// (default: OK/Yes, and an empty accepted input).
class RecordingPrompts final : public Prompts
{
public:
    struct Record
    {
        QString kind; // "information", "okCancel", "yesNo", "input", "balloon", "clipboard", "url"
        QString text; // message, prompt, tip, clipboard text or url
        QString title;
        bool masked = false;
    };

    void information(QWidget *parent, const QString &text) override;
    bool askOkCancel(QWidget *parent, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &text) override;
    Input inputText(QWidget *parent, const QString &title, const QString &prompt, bool masked,
                    const QString &initial) override;
    void balloonTip(QWidget *parent, const QString &text) override;
    void setClipboardText(const QString &text) override;
    void openUrl(const QString &url) override;

    void answerNext(bool yes) { m_answers.append(yes); }
    void inputNext(const QString &text, bool accepted = true) { m_inputs.append({text, accepted}); }

    QList<Record> records;
    QStringList texts(const QString &kind) const;
    int count(const QString &kind) const { return int(texts(kind).size()); }
    QString last(const QString &kind) const;
    void clear() { records.clear(); }

private:
    QList<bool> m_answers;
    QList<Input> m_inputs;
};

} // namespace vq::test
