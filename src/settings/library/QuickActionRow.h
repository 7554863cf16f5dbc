#pragma once

#include "models/QuickAction.h"
#include "settings/library/HoverableRow.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class LineClampedLabel;
class PlainButton;
class QVBoxLayout;
class ThemedLabel;

// One custom quick action in the quick-actions pane: its icon, name, a one-line preview of its
// prompt and its preferred integrations; under the pointer an edit and a delete button. Delete asks
// for confirmation first. The row changes nothing itself: it reports the choice through onEdit
// and onDelete.
class QuickActionRow : public HoverableRow {
    Q_OBJECT
public:
    explicit QuickActionRow(const QuickAction& action, QWidget* parent = nullptr);

    const QuickAction& action() const { return m_action; }
    void setAction(const QuickAction& action);

    std::function<void()> onEdit;
    std::function<void()> onDelete;

    // The symbol the tile shows: the action's own, or "bolt.fill".
    static QString iconName(const QuickAction& action);

    PlainButton* editButton() const { return m_edit; }
    PlainButton* deleteButton() const { return m_delete; }
    // The confirmation while it is up.
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    // What the delete button does: asks "Delete Quick Action?".
    void confirmDelete();

    // The texts shown, for tests: the prompt preview and the integrations line (empty when hidden).
    QString promptPreview() const;
    QString integrationsText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool holdsHover() const override { return m_confirmation != nullptr; }

private:
    PlainButton* buildTile();
    QVBoxLayout* buildTexts();
    QWidget* buildIntegrationsLine();
    QWidget* buildButtons();
    void showAction();

    QuickAction m_action;
    PlainButton* m_tile = nullptr;
    ThemedLabel* m_title = nullptr;
    LineClampedLabel* m_prompt = nullptr;
    QWidget* m_integrationsLine = nullptr;
    LineClampedLabel* m_integrations = nullptr;
    PlainButton* m_edit = nullptr;
    PlainButton* m_delete = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
