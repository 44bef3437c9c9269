#pragma once

// Controls carry their name as objectName, so tests and people find them by it; those that
// show no text of their own (edit boxes, combos) carry it as accessibleName too, for screen
// readers and UI automation. Buttons never become a dialog's default: Enter belongs to the
// edit box that has the focus.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vq {

inline QPushButton *namedButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

inline QLineEdit *namedEdit(QWidget *parent, const QString &name, const QString &text = {})
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setAccessibleName(name);
    return edit;
}

// With items, the first is selected.
inline QComboBox *namedCombo(QWidget *parent, const QString &name, const QStringList &items = {})
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setAccessibleName(name);
    if (!items.isEmpty()) {
        combo->addItems(items);
        combo->setCurrentIndex(0);
    }
    return combo;
}

inline QLabel *namedLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

inline QCheckBox *namedCheck(QWidget *parent, const QString &name, const QString &text)
{
    auto *check = new QCheckBox(text, parent);
    check->setObjectName(name);
    return check;
}

} // namespace vq
