#include "chat/FloatingChatToolbarView.h"

#include "models/AIProvider.h"
#include "theme/ModelMenu.h"
#include "theme/SymbolButton.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QToolTip>

namespace {
constexpr int smallSymbol = 14;
constexpr int largeSymbol = 18;

// The system's orange and red: fixed colours for state, whatever the theme.
const QColor systemOrange(0xFF, 0x95, 0x00);
const QColor systemRed(0xFF, 0x3B, 0x30);
} // namespace

FloatingChatToolbarView::FloatingChatToolbarView(QWidget* parent)
    : QWidget(parent), m_modelMenu(new ModelMenu(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 10);
    row->setSpacing(8);
    buildModelMenu();
    row->addStretch(1);
    buildButtons();
    wireButtons();

    // The models offered follow the saved keys as the keyring gives them; the toolbar never asks
    // the keyring itself.
    connect(&SecretStore::shared(), &SecretStore::changed, this, [this](const QString& key) {
        if (AIProvider::secretKeyNames().contains(key))
            m_modelMenu->setModels(AIProvider::availableModelNames());
    });
    refresh();
}

void FloatingChatToolbarView::buildModelMenu() {
    m_modelMenu->setFontSize(10);
    m_modelMenu->setHorizontalPadding(6);
    m_modelMenu->setVerticalPadding(6);
    m_modelMenu->setIconSize(8);
    m_modelMenu->setBackgroundColor(QColor(Qt::transparent));
    m_modelMenu->setShowBorder(false);
    m_modelMenu->setSelectedOption(QStringLiteral("Auto"));
    m_modelMenu->onSelect = [this](const QString& name) { selectModel(name); };
    layout()->addWidget(m_modelMenu);
}

void FloatingChatToolbarView::buildButtons() {
    m_fastMode = addButton(QStringLiteral("bolt"), smallSymbol);
    m_fastMode->installEventFilter(this);
    m_attach = addButton(QStringLiteral("plus"), smallSymbol);
    m_attach->setToolTip(QStringLiteral("Attach Image"));
    m_history = addButton(QStringLiteral("clock.arrow.circlepath"), smallSymbol);
    m_history->setToolTip(QStringLiteral("Conversation History"));
    m_newChat = addButton(QStringLiteral("plus.bubble"), smallSymbol);
    m_newChat->setToolTip(QStringLiteral("New Chat"));
    m_expand = addButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), smallSymbol);
    m_stop = addButton(QStringLiteral("stop.circle.fill"), largeSymbol);
    m_stop->setToolTip(QStringLiteral("Stop generating"));
    m_send = addButton(QStringLiteral("arrow.up.circle.fill"), largeSymbol);
}

void FloatingChatToolbarView::wireButtons() {
    const auto call = [](const std::function<void()>& callback) {
        if (callback)
            callback();
    };
    connect(m_fastMode, &SymbolButton::clicked, this, [this] {
        if (onFastModeChange)
            onFastModeChange(!m_fastModeOn);
    });
    connect(m_attach, &SymbolButton::clicked, this, [this, call] { call(onAttach); });
    connect(m_history, &SymbolButton::clicked, this, [this, call] { call(onHistory); });
    connect(m_newChat, &SymbolButton::clicked, this, [this, call] { call(onNewChat); });
    connect(m_expand, &SymbolButton::clicked, this, [this, call] { call(onToggleExpanded); });
    connect(m_stop, &SymbolButton::clicked, this, [this, call] { call(onStop); });
    connect(m_send, &SymbolButton::clicked, this, [this, call] {
        // The button is disabled for an empty input; a click that slips through does nothing.
        if (!m_inputText.isEmpty())
            call(onSend);
    });
}

SymbolButton* FloatingChatToolbarView::addButton(const QString& symbol, int size) {
    auto* button = new SymbolButton(symbol, this);
    button->setSymbolSize(size);
    button->setSquareSize(size + 8);
    button->setHoverHighlight(false);
    button->setCursor(Qt::PointingHandCursor);
    layout()->addWidget(button);
    return button;
}

void FloatingChatToolbarView::setFastMode(bool fastMode) {
    if (m_fastModeOn == fastMode)
        return;
    m_fastModeOn = fastMode;
    refresh();
}

void FloatingChatToolbarView::setInputText(const QString& text) {
    // Only emptiness changes what the toolbar shows.
    const bool changed = text.isEmpty() != m_inputText.isEmpty();
    m_inputText = text;
    if (changed)
        refresh();
}

void FloatingChatToolbarView::setSelectedMode(const QString& mode) {
    m_modelMenu->setSelectedOption(mode);
}

void FloatingChatToolbarView::setStreaming(bool streaming) {
    if (m_streaming == streaming)
        return;
    m_streaming = streaming;
    refresh();
}

void FloatingChatToolbarView::setExpanded(bool expanded) {
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    refresh();
}

void FloatingChatToolbarView::refresh() {
    const ThemeManager& theme = ThemeManager::shared();
    // The symbols stand out from the panel, in the accent's hue.
    const QColor accent = Theme::accentSymbol();
    const QColor foreground = theme.foregroundColor(theme.preset());

    m_modelMenu->setModels(AIProvider::availableModelNames());
    m_modelMenu->setBorderRadius(theme.borderRadius());

    m_fastMode->setSymbol(m_fastModeOn ? QStringLiteral("bolt.fill") : QStringLiteral("bolt"));
    m_fastMode->setColor(m_fastModeOn ? systemOrange : accent);
    m_fastMode->setToolTip(
        m_fastModeOn ? QStringLiteral("Fast Mode: ON (⚡ Faster responses, fewer features)")
                     : QStringLiteral("Fast Mode: OFF (Full features)"));
    for (SymbolButton* button : {m_attach, m_history, m_newChat, m_expand})
        button->setColor(accent);

    m_expand->setSymbol(m_expanded ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                   : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    m_expand->setToolTip(m_expanded ? QStringLiteral("Shrink to Float")
                                    : QStringLiteral("Expand to Chat"));

    m_stop->setColor(systemRed);
    m_stop->setVisible(m_streaming);
    m_send->setVisible(!m_streaming);
    const bool canSend = !m_inputText.isEmpty();
    m_send->setEnabled(canSend);
    m_send->setColor(canSend ? accent : Theme::faded(foreground, 0.4));
}

// The fast-mode tip holds an emoji: shown with the colour emoji font, as Qt would take the
// desktop font's black outline of it. The button keeps its plain tip text.
bool FloatingChatToolbarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_fastMode && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), Theme::withColourEmoji(m_fastMode->toolTip()),
                           m_fastMode);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FloatingChatToolbarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        refresh();
    QWidget::changeEvent(event);
}

void FloatingChatToolbarView::selectModel(const QString& name) {
    if (onSelectModel)
        onSelectModel(name);
}
