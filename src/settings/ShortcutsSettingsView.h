#pragma once

#include <QList>
#include <QWidget>

class PlainButton;
class QHBoxLayout;
class QVBoxLayout;
class ShortcutRow;

// The Shortcuts pane: the three global hot keys and the two keys of the chat input, each with a
// key recorder, and "Reset to Defaults". It only writes the shortcut settings (and registers the
// global hot keys again); the chat input reads its keys on every key press. Each time it is
// shown, the hot keys that another application held are tried again, so that the rows say how
// they are now.
class ShortcutsSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettingsView(QWidget* parent = nullptr);

    QList<ShortcutRow*> rows() const { return m_rows; }
    ShortcutRow* row(const QString& title) const;
    PlainButton* resetButton() const { return m_reset; }

    // Puts all five shortcuts back to their defaults.
    void resetToDefaults();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* buildHeader();
    QVBoxLayout* buildSections();
    QHBoxLayout* buildResetRow();

    QList<ShortcutRow*> m_rows;
    PlainButton* m_reset;
};
