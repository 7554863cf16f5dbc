#include "settings/FeedbackButton.h"

#include "account/AuthManager.h"
#include "platform/Log.h"
#include "settings/SentimentButton.h"
#include "theme/LineDivider.h"
#include "theme/TextEditor.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"
#include "theme/WindowBackground.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The popover's window: the background colour on a rounded shape (where the desktop composites),
// with a faint outline.
class PopoverFrame : public QWidget {
public:
    explicit PopoverFrame(QWidget* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint) {
        WindowBackground::prepare(this);
    }
    std::function<void()> onHide;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = WindowBackground::shape(this, bounds, 10);
        p.fillPath(shape, Theme::background());
        p.setPen(QPen(Theme::foreground(0.12), 1));
        p.drawPath(shape);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (onHide)
            onHide();
    }
};

} // namespace

FeedbackButton::FeedbackButton(QWidget* parent) : PlainButton(QStringLiteral("Feedback"), parent) {
    // Like the window's other header buttons it takes no focus.
    setFocusPolicy(Qt::NoFocus);
    setTextFont(Theme::font(11));
    setPadding(8, 4);
    setToolTip(QStringLiteral("Provide your feedback"));
    setLook([](const PlainButton& b) {
        Look look;
        look.fill = b.isHovered() ? Theme::foreground(0.06) : QColor(Qt::transparent);
        look.content = Theme::foreground();
        look.outline = Theme::foreground(0.6);
        look.radius = Theme::controlRadius();
        return look;
    });
    connect(this, &QAbstractButton::clicked, this, &FeedbackButton::togglePopover);
    buildPopover();
    refresh();
}

void FeedbackButton::buildPopover() {
    auto* frame = new PopoverFrame(this);
    frame->onHide = [this] { m_popoverHiddenAt = QDateTime::currentMSecsSinceEpoch(); };
    m_popover = frame;
    m_popover->setFixedWidth(320);
    auto* column = new QVBoxLayout(m_popover);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildEditor());
    column->addWidget(new LineDivider(0.1));
    column->addLayout(buildSendRow());
    m_error = new ThemedLabel({}, Theme::font(11), [] { return Theme::red(); });
    m_error->setWrapping();
    m_error->hide();
    column->addWidget(m_error);
}

TextEditor* FeedbackButton::buildEditor() {
    m_editor = new TextEditor(Theme::font(13));
    m_editor->setPadding(4, 10);
    m_editor->setPlaceholderOpacity(0.4);
    m_editor->setLook([] {
        return FieldFrame::Look{.outline = Theme::foreground(0.2), .radius = Theme::radius() * 0.5};
    });
    m_editor->setPlaceholder(QStringLiteral("Your feedback..."));
    // A hundred pixels of text inside the padding.
    m_editor->setFixedHeight(120);
    m_editor->editor()->setAccessibleName(QStringLiteral("Feedback"));
    connect(m_editor, &TextEditor::textEdited, this, &FeedbackButton::refresh);
    return m_editor;
}

// The four sentiments and, at the trailing edge, Send.
QHBoxLayout* FeedbackButton::buildSendRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const FeedbackSentiment sentiment : allFeedbackSentiments) {
        auto* button = new SentimentButton(sentiment);
        connect(button, &QAbstractButton::clicked, this,
                [this, sentiment] { selectSentiment(sentiment); });
        row->addWidget(button);
        m_sentiments.append(button);
    }
    row->addStretch(1);
    m_send = new PlainButton(QStringLiteral("Send"));
    m_send->setTextFont(Theme::font(12, QFont::Medium));
    m_send->setPadding(16, 8);
    m_send->setSpacing(4);
    m_send->setLook([this](const PlainButton&) {
        Look look;
        look.fill = m_submitSuccess ? Theme::green() : Theme::foreground();
        look.content = Theme::background();
        look.radius = Theme::radius() * 0.5;
        return look;
    });
    connect(m_send, &QAbstractButton::clicked, this, &FeedbackButton::send);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    return row;
}

bool FeedbackButton::isPopoverShown() const {
    return m_popover->isVisible();
}

