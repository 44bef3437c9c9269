/*
 * Checks the placeholder rule on a line edit: text that equals the placeholder exactly is emptied,
 * empty text gets the placeholder, and any other text stays, even text that only begins with it.
 * attach runs the same rule when the edit gains or loses focus.
 */
#include "ui/PlaceholderToggle.h"

#include <QLineEdit>
#include <QTest>

using namespace vq;

class TestPlaceholderToggle final : public QObject
{
    Q_OBJECT
private slots:
    void toggle_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("placeholder is emptied") << QStringLiteral("金额") << QString();
        QTest::newRow("empty gets the placeholder") << QString() << QStringLiteral("金额");
        QTest::newRow("other text stays") << QStringLiteral("12") << QStringLiteral("12");
        // A trailing space makes the text differ from the placeholder, so it is left alone.
        QTest::newRow("placeholder with more stays") << QStringLiteral("金额 ") << QStringLiteral("金额 ");
    }
    void toggle()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QLineEdit edit(before);
        PlaceholderToggle::toggle(&edit, QStringLiteral("金额"));
        QCOMPARE(edit.text(), after);
    }

    // The same rule runs on gaining and on losing focus.
    void focusEvents()
    {
        QWidget window;
        auto *box = new QLineEdit(QStringLiteral("金额"), &window);
        auto *other = new QLineEdit(&window);
        PlaceholderToggle::attach(box, QStringLiteral("金额"));
        window.show();
        // Focus reaches the edits only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus goes to the other edit first, so giving it to the box is a real change.
        other->setFocus();
        box->setFocus();
        // Focus changes arrive as events, hence the polling compares.
        QTRY_COMPARE(box->text(), QString());
        other->setFocus();
        QTRY_COMPARE(box->text(), QStringLiteral("金额"));
    }
};

QTEST_MAIN(TestPlaceholderToggle)
#include "tst_placeholdertoggle.moc"
