#include <QTest>

class TestJsondoc final : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestJsondoc)
#include "tst_jsondoc.moc"
