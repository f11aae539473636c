#include <QtTest>
class TestOutputs : public QObject { Q_OBJECT };
QTEST_APPLESS_MAIN(TestOutputs)
#include "test_outputs.moc"
