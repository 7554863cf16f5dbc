#pragma once

#include "models/AIProvider.h"
#include "settings/integrations/ConnectionTestResult.h"

#include <QWidget>

#include <functional>

class CustomMenu;
class PlainButton;
class QHBoxLayout;
class TextField;
class ThemedLabel;

// One local runtime in the local-AI section: its name and Test button, the base-address field
// with the default-address hint, and the last test's result (a spinner, the models found with a
// model picker, or the error).
class LocalProviderRow : public QWidget {
    Q_OBJECT
public:
    LocalProviderRow(AIProvider provider, QWidget* parent = nullptr);

    AIProvider provider() const { return m_provider; }

    QString address() const;
    void setAddress(const QString& address);
    QString modelName() const { return m_modelName; }
    void setModelName(const QString& name);
    ConnectionTestResult testResult() const { return m_result; }
    void setTestResult(const ConnectionTestResult& result);

    std::function<void()> onTest;

    // Parts, for tests and pictures.
    PlainButton* testButton() const { return m_test; }
    CustomMenu* modelMenu() const { return m_models; }
    QString resultText() const;
    bool isDefaultHintShown() const;

private:
    QHBoxLayout* buildTitleRow();
    QWidget* buildTestingLine();
    QWidget* buildSuccessBox();
    QWidget* buildErrorBox();
    void refresh();

    AIProvider m_provider;
    QString m_modelName;
    ConnectionTestResult m_result;

    PlainButton* m_test;
    TextField* m_address;
    ThemedLabel* m_defaultHint;
    QWidget* m_testing;
    QWidget* m_success;
    ThemedLabel* m_successText;
    QWidget* m_modelRow;
    CustomMenu* m_models;
    QWidget* m_error;
    ThemedLabel* m_errorText;
};
