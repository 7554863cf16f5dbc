#pragma once

#include "settings/integrations/AddServerDraft.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class Clock;
class CustomSegmentedPicker;
class PlainButton;
class QHBoxLayout;
class QLineEdit;
class TextField;
class ThemedLabel;
class WebSocketManager;

// The form that adds a custom MCP server: a name and a transport on the left; the command and
// its arguments ("stdio") or the server address ("http") on the right; Save at the bottom. Save
// sends one "add_mcp_server" request and, 1.5 s later, the integrations pane closes the form and
// shows its Custom list. While the link is down Save sends nothing, keeps the form open and says
// so.
class InlineAddServerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultCloseDelayMs = 1500;

    explicit InlineAddServerView(WebSocketManager* wsManager, QWidget* parent = nullptr);

    // Run closeDelayMs after a Save that sent the request, on `context` (the pane, which may
    // outlive the form): it closes the form and switches the pane to its Custom list.
    void setFinish(QObject* context, std::function<void()> finish);
    void setCloseDelay(int ms) { m_closeDelayMs = ms; }
    // The clock that delay runs on (the steady clock when null).
    void setClock(Clock* clock) { m_clock = clock; }

    AddServerDraft draft() const;
    bool isValid() const { return draft().isValid(); }
    bool isAdding() const { return m_isAdding; }
    void saveServer();

    QLineEdit* nameField() const;
    QLineEdit* commandField() const;
    QLineEdit* argumentsField() const;
    QLineEdit* urlField() const;
    CustomSegmentedPicker* transportPicker() const { return m_transport; }
    PlainButton* saveButton() const { return m_save; }
    // The line shown when Save could not reach the server; empty while hidden.
    QString notice() const;

private:
    QWidget* buildNameAndTransport();
    QWidget* buildCommandOrAddress();
    QHBoxLayout* buildSaveRow();
    void refresh();

    QPointer<WebSocketManager> m_ws;
    QPointer<QObject> m_finishContext;
    std::function<void()> m_finish;
    int m_closeDelayMs = defaultCloseDelayMs;
    Clock* m_clock = nullptr;
    bool m_isAdding = false;

    TextField* m_name;
    CustomSegmentedPicker* m_transport;
    QWidget* m_commandBlock;
    QWidget* m_argumentsBlock;
    QWidget* m_urlBlock;
    TextField* m_command;
    TextField* m_arguments;
    TextField* m_url;
    ThemedLabel* m_notice;
    PlainButton* m_save;
};
