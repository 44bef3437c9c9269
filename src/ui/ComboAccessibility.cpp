/*
 * Gives combo boxes an accessible interface of their own and registers a factory for it once per
 * process. The name comes from accessibleName, or from the shown text when that is empty. The
 * value is always the shown text. Children are the popup list and, for an editable combo, its line
 * edit. The "show menu" and "press" actions both toggle the popup.
 */
#include "ui/ComboAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace vq {

namespace {

// Built only by comboFactory for a real QComboBox, so widget() is always that combo.
class ComboBoxAccessible final : public QAccessibleWidget
{
public:
    explicit ComboBoxAccessible(QComboBox *combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    { }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        // A combo with an empty accessibleName falls back to its shown text, as Qt's interface
        // does.
        case QAccessible::Name: {
            const QString name = combo()->accessibleName();
            return name.isEmpty() ? currentText() : name;
        }
        case QAccessible::Value:
            return currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The item list, then the edit field of an editable combo.
    int childCount() const override { return combo()->isEditable() ? 2 : 1; }

    // Index 0 is always the popup view, and index 1 exists only while the combo is editable,
    // matching childCount().
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->isEditable())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }

    // The mapping is the reverse of child(), and -1 covers null and foreign interfaces.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->object() == combo()->view())
            return 0;
        if (combo()->isEditable() && child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    // No hit testing is done, so a point never resolves to the list or the edit field.
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    // Unknown actions are ignored, and both known actions open a closed popup or close an open
    // one.
    void doAction(const QString &action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }

    // In an editable combo the typed text can differ from the current item, so the line edit's
    // text is preferred whenever one exists.
    QString currentText() const
    {
        return combo()->isEditable() && combo()->lineEdit() ? combo()->lineEdit()->text()
                                                            : combo()->currentText();
    }
};

// Returns null for every class name other than QComboBox and for non-widgets, so Qt's other
// interfaces stay in effect.
QAccessibleInterface *comboFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    auto *combo = qobject_cast<QComboBox *>(object);
    return combo ? new ComboBoxAccessible(combo) : nullptr;
}

} // namespace

void installComboAccessibility()
{
    // The static's initializer runs only on the first call, so repeated calls never register the
    // factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(comboFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace vq
