#include <QtTest>
class MemoriesSettingsViewTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(MemoriesSettingsViewTest)
#include "MemoriesSettingsViewTest.moc"
