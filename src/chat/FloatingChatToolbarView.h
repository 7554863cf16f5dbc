#pragma once

#include <QWidget>

#include <functional>

class ModelMenu;
class SymbolButton;

// The row under the chat input: the model menu at the left, and at the right Fast Mode, attach,
// history, new chat, expand or shrink, and either stop (while an answer streams) or send. The
// chat's values come in through setters; the buttons and the model menu call the closures.
class FloatingChatToolbarView : public QWidget {
    Q_OBJECT
public:
    explicit FloatingChatToolbarView(QWidget* parent = nullptr);

    void setFastMode(bool fastMode);
    void setInputText(const QString& text);
    void setSelectedMode(const QString& mode);
    // While an answer streams, stop takes the place of send.
    void setStreaming(bool streaming);
    void setExpanded(bool expanded);
    // Follows the values given and the theme.
    void refresh();

    // The handler of a pick in the model menu.
    void selectModel(const QString& name);

    std::function<void(bool)> onFastModeChange;
    std::function<void(const QString&)> onSelectModel;
    std::function<void()> onAttach;
    std::function<void()> onHistory;
    std::function<void()> onNewChat;
    std::function<void()> onToggleExpanded;
    std::function<void()> onSend;
    std::function<void()> onStop;

    ModelMenu* modelMenu() const { return m_modelMenu; }
    SymbolButton* fastModeButton() const { return m_fastMode; }
    SymbolButton* attachButton() const { return m_attach; }
    SymbolButton* historyButton() const { return m_history; }
    SymbolButton* newChatButton() const { return m_newChat; }
    SymbolButton* expandButton() const { return m_expand; }
    SymbolButton* sendButton() const { return m_send; }
    SymbolButton* stopButton() const { return m_stop; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildModelMenu();
    void buildButtons();
    void wireButtons();
    SymbolButton* addButton(const QString& symbol, int size);

    bool m_fastModeOn = false;
    bool m_streaming = false;
    bool m_expanded = false;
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
