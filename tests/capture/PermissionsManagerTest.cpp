#include "app/PermissionsManager.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class PermissionsManagerTest : public QObject {
    Q_OBJECT
private slots:
    void pollsUntilGrantedWithOneTimer() {
        int checks = 0;
        bool granted = false;
        PermissionsManager manager([&] {
            ++checks;
            return CaptureAvailability{granted, granted ? QString() : QStringLiteral("no display")};
        });
        QCOMPARE(checks, 1);
        QVERIFY(!manager.hasAccessibilityPermission());
        QCOMPARE(manager.reason(), QStringLiteral("no display"));

        manager.pollIntervalMs = 5;
        manager.startPolling();
        manager.startPolling();
        QCOMPARE(manager.findChildren<QTimer*>().size(), 1);
        QTRY_VERIFY(checks >= 4);
        QVERIFY(manager.isPolling());

        QSignalSpy changed(&manager, &PermissionsManager::hasAccessibilityPermissionChanged);
        granted = true;
        QTRY_VERIFY(manager.hasAccessibilityPermission());
        QVERIFY(!manager.isPolling());
        // The poll's timer is gone: nothing is left to check again.
        QTRY_VERIFY(manager.findChildren<QTimer*>().isEmpty());
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_MAIN(PermissionsManagerTest)
#include "PermissionsManagerTest.moc"
