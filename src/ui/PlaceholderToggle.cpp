/*
 * Keeps a placeholder as the edit box's real text, using an event filter on the box that empties
 * or restores it on focus changes. attach() sets the placeholder first, so a box starts out
 * showing it.
 */
#include "ui/PlaceholderToggle.h"

#include <QEvent>
#include <QLineEdit>

namespace vq {

// The box is the filter's parent, so the filter is destroyed with it and m_edit never outlives the
// box.
PlaceholderToggle::PlaceholderToggle(QLineEdit *edit, QString placeholder, std::function<void()> onFocusIn)
    : QObject(edit)
    , m_edit(edit)
    , m_placeholder(std::move(placeholder))
    , m_onFocusIn(std::move(onFocusIn))
{
    edit->installEventFilter(this);
}

PlaceholderToggle *PlaceholderToggle::attach(
    QLineEdit *edit, const QString &placeholder, std::function<void()> onFocusIn)
{
    edit->setText(placeholder);
    return new PlaceholderToggle(edit, placeholder, std::move(onFocusIn));
}

void PlaceholderToggle::toggle(QLineEdit *edit, const QString &placeholder)
{
    // Text the user typed is left alone. Only the exact placeholder is cleared, and only the empty
    // text is refilled.
    if (edit->text() == placeholder)
        edit->clear();
    else if (edit->text().isEmpty())
        edit->setText(placeholder);
}

QString PlaceholderToggle::typedText(const QLineEdit *edit, const QString &placeholder)
{
    const QString text = edit->text();
    return text == placeholder ? QString() : text;
}

bool PlaceholderToggle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        // A given `onFocusIn` fully replaces the clearing on focus in, while focus out still
        // restores the placeholder.
        if (event->type() == QEvent::FocusIn) {
            if (m_onFocusIn)
                m_onFocusIn();
            else
                toggle(m_edit, m_placeholder);
        } else if (event->type() == QEvent::FocusOut) {
            toggle(m_edit, m_placeholder);
        }
    }
    // The base filter returns false, so the focus events still reach the box itself.
    return QObject::eventFilter(watched, event);
}

} // namespace vq