void FeedbackButton::togglePopover() {
    // A click on the button while the popover is open first closes the popover (outside click);
    // that click must not open it again.
    if (QDateTime::currentMSecsSinceEpoch() - m_popoverHiddenAt < 250)
        return;
    if (isPopoverShown())
        hidePopover();
    else
        showPopover();
}

void FeedbackButton::showPopover() {
    m_popover->adjustSize();
    // Below the button, its trailing edge under the button's, kept on the screen.
    QPoint topLeft = mapToGlobal(QPoint(width() - m_popover->width(), height() + 6));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(qBound(area.left(), topLeft.x(), area.right() - m_popover->width()));
        topLeft.setY(qBound(area.top(), topLeft.y(), area.bottom() - m_popover->height()));
    }
    m_popover->move(topLeft);
    m_popover->show();
    m_editor->editor()->setFocus();
}

void FeedbackButton::hidePopover() {
    m_popover->hide();
}

QString FeedbackButton::feedbackText() const {
    return m_editor->text();
}

void FeedbackButton::selectSentiment(FeedbackSentiment sentiment) {
    m_sentiment = sentiment;
    for (SentimentButton* button : m_sentiments)
        button->setChosen(button->sentiment() == sentiment);
}

void FeedbackButton::send() {
    if (feedbackText().isEmpty() || m_isSubmitting)
        return;
    m_isSubmitting = true;
    m_submitError.clear();
    refresh();
    QTimer::singleShot(0, this, &FeedbackButton::submitFeedback);
}

void FeedbackButton::submitFeedback() {
    AuthManager& auth = AuthManager::shared();
    FeedbackEntry entry;
    if (auth.session())
        entry.userId = auth.session()->user.id;
    entry.feedback = feedbackText();
    entry.sentiment = m_sentiment;
    const QString sentText = entry.feedback;
    QPointer<FeedbackButton> self(this);
    auth.client().insert(QStringLiteral("feedbacks"), entry.toJson(),
                         [self, sentText](std::optional<BackendError> error) {
                             if (!self)
                                 return;
                             if (error)
                                 self->handleFeedbackError(*error);
                             else
                                 self->handleFeedbackSuccess(sentText);
                         });
}

void FeedbackButton::handleFeedbackSuccess(const QString& sentText) {
    m_isSubmitting = false;
    m_submitSuccess = true;
    refresh();
    const int success = ++m_successCount;
    const std::optional<FeedbackSentiment> sentSentiment = m_sentiment;
    QTimer::singleShot(m_resetDelayMs, this, [this, success, sentText, sentSentiment] {
        // A later send owns the button now.
        if (success != m_successCount || m_isSubmitting)
            return;
        m_submitSuccess = false;
        // What the user wrote after this send is theirs to keep.
        if (feedbackText() == sentText && m_sentiment == sentSentiment) {
            m_editor->setText({});
            m_sentiment.reset();
            for (SentimentButton* button : m_sentiments)
                button->setChosen(false);
            hidePopover();
        }
        refresh();
    });
}

void FeedbackButton::handleFeedbackError(const BackendError& error) {
    m_isSubmitting = false;
    m_submitError = QStringLiteral("Failed to submit: ") + error.message;
    Log::line(QStringLiteral("❌ Feedback submission error: ") + Log::excerpt(error.description()));
    refresh();
}

void FeedbackButton::refresh() {
    const bool empty = feedbackText().isEmpty();
    m_send->setEnabled(!empty && !m_isSubmitting);
    m_send->setDisabledOpacity(empty ? 0.5 : 1.0);
    m_send->setBusy(m_isSubmitting);
    // The spinner sits in a frame 50 pixels wide.
    m_send->setMinimumLabelWidth(m_isSubmitting ? 50 : 0);
    if (m_submitSuccess) {
        m_send->setText(QStringLiteral("Sent!"));
        m_send->setSymbol(QStringLiteral("checkmark"), 12);
    } else {
        m_send->setText(QStringLiteral("Send"));
        m_send->setSymbol({}, 12);
    }
    m_send->update();
    m_error->setText(m_submitError);
    m_error->setVisible(!m_submitError.isEmpty());
    m_popover->adjustSize();
}
