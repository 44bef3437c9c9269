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
