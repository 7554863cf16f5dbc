#include <QtTest>
class QuickActionFormViewTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(QuickActionFormViewTest)
#include "QuickActionFormViewTest.moc"
