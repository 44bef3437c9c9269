#include <QTest>

class TestPagedlist final : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestPagedlist)
#include "tst_pagedlist.moc"
