#include <QtTest>
class TestFilters : public QObject { Q_OBJECT };
QTEST_APPLESS_MAIN(TestFilters)
#include "test_filters.moc"
