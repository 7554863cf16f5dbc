#include "chat/HistoryPanelView.h"

#include "chat/HistoryRowView.h"
#include "server/WebSocketManager.h"
#include "theme/SymbolButton.h"
#include "theme/SymbolIcon.h"
#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

namespace {

constexpr qreal secondaryOpacity = 0.6;

const ThemeManager& theme() {
    return ThemeManager::shared();
}

qreal radius() {
    return theme().borderRadius();
}

QColor foreground(qreal opacity = 1.0) {
    QColor color = theme().foregroundColor(theme().preset());
    color.setAlphaF(color.alphaF() * static_cast<float>(opacity));
    return color;
}

QColor accent() {
    return theme().accentColor(theme().preset());
}

// A symbol drawn in the foreground colour at some opacity; takes no input.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& symbol, qreal size, qreal opacity, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_opacity(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(qCeil(size), qCeil(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(p, QRectF(rect()), m_symbol, foreground(m_opacity));
    }

private:
    QString m_symbol;
    qreal m_opacity;
};

// A turning arc that says the list is on its way; it turns only while on screen.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(20, 20);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(900);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void showEvent(QShowEvent*) override { m_turn.start(); }
    void hideEvent(QHideEvent*) override { m_turn.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(foreground(0.15), 2.5));
        p.drawEllipse(circle);
        p.setPen(QPen(foreground(secondaryOpacity), 2.5, Qt::SolidLine, Qt::RoundCap));
        const int start = qRound(-m_turn.currentValue().toReal() * 16);
        p.drawArc(circle, start, 100 * 16);
    }

private:
    QVariantAnimation m_turn;
};

QLabel* makeLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Colours a label with the foreground colour at `opacity`, now and after every theme change.
void followTheme(QLabel* label, qreal opacity) {
    auto apply = [label, opacity] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, foreground(opacity));
        label->setPalette(palette);
    };
    apply();
    QObject::connect(&ThemeManager::shared(), &ThemeManager::changed, label, apply);
}

} // namespace

// "New Chat": a plus and the words on the accent colour, with rounded corners.
class HistoryPanelView::NewChatButton : public QAbstractButton {
public:
    explicit NewChatButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("New Chat"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    static QFont labelFont() { return ThemeManager::font(15, QFont::Medium); }
    qreal horizontalPadding() const { return radius() / 1.5 + 10; }
    qreal verticalPadding() const { return radius() / 5 + 6; }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(labelFont());
        const qreal symbol = metrics.height() * 0.8;
        const qreal width = symbol + 4 + metrics.horizontalAdvance(text());
        return {qCeil(width + 2 * horizontalPadding()),
                qCeil(metrics.height() + 2 * verticalPadding())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), radius() / 1.5, radius() / 1.5);
        p.fillPath(background, accent());
        const QFontMetricsF metrics(labelFont());
        const qreal symbol = metrics.height() * 0.7;
        const qreal symbolBox = metrics.height() * 0.8;
        const QRectF symbolRect(horizontalPadding() + (symbolBox - symbol) / 2,
                                (height() - symbol) / 2, symbol, symbol);
        SymbolIcon::paint(p, symbolRect, QStringLiteral("plus"), foreground());
        p.setFont(labelFont());
        p.setPen(foreground());
        p.drawText(QRectF(horizontalPadding() + symbolBox + 4, 0, width(), height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

// The search row: a magnifying glass and the field, in a box with a hairline grey border.
class HistoryPanelView::SearchRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(64, 64, 64), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    }
};

HistoryPanelView::HistoryPanelView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager) {
    // Text that sets no font of its own.
    setFont(ThemeManager::font(13));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setSpacing(6);
    m_newChatButton = new NewChatButton(m_header);
    connect(m_newChatButton, &QAbstractButton::clicked, this, [this] {
        if (onNewConversation)
            onNewConversation();
    });
    auto* close = new SymbolButton(QStringLiteral("xmark"), m_header);
    close->setSymbolSize(15);
    close->setSquareSize(23);
    close->setHoverHighlight(false);
    close->setCursor(Qt::PointingHandCursor);
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    m_closeButton = close;
    header->addWidget(m_newChatButton);
    header->addStretch(1);
    header->addWidget(close);
    column->addWidget(m_header);

    auto* search = new SearchRow(this);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(10, 8, 10, 8);
    searchRow->setSpacing(10);
    searchRow->addWidget(
        new SymbolView(QStringLiteral("magnifyingglass"), 14, secondaryOpacity, search));
    m_searchField = new QLineEdit(search);
    m_searchField->setFrame(false);
    m_searchField->setFont(ThemeManager::font(14));
    m_searchField->setPlaceholderText(QStringLiteral("Search conversations..."));
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_searchField->setFocusPolicy(Qt::StrongFocus);
    searchRow->addWidget(m_searchField, 1);
    column->addWidget(search);
    connect(m_searchField, &QLineEdit::textChanged, this, [this] {
        rebuildRows();
        updateContent();
    });

    m_pages = new QStackedWidget(this);
    m_loadingPage = makeLoadingPage();
    m_emptyPage = makeEmptyPage();
    m_noResultsPage = makeNoResultsPage();
    m_listPage = makeListPage();
    for (QWidget* page : {m_loadingPage, m_emptyPage, m_noResultsPage, m_listPage})
        m_pages->addWidget(page);
    column->addWidget(m_pages, 1);

    if (m_wsManager) {
        connect(m_wsManager, &WebSocketManager::conversationsChanged, this, [this] {
            rebuildRows();
            updateContent();
        });
        connect(m_wsManager, &WebSocketManager::currentConversationIdChanged, this,
                &HistoryPanelView::updateSelection);
    }
    connect(&ThemeManager::shared(), &ThemeManager::changed, this, [this] {
        applyThemeMetrics();
        update();
    });
    applyThemeMetrics();
    rebuildRows();
    updateContent();
}

