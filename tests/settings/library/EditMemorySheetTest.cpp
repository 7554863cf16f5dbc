#include <QtTest>
class EditMemorySheetTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(EditMemorySheetTest)
#include "EditMemorySheetTest.moc"
