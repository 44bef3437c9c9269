#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QObject>
#include <functional>

namespace vq {

// A search box and its button start the same search. Enter in the box counts as a click, so
// it is refused like one while the button is disabled (a load or a request under way).
inline void connectSearch(QLineEdit *box, QAbstractButton *button, QObject *context, std::function<void()> search)
{
    QObject::connect(button, &QAbstractButton::clicked, context, [search] { search(); });
    QObject::connect(box, &QLineEdit::returnPressed, context, [button, search] {
        if (button->isEnabled())
            search();
    });
}

} // namespace vq
