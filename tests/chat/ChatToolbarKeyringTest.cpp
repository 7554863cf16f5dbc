#include "chat/FloatingChatToolbarView.h"

#include "models/AIProvider.h"
#include "models/SettingsKeys.h"
#include "models/SettingsStore.h"
#include "support/NestedLoopWatch.h"
#include "support/SlowSecretStore.h"
#include "theme/ModelMenu.h"

#include <QTemporaryDir>
#include <QtTest>

// The chat toolbar offers the models of the saved keys. It reads them from the secret store's
// cache only: however slow the keyring, a refresh never asks it and never waits.
class ChatToolbarKeyringTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    SlowSecretStore m_keyring{20};

private slots:
    void initTestCase() {
        SettingsStore::useFile(m_dir.filePath(QStringLiteral("settings.ini")));
        SettingsStore::shared().setValue(SettingsKeys::byokEnabled, true);
        SecretStore::setShared(&m_keyring);
    }
    void cleanupTestCase() { SecretStore::setShared(nullptr); }

    void refreshesNeverAskTheKeyring() {
        const AIProvider anthropic(AIProvider::anthropic);
        const AIProvider groq(AIProvider::groq);
        m_keyring.contents.insert(anthropic.apiKeyKey(), QStringLiteral("sk-ant"));
        m_keyring.contents.insert(groq.apiKeyKey(), QStringLiteral("gsk"));
        m_keyring.unreadable.insert(groq.apiKeyKey());

        FloatingChatToolbarView toolbar;
        for (int i = 0; i < 20; ++i)
            toolbar.refresh();
        QCOMPARE(m_keyring.reads(), 0);
        // Nothing known yet: the default offer.
        QCOMPARE(toolbar.modelMenu()->models(), AIProvider(AIProvider::google).models());

        // The one load at start, answered slowly; the toolbar keeps refreshing meanwhile.
        NestedLoopWatch watch;
        AIProvider::loadSavedKeys();
        QCOMPARE(m_keyring.reads(), 6);
        QTimer refresher;
        connect(&refresher, &QTimer::timeout, &toolbar, &FloatingChatToolbarView::refresh);
        refresher.start(5);
        QTRY_VERIFY(!m_keyring.isBusy());
        refresher.stop();
        QVERIFY(!watch.sawNestedLoop());
        QCOMPARE(m_keyring.reads(), 6);
        QTRY_COMPARE(toolbar.modelMenu()->models(), anthropic.models());

        // The key that could not be read is not asked for again on each refresh.
        QCOMPARE(AIProvider(groq).keyState(), SecretStore::State::unreadable);
        for (int i = 0; i < 20; ++i)
            toolbar.refresh();
        QCOMPARE(m_keyring.reads(), 6);
    }
};

QTEST_MAIN(ChatToolbarKeyringTest)
#include "ChatToolbarKeyringTest.moc"
