#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class FloatingWindowController;
class ModelMenu;
class SymbolButton;
class WebSocketManager;

// The row under the chat input: the model menu at the left, and at the right Fast Mode, attach,
// history, new chat, expand or shrink, and either stop (while an answer streams) or send. The
// chat's values come in through setters; the buttons call the closures. The one thing it does on
// its own is the model switch: it tells the server and records the pick.
class FloatingChatToolbarView : public QWidget {
    Q_OBJECT
public:
    FloatingChatToolbarView(WebSocketManager* wsManager, FloatingWindowController* controller,
                            QWidget* parent = nullptr);

    void setFastMode(bool fastMode);
    void setInputText(const QString& text);
    void setSelectedMode(const QString& mode);
    // Follows the connection's streaming flag, the controller's expanded flag and the theme.
    void refresh();

    // The handler of a pick in the model menu.
    void selectModel(const QString& name);

    std::function<void(bool)> onFastModeChange;
    std::function<void(const QString&)> onSelectedModeChange;
    std::function<void()> onAttach;
    std::function<void()> onHistory;
    std::function<void()> onNewChat;
    std::function<void()> onSend;
    // Told before the stop button stops the running answer.
    std::function<void()> onStop;
    // Records a usage event.
    std::function<void(const QString&, const QVariantMap&)> logEvent;

    ModelMenu* modelMenu() const { return m_modelMenu; }
    SymbolButton* fastModeButton() const { return m_fastMode; }
    SymbolButton* attachButton() const { return m_attach; }
    SymbolButton* historyButton() const { return m_history; }
    SymbolButton* newChatButton() const { return m_newChat; }
    SymbolButton* expandButton() const { return m_expand; }
    SymbolButton* sendButton() const { return m_send; }
    SymbolButton* stopButton() const { return m_stop; }

private:
    SymbolButton* addButton(const QString& symbol, int size);

    QPointer<WebSocketManager> m_wsManager;
    QPointer<FloatingWindowController> m_controller;
    bool m_fastModeOn = false;
    QString m_inputText;
    ModelMenu* m_modelMenu;
    SymbolButton* m_fastMode;
    SymbolButton* m_attach;
    SymbolButton* m_history;
    SymbolButton* m_newChat;
    SymbolButton* m_expand;
    SymbolButton* m_stop;
    SymbolButton* m_send;
};
