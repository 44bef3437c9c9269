#include <QTest>

class TestTextcut final : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestTextcut)
#include "tst_textcut.moc"
