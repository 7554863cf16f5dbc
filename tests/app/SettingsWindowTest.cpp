#include "app/SettingsWindow.h"

#include "models/KeyableWindow.h"
#include "server/WebSocketManager.h"
#include "theme/WindowBackground.h"

#include <QLabel>
#include <QtTest>

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void nothingOpensWithoutContent() {
        WebSocketManager ws;
        openSettingsWindow(ws);
        QVERIFY(!SettingsWindow::window());
    }

    void oneWindowIsBuiltAndKept() {
        WebSocketManager first;
        WebSocketManager second;
        int built = 0;
        WebSocketManager* builtWith = nullptr;
        std::function<void()> dismiss;
        SettingsWindow::setContentFactory([&](WebSocketManager& ws, std::function<void()> close) {
            ++built;
            builtWith = &ws;
            dismiss = std::move(close);
            return new QLabel(QStringLiteral("settings"));
        });
        openSettingsWindow(first);
        KeyableWindow* window = SettingsWindow::window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(730, 600));
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        // Translucent exactly where a compositor can blend its rounded corners.
        QCOMPARE(window->testAttribute(Qt::WA_TranslucentBackground),
                 WindowBackground::translucencyAvailable());

        // Choosing it again only brings it forward, still with the first connection.
        openSettingsWindow(second);
        QCOMPARE(built, 1);
        QCOMPARE(builtWith, &first);
        QCOMPARE(SettingsWindow::window(), window);

        // Closed (by its own dismiss action), it comes back as it was.
        dismiss();
        QVERIFY(!window->isVisible());
        openSettingsWindow(second);
        QCOMPARE(SettingsWindow::window(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(built, 1);
        SettingsWindow::setContentFactory({});
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
