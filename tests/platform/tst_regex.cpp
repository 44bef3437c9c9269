#include <QTest>

class TestRegex final : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestRegex)
#include "tst_regex.moc"
