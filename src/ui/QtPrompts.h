/*
 * Declares the Qt-backed prompt implementation, which owns a balloon label tracked by a guarded
 * pointer and a timer that hides it after each tip.
 */
#pragma once

#include "ui/Prompts.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QTimer;

namespace vq {

// A QObject so that the timer and its connection can use it as parent and context.
class QtPrompts final : public QObject, public Prompts
{
    Q_OBJECT
public:
    // A window property naming the balloon control its balloon tips are shown in.
    static constexpr const char *kBalloonTipNameProperty = "balloonTipName";

    explicit QtPrompts(QObject *parent = nullptr);
    ~QtPrompts() override;

    void information(QWidget *parent, const QString &text) override;
    bool askOkCancel(QWidget *parent, const QString &text) override;
    bool askYesNo(QWidget *parent, const QString &text) override;
    Input inputText(QWidget *parent, const QString &title, const QString &prompt, bool masked,
                    const QString &initial) override;
    void balloonTip(QWidget *parent, const QString &text) override;
    void setClipboardText(const QString &text) override;
    void openUrl(const QString &url) override;

private:
    // Becomes null when the owning window deletes the label, so the next tip builds a new one.
    QPointer<QLabel> m_balloon;
    // Parented to this object, so it is deleted with it.
    QTimer *m_balloonTimer = nullptr;
};

} // namespace vq
