#include <QtTest>
class QuickActionsSettingsViewTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(QuickActionsSettingsViewTest)
#include "QuickActionsSettingsViewTest.moc"