QWidget* HistoryPanelView::makeLoadingPage() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(16);
    stack->addStretch(1);
    stack->addWidget(new Spinner(page), 0, Qt::AlignHCenter);
    QLabel* text =
        makeLabel(QStringLiteral("Loading conversations..."), ThemeManager::font(14), page);
    followTheme(text, secondaryOpacity);
    stack->addWidget(text);
    stack->addStretch(1);
    return page;
}

QWidget* HistoryPanelView::makeEmptyPage() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(16);
    stack->addStretch(1);
    stack->addWidget(
        new SymbolView(QStringLiteral("clock.arrow.circlepath"), 48, secondaryOpacity * 0.5, page),
        0, Qt::AlignHCenter);
    QLabel* title = makeLabel(QStringLiteral("No conversations yet"),
                              ThemeManager::font(16, QFont::Medium), page);
    followTheme(title, secondaryOpacity);
    stack->addWidget(title);
    QLabel* hint = makeLabel(QStringLiteral("Start chatting to see your history here"),
                             ThemeManager::font(13), page);
    followTheme(hint, secondaryOpacity * 0.7);
    stack->addWidget(hint);
    stack->addStretch(1);
    return page;
}

QWidget* HistoryPanelView::makeNoResultsPage() {
    auto* page = new QWidget;
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(16);
    stack->addStretch(1);
    stack->addWidget(
        new SymbolView(QStringLiteral("magnifyingglass"), 32, secondaryOpacity * 0.5, page), 0,
        Qt::AlignHCenter);
    m_noResultsLabel = makeLabel(QString(), ThemeManager::font(14), page);
    followTheme(m_noResultsLabel, secondaryOpacity);
    stack->addWidget(m_noResultsLabel);
    stack->addStretch(1);
    return page;
}

QWidget* HistoryPanelView::makeListPage() {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget;
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(12, 8, 12, 8);
    m_rowsLayout->setSpacing(4);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(list);
    // The panel paints the background; the list stays see-through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    return scroll;
}

void HistoryPanelView::applyThemeMetrics() {
    const qreal r = radius();
    const int sides = qRound(r / 1.5 + 10);
    const int ends = qRound(r / 5 + 16);
    m_header->layout()->setContentsMargins(sides, ends, sides, ends);
    m_newChatButton->updateGeometry();
    m_closeButton->setColor(accent());
    QPalette palette = m_searchField->palette();
    palette.setColor(QPalette::Text, foreground(secondaryOpacity));
    palette.setColor(QPalette::PlaceholderText, foreground(secondaryOpacity));
    palette.setColor(QPalette::Base, Qt::transparent);
    m_searchField->setPalette(palette);
}

