#include "settings/ShortcutRow.h"

#include "settings/ShortcutRecorderView.h"
#include "theme/LineDivider.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ShortcutRow::ShortcutRow(const QString& title, const QString& description, KeyShortcut::Saved saved,
                         std::optional<HotkeyManager::Action> global, bool isLast, QWidget* parent)
    : QWidget(parent), m_title(title), m_global(global) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(ThemedLabel::foreground(title, Theme::font(14)));
    texts->addWidget(ThemedLabel::foreground(description, Theme::font(12), 0.6));
    m_message = new ThemedLabel({}, Theme::font(11), [] { return Theme::red(); });
    m_message->setWrapping();
    m_message->hide();
    texts->addWidget(m_message);
    m_failure = new ThemedLabel({}, Theme::font(11),
                                [] { return Theme::signalText(Theme::Signal::orange); });
    m_failure->setWrapping();
    m_failure->hide();
    texts->addWidget(m_failure);
    row->addLayout(texts, 1);
    m_recorder = new ShortcutRecorderView(saved, global);
    m_recorder->setAccessibleName(title);
    row->addWidget(m_recorder, 0, Qt::AlignVCenter);
    column->addLayout(row);

    if (!isLast) {
        auto* divider = new QHBoxLayout;
        divider->setContentsMargins(16, 0, 16, 0);
        divider->addWidget(new LineDivider(0.08));
        column->addLayout(divider);
    }

    connect(m_recorder, &ShortcutRecorderView::refused, this, [this](const QString& reason) {
        m_message->setText(m_recorder->isRecording() ? refusalText(reason) : reason);
        m_message->show();
    });
    // A new recording, and the end of one, start without words.
    connect(m_recorder, &ShortcutRecorderView::recordingChanged, m_message, &QWidget::hide);
    if (m_global) {
        m_hotkeys = &HotkeyManager::shared();
        connect(m_hotkeys, &HotkeyManager::failedHotkeysChanged, this, &ShortcutRow::showFailure);
        showFailure();
    }
}

void ShortcutRow::showFailure() {
    const std::optional<int> failure =
        m_hotkeys ? m_hotkeys->registrationFailure(*m_global) : std::nullopt;
    m_failure->setVisible(failure.has_value());
    if (failure)
        m_failure->setText(failureText(*failure, m_hotkeys->failedKeyCode(*m_global),
                                       m_hotkeys->layoutSwitch(*m_global)));
}

QString ShortcutRow::refusalText(const QString& reason) {
    return reason + QLatin1Char('\n') + ShortcutRecorderView::cancelText;
}

QString ShortcutRow::failureText(int status, qint64 keyCode,
                                 const HotkeyManager::LayoutSwitch& layoutSwitch) {
    const QString key = KeyShortcut::keyName(static_cast<int>(keyCode));
    switch (status) {
    case HotkeyManager::takenStatus:
        return takenText;
    case HotkeyManager::noKeyStatus:
        return noKeyText.arg(key);
    case HotkeyManager::altGrKeyStatus:
        return altGrKeyText.arg(key);
    case HotkeyManager::layoutSwitchStatus:
        return ShortcutChordReader::layoutSwitchText.arg(
            layoutSwitch.withKey
                ? KeyShortcut{static_cast<int>(keyCode), layoutSwitch.modifiers}.displayString()
                : KeyShortcut::modifierNames(layoutSwitch.modifiers));
    case HotkeyManager::unusableKeyStatus:
        return ShortcutChordReader::unusableKeyText;
    default:
        return notRegisteredText;
    }
}
