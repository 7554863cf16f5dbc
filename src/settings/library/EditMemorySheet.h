#pragma once

#include "server/Memory.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class PlainButton;
class QComboBox;
class QHBoxLayout;
class QVBoxLayout;
class ReplyWait;
class ThemedTextEdit;
class WebSocketManager;

// The sheet in which the user changes the text and category of one memory. Update sends the change
// and waits for the server's reply about that memory: on success it runs onSave and closes, on
// failure it stays open with the edits. Cancel closes it at once; a reply that comes later still
// runs onSave when it reports success. The wait ends, with the edits kept, when the connection
// drops or the reply deadline passes.
class EditMemorySheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 400;

    EditMemorySheet(WebSocketManager* wsManager, const Memory& memory, std::function<void()> onSave,
                    QWidget* parent = nullptr);

    // The category values offered, in order; each is shown capitalised.
    static const QStringList& categories();

    const Memory& memory() const { return m_memory; }
    QString content() const;
    bool isSaving() const { return m_isSaving; }

    // The Update button's action.
    void saveMemory();

    ThemedTextEdit* contentEditor() const { return m_content; }
    QComboBox* categoryPicker() const { return m_picker; }
    PlainButton* updateButton() const { return m_update; }
    PlainButton* cancelButton() const { return m_cancel; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* buildContentSection();
    QHBoxLayout* buildCategoryRow();
    QHBoxLayout* buildButtons();

    void setSaving(bool saving);
    void refreshUpdateButton();
    void applyTheme();

    QPointer<WebSocketManager> m_wsManager;
    Memory m_memory;
    std::function<void()> m_onSave;
    // The chosen category value (the memory's own while the user has picked none).
    QString m_category;
    bool m_isSaving = false;
    ReplyWait* m_wait = nullptr;

    ThemedTextEdit* m_content = nullptr;
    QComboBox* m_picker = nullptr;
    PlainButton* m_cancel = nullptr;
    PlainButton* m_update = nullptr;
};
