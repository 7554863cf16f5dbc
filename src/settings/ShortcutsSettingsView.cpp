#include "settings/ShortcutsSettingsView.h"

#include "capture/HotkeyManager.h"
#include "models/KeyShortcut.h"
#include "settings/ShortcutRecorderView.h"
#include "settings/ShortcutRow.h"
#include "settings/ShortcutSection.h"
#include "theme/PlainButton.h"
#include "theme/ScrollArea.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <optional>

namespace {

struct ShortcutSlot {
    const char* section;
    const char* title;
    const char* description;
    KeyShortcut::Saved saved;
    std::optional<HotkeyManager::Action> global;
};

const ShortcutSlot shortcutSlots[] = {
    {"GLOBAL SHORTCUTS", "Show Quick Actions", "Open the menu based on selection",
     KeyShortcut::quickActionsSaved, HotkeyManager::Action::quickActions},
    {"GLOBAL SHORTCUTS", "Show Floating AI Chat", "Toggle the main chat window",
     KeyShortcut::floatingChatSaved, HotkeyManager::Action::floatingChat},
    {"GLOBAL SHORTCUTS", "Show Conversation History", "Open the history side panel",
     KeyShortcut::historySaved, HotkeyManager::Action::history},
    {"CHAT ROOM", "Submit Prompt", "Send message to AI", KeyShortcut::chatSendSaved, std::nullopt},
    {"CHAT ROOM", "New Chat", "Clear current conversation", KeyShortcut::newChatSaved,
     std::nullopt},
};

} // namespace

ShortcutsSettingsView::ShortcutsSettingsView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ScrollArea(this);
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll->contentLayout();
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(24);
    column->addLayout(buildHeader());
    column->addLayout(buildSections());
    column->addSpacing(20 - 24);
    column->addLayout(buildResetRow());
    column->addStretch(1);
}

QVBoxLayout* ShortcutsSettingsView::buildHeader() {
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->setContentsMargins(0, 0, 0, 8);
    header->addWidget(
        ThemedLabel::foreground(QStringLiteral("Keyboard Shortcuts"), Theme::title(24)));
    auto* subtitle = ThemedLabel::foreground(
        QStringLiteral("Customize how you trigger Tovix features and control the chat interface."),
        Theme::font(13), 0.6);
    subtitle->setWrapping(4);
    header->addWidget(subtitle);
    return header;
}

QVBoxLayout* ShortcutsSettingsView::buildSections() {
    auto* sections = new QVBoxLayout;
    sections->setSpacing(32);
    ShortcutSection* section = nullptr;
    QString sectionTitle;
    const int count = int(std::size(shortcutSlots));
    for (int i = 0; i < count; ++i) {
        const ShortcutSlot& slot = shortcutSlots[i];
        if (!section || sectionTitle != QLatin1String(slot.section)) {
            sectionTitle = QString::fromLatin1(slot.section);
            section = new ShortcutSection(sectionTitle);
            sections->addWidget(section);
        }
        const bool isLast =
            i + 1 == count || QLatin1String(shortcutSlots[i + 1].section) != sectionTitle;
        auto* row =
            new ShortcutRow(QString::fromLatin1(slot.title), QString::fromLatin1(slot.description),
                            slot.saved, slot.global, isLast);
        section->addRow(row);
        m_rows.append(row);
    }
    return sections;
}

QHBoxLayout* ShortcutsSettingsView::buildResetRow() {
    auto* resetRow = new QHBoxLayout;
    resetRow->setContentsMargins(0, 16, 0, 0);
    resetRow->addStretch(1);
    m_reset = new PlainButton(QStringLiteral("Reset to Defaults"));
    m_reset->setTextFont(Theme::font(12));
    m_reset->setPadding(0, 4);
    m_reset->setLook([](const PlainButton& b) {
        PlainButton::Look look;
        look.content = Theme::foreground(b.isHovered() ? 0.9 : 0.6);
        return look;
    });
    connect(m_reset, &QAbstractButton::clicked, this, &ShortcutsSettingsView::resetToDefaults);
    resetRow->addWidget(m_reset);
    return resetRow;
}

ShortcutRow* ShortcutsSettingsView::row(const QString& title) const {
    for (ShortcutRow* row : m_rows) {
        if (row->title() == title)
            return row;
    }
    return nullptr;
}

void ShortcutsSettingsView::resetToDefaults() {
    KeyShortcut::resetToDefaults();
    HotkeyManager& hotkeys = HotkeyManager::shared();
    for (const ShortcutSlot& slot : shortcutSlots) {
        if (!slot.global)
            continue;
        const KeyShortcut shortcut = KeyShortcut::load(slot.saved);
        hotkeys.registerHotkey(*slot.global, shortcut.keyCode, shortcut.modifiers);
    }
}

void ShortcutsSettingsView::showEvent(QShowEvent* event) {
    HotkeyManager::shared().retryTakenHotkeys();
    QWidget::showEvent(event);
}

void ShortcutsSettingsView::changeEvent(QEvent* event) {
    // Rows read the stored shortcut again whenever the theme republishes after a settings change.
    if (event->type() == QEvent::StyleChange) {
        for (ShortcutRow* row : m_rows)
            row->recorder()->refresh();
    }
    QWidget::changeEvent(event);
}
