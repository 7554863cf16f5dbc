#pragma once

#include "models/QuickAction.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class AdaptiveGrid;
class PlainButton;
class QHBoxLayout;
class QScrollArea;
class RoundedCard;
class ThemedLabel;
class ThemedLineEdit;
class ThemedTextEdit;
class WebSocketManager;

// The form in which the user creates a custom quick action or changes one: a name, a prompt
// template, an icon out of a fixed set and, optionally, preferred hosted integrations. Saving hands
// the action to the local server and closes the form at once; the server's answer updates the
// published list of custom actions. While disconnected the form stays open and says so.
class QuickActionFormView : public QWidget {
    Q_OBJECT
public:
    // Without an action the form creates a new one; with one it changes that action.
    QuickActionFormView(WebSocketManager* wsManager, std::optional<QuickAction> editingAction,
                        std::function<void()> onDismiss, QWidget* parent = nullptr);

    static const QStringList& availableIcons();

    bool isEditing() const { return m_editingAction.has_value(); }
    QString name() const;
    QString prompt() const;
    QString systemImage() const { return m_systemImage; }
    QSet<QString> selectedIntegrations() const { return m_selectedIntegrations; }
    // The lower-cased names of the connected hosted integrations, in the link's order.
    QStringList connectedIntegrations() const;
    // Name and prompt are both filled in (spaces count).
    bool canSave() const;

    void setSystemImage(const QString& name);
    // A chip's action: removes the identifier when its chip showed it selected, else adds it.
    void toggleIntegration(const QString& identifier, bool selected);
    // Sends the action and closes the form; while disconnected keeps it open with a notice.
    void saveAction();

    // The parts, for tests and the gallery.
    ThemedLineEdit* nameField() const { return m_name; }
    ThemedTextEdit* promptEditor() const { return m_prompt; }
    PlainButton* saveButton() const { return m_save; }
    PlainButton* backButton() const { return m_back; }
    PlainButton* iconCell(const QString& name) const { return m_iconCells.value(name); }
    QList<PlainButton*> chips() const;
    bool showsNoIntegrationsNotice() const;
    // The notice under the save button; empty while none is shown.
    QString statusText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QHBoxLayout* buildHeader();
    QWidget* buildForm();
    QWidget* buildNameSection();
    QWidget* buildPromptSection();
    QWidget* buildIconSection();
    QWidget* buildIntegrationsSection();
    QHBoxLayout* buildSaveRow();
    ThemedLabel* buildStatusLabel();

    void loadEditingAction();
    void rebuildChips();
    void refreshSaveButton();
    void fitPromptEditor();
    void showStatus(const QString& text);

    QPointer<WebSocketManager> m_wsManager;
    std::optional<QuickAction> m_editingAction;
    std::function<void()> m_onDismiss;
    QString m_systemImage = QStringLiteral("bolt.fill");
    QSet<QString> m_selectedIntegrations;

    ThemedLineEdit* m_name = nullptr;
    ThemedTextEdit* m_prompt = nullptr;
    QHash<QString, PlainButton*> m_iconCells;
    AdaptiveGrid* m_chips = nullptr;
    RoundedCard* m_noIntegrations = nullptr;
    PlainButton* m_save = nullptr;
    PlainButton* m_back = nullptr;
    ThemedLabel* m_status = nullptr;
    QScrollArea* m_scroll = nullptr;
};
