#pragma once

#include "models/AIProvider.h"

#include <QWidget>

class TextField;
class QLineEdit;
class SymbolLabel;
class PlainButton;

// One cloud provider in the own-keys section: its name, its key field (masked until the eye
// button shows it) and a check mark while the field is not empty. While the stored key is being
// read, or could not be read, the empty field says so and shows a warning for the latter.
class ProviderKeyRow : public QWidget {
    Q_OBJECT
public:
    explicit ProviderKeyRow(AIProvider provider, QWidget* parent = nullptr);

    AIProvider provider() const { return m_provider; }
    QString apiKey() const;
    // Text the user typed: the field now differs from the stored key until showStored().
    void setApiKey(const QString& key);
    // The stored key as far as it is known (`key` is used only when present); forgets edits.
    void showStored(SecretStore::State state, const QString& key);
    bool isEdited() const { return m_edited; }
    bool isUnreadableShown() const;

    void setSecure(bool secure);

    QLineEdit* keyField() const;
    PlainButton* eyeButton() const { return m_eye; }
    bool isCheckShown() const;

private:
    TextField* buildKeyField();
    void refresh();

    AIProvider m_provider;
    SecretStore::State m_stored = SecretStore::State::absent;
    bool m_edited = false;
    bool m_secure = true;
    TextField* m_field;
    PlainButton* m_eye;
    SymbolLabel* m_check;
};
