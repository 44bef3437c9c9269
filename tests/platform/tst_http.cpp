#include <QTest>

class TestHttp final : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
