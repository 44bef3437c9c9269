#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;

namespace vq {

// A placeholder kept as the text of the box itself: on gaining and on losing focus, a box
// that shows exactly its placeholder is emptied and an empty box gets the placeholder back.
// Handlers compare the text with the placeholder where they need to know.
class PlaceholderToggle final : public QObject
{
    Q_OBJECT
public:
    // `onFocusIn`, when given, replaces the rule on gaining focus.
    static PlaceholderToggle *attach(
        QLineEdit *edit, const QString &placeholder, std::function<void()> onFocusIn = {});

    static void toggle(QLineEdit *edit, const QString &placeholder);
    // What the user typed: the box's text, or the empty text while it shows its placeholder.
    // A click on a button takes the focus first, and the focus-out puts the placeholder back
    // into a box left empty, so a handler cannot tell "empty" by the text alone.
    static QString typedText(const QLineEdit *edit, const QString &placeholder);

    const QString &placeholder() const { return m_placeholder; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PlaceholderToggle(QLineEdit *edit, QString placeholder, std::function<void()> onFocusIn);

    QLineEdit *m_edit;
    QString m_placeholder;
    std::function<void()> m_onFocusIn;
};

} // namespace vq
