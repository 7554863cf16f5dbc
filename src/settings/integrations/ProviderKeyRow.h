#pragma once

#include "models/AIProvider.h"

#include <QWidget>

class FieldBox;
class QLineEdit;
class SymbolLabel;
class ThemedButton;

// One cloud provider in the own-keys section: its name, its key field (masked until the eye
// button shows it) and a check mark while the field is not empty.
class ProviderKeyRow : public QWidget {
    Q_OBJECT
public:
    explicit ProviderKeyRow(AIProvider provider, QWidget* parent = nullptr);

    AIProvider provider() const { return m_provider; }
    QString apiKey() const;
    void setApiKey(const QString& key);

    bool isSecure() const { return m_secure; }
    void setSecure(bool secure);

    QLineEdit* keyField() const;
    ThemedButton* eyeButton() const { return m_eye; }
    bool isCheckShown() const;

private:
    void refresh();

    AIProvider m_provider;
    bool m_secure = true;
    FieldBox* m_field;
    ThemedButton* m_eye;
    SymbolLabel* m_check;
};