QString HistoryPanelView::searchText() const {
    return m_searchField->text();
}

void HistoryPanelView::setSearchText(const QString& text) {
    m_searchField->setText(text);
}

QAbstractButton* HistoryPanelView::newChatButton() const {
    return m_newChatButton;
}

QAbstractButton* HistoryPanelView::closeButton() const {
    return m_closeButton;
}

QString HistoryPanelView::noResultsText() const {
    return QStringLiteral("No results for \"%1\"").arg(searchText());
}

QList<Conversation> HistoryPanelView::filter(const QList<Conversation>& conversations,
                                             const QString& searchText) {
    if (searchText.isEmpty())
        return conversations;
    QList<Conversation> kept;
    for (const Conversation& conversation : conversations) {
        const QString title = conversation.title.value_or(QStringLiteral("Untitled"));
        if (title.contains(searchText, Qt::CaseInsensitive))
            kept.append(conversation);
    }
    return kept;
}

QList<Conversation> HistoryPanelView::filteredConversations() const {
    return filter(m_wsManager ? m_wsManager->conversations() : QList<Conversation>{}, searchText());
}

HistoryPanelView::Content HistoryPanelView::content() const {
    if (m_isLoading)
        return Content::loading;
    if (!m_wsManager || m_wsManager->conversations().isEmpty())
        return Content::empty;
    if (!filteredConversations().isEmpty())
        return Content::list;
    return Content::noResults;
}

void HistoryPanelView::loadConversations() {
    setLoading(true);
    if (m_wsManager) {
        if (m_wsManager->isConnected())
            m_wsManager->send(ListConversationsRequest{.limit = 50, .offset = 0},
                              ListConversationsRequest::messageType);
        // The list itself arrives through the manager's published conversations.
        const QPointer<HistoryPanelView> self(this);
        m_wsManager->onConversationsLoaded = [self](const QList<Conversation>&) {
            if (self)
                self->setLoading(false);
        };
    }
    QTimer::singleShot(loadingTimeoutMs, this, [this] { setLoading(false); });
}

void HistoryPanelView::deleteConversation(const QString& conversationId) {
    if (m_wsManager && m_wsManager->isConnected())
        m_wsManager->send(DeleteConversationRequest{.conversationId = conversationId},
                          DeleteConversationRequest::messageType);
}

void HistoryPanelView::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    updateContent();
}

void HistoryPanelView::rebuildRows() {
    for (HistoryRowView* row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    QWidget* list = m_rowsLayout->parentWidget();
    const QList<Conversation> conversations = filteredConversations();
    for (const Conversation& conversation : conversations) {
        auto* row = new HistoryRowView(conversation, list);
        row->onSelect = [this, conversation] {
            if (onSelectConversation)
                onSelectConversation(conversation);
        };
        row->onDelete = [this, id = conversation.id] { deleteConversation(id); };
        // Before the stretch that keeps the rows at the top.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows.append(row);
    }
    updateSelection();
}

void HistoryPanelView::updateSelection() {
    const std::optional<QString> current =
        m_wsManager ? m_wsManager->currentConversationId() : std::nullopt;
    for (HistoryRowView* row : std::as_const(m_rows))
        row->setSelected(current && *current == row->conversation().id);
}

void HistoryPanelView::updateContent() {
    m_noResultsLabel->setText(noResultsText());
    switch (content()) {
    case Content::loading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case Content::empty:
        m_pages->setCurrentWidget(m_emptyPage);
        break;
    case Content::list:
        m_pages->setCurrentWidget(m_listPage);
        break;
    case Content::noResults:
        m_pages->setCurrentWidget(m_noResultsPage);
        break;
    }
}

void HistoryPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every showing asks for the latest list.
    if (!event->spontaneous())
        loadConversations();
}

void HistoryPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    WindowBackground::paint(p, this, QRectF(rect()), radius(), theme());
}
