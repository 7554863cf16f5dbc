#include "chat/CommandApprovalView.h"

#include "chat/LongTextView.h"

#include "theme/PlainButton.h"
#include "theme/SymbolLabel.h"
#include "theme/Theme.h"
#include "theme/ThinScrollBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Signal colours, a shade deeper than the usual system ones so that white text on them reads.
const QColor red(0xE0, 0x3A, 0x32);
const QColor orange(0xE8, 0x7F, 0x0A);
const QColor green(0x2A, 0x9D, 0x48);

constexpr int padding = 16;
constexpr int spacing = 16;
constexpr qreal answerRadius = 6;

QFont scaledFont(qreal factor, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QColor secondaryText(const QWidget* widget) {
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.62f);
    return color;
}

void colorLabel(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A symbol in a fixed colour.
QWidget* symbol(const QString& name, const QColor& color, qreal size) {
    return new SymbolLabel(name, size, [color] { return color; });
}

// Deny and Approve: a symbol and a word across the whole button, on a tint of the risk's colour.
// Keyboard users reach them with Tab and press them with Space; Return and Enter do nothing, so
// that typing elsewhere cannot answer by accident.
PlainButton* answerButton(const QString& text, const QString& symbol,
                          PlainButton::LookProvider look, QWidget* parent) {
    auto* button = new PlainButton(text, parent);
    const QFont font = scaledFont(1.0, QFont::Medium);
    button->setTextFont(font);
    button->setSymbol(symbol, QFontMetricsF(font).height() * 0.85);
    button->setSpacing(6);
    button->setPadding(20, 8);
    button->setLook(std::move(look));
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// The command in a rounded box that grows with it up to a limit and scrolls beyond. Long words
// break anywhere rather than widen the dialog. Its height is found once.
class CommandBox : public QWidget {
public:
    CommandBox(const QString& command, QWidget* parent) : QWidget(parent) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(QApplication::font().pointSizeF());
        m_text = new LongTextView(command, mono, 12, this);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    LongTextView* text() const { return m_text; }

    // The dialog's width is fixed, and so is the box's; so is its height, once found.
    QSize sizeHint() const override {
        const int width = CommandApprovalView::viewWidth - 2 * padding;
        const int limit = CommandApprovalView::commandMaximumHeight;
        if (m_height < 0)
            m_height = qMin(m_text->textHeight(width, limit), limit);
        return {width, m_height};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        m_text->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.5f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(shape, fill);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.08f);
        p.setPen(QPen(edge, 1));
        p.drawPath(shape);
    }

private:
    LongTextView* m_text;
    mutable int m_height = -1;
};

// The server's explanation, wrapped within the dialog's width. It shows whole while the dialog
// fits on the screen; a longer one scrolls in the room the screen leaves, so that the buttons stay
// on it. Selectable with the mouse, like a label.
class DescriptionText : public LongTextView {
public:
    static constexpr int leastLines = 3;

    DescriptionText(const QString& description, QWidget* parent)
        : LongTextView(description, scaledFont(0.95), 0, parent) {
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setFocusPolicy(Qt::NoFocus);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, secondaryText(parent));
        setPalette(palette);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // Whole at the dialog's width, as far as a screen's height; at least a few lines when the
    // screen is short.
    QSize sizeHint() const override {
        const int width = CommandApprovalView::viewWidth - 2 * padding;
        if (m_height < 0) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            const int limit = screen ? screen->availableGeometry().height() : 4096;
            m_height = textHeight(width, limit);
        }
        return {width, m_height};
    }
    QSize minimumSizeHint() const override {
        const int lines = leastLines * QFontMetrics(font()).lineSpacing();
        return {0, qMin(sizeHint().height(), lines)};
    }

private:
    mutable int m_height = -1;
};

} // namespace

CommandApprovalView::CommandApprovalView(const QString& requestId, const QString& command,
                                         const QString& description, const QString& riskLevel,
                                         int timeRemaining, QWidget* parent)
    : QWidget(parent), m_requestId(requestId), m_command(command), m_description(description),
      m_riskLevel(riskLevel), m_timeRemaining(timeRemaining) {
    setFixedWidth(viewWidth);
    connect(&m_timer, &ClockTimer::timeout, this, [this] {
        // The steps keep to the countdown's start, as a repeating timer's do: the next is due a
        // step after this one was, or a step from now once that has passed too.
        const qint64 now = m_timer.clock()->nowMs();
        const qint64 next = m_timer.dueMs() + tickIntervalMs;
        m_timer.start(next > now ? next - now : tickIntervalMs);
        tick();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // In a window taller than the content the content stays together, centred.
    column->addStretch(1);
    column->addLayout(buildHeader());
    column->addWidget(divider(this));
    m_descriptionView = new DescriptionText(description, this);
    column->addWidget(m_descriptionView);
    auto* commandBox = new CommandBox(command, this);
    m_commandView = commandBox->text();
    column->addWidget(commandBox);
    if (risk(riskLevel) == Risk::dangerous)
        column->addWidget(buildWarningRow());
    column->addWidget(divider(this));
    column->addLayout(buildButtons());
    column->addStretch(1);

    setTimeRemaining(timeRemaining);
    applyScrollBars();
}

// The description and the command scroll with the thin bar of every other scroll area, in the
// desktop's text colour like the rest of the dialog.
void CommandApprovalView::applyScrollBars() {
    const QColor text = palette().color(QPalette::WindowText);
    ThinScrollBar::apply(m_descriptionView, text);
    ThinScrollBar::apply(m_commandView, text);
}

void CommandApprovalView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyScrollBars();
    QWidget::changeEvent(event);
}

// The risk's symbol, the title, and the countdown at the trailing end.
QHBoxLayout* CommandApprovalView::buildHeader() {
    auto* header = new QHBoxLayout;
    header->addWidget(symbol(riskSymbol(), riskColor(), 20));
    auto* title = new QLabel(QStringLiteral("Command Approval Required"), this);
    title->setFont(scaledFont(1.1, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    m_countdownLabel = new QLabel(this);
    m_countdownLabel->setFont(scaledFont(0.9));
    m_countdownLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the widest count, so that the text does not jitter as it counts down.
    m_countdownLabel->setMinimumWidth(
        QFontMetrics(m_countdownLabel->font()).horizontalAdvance(QStringLiteral("888s")));
    colorLabel(m_countdownLabel, secondaryText(this));
    header->addWidget(m_countdownLabel);
    return header;
}

// A dangerous command's warning, in red on a faint red box.
QWidget* CommandApprovalView::buildWarningRow() {
    m_warningRow = new QWidget(this);
    m_warningRow->setObjectName(QStringLiteral("warningRow"));
    m_warningRow->setAttribute(Qt::WA_StyledBackground);
    m_warningRow->setStyleSheet(
        QStringLiteral("#warningRow { background: rgba(%1, %2, %3, 0.1); border-radius: 8px; }")
            .arg(red.red())
            .arg(red.green())
            .arg(red.blue()));
    auto* row = new QHBoxLayout(m_warningRow);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), red, 14));
    auto* warning = new QLabel(QStringLiteral("This command may have destructive effects. "
                                              "Please review carefully before approving."),
                               m_warningRow);
    warning->setWordWrap(true);
    warning->setFont(scaledFont(0.9));
    colorLabel(warning, red);
    row->addWidget(warning, 1);
    return m_warningRow;
}

// Deny and Approve, side by side and equally wide.
QHBoxLayout* CommandApprovalView::buildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Deny is a light wash of red labelled in red; Approve is filled with its tint and labelled
    // in white.
    m_denyButton = answerButton(
        QStringLiteral("Deny"), QStringLiteral("xmark.circle.fill"),
        [](const PlainButton& b) {
            return PlainButton::Look{.fill = Theme::faded(red, b.isHovered() ? 0.2 : 0.14),
                                     .content = red,
                                     .radius = answerRadius};
        },
        this);
    m_approveButton = answerButton(
        QStringLiteral("Approve"), QStringLiteral("checkmark.circle.fill"),
        [tint = approveTint()](const PlainButton& b) {
            return PlainButton::Look{.fill = b.isHovered() ? tint.lighter(108) : tint,
                                     .content = Qt::white,
                                     .radius = answerRadius};
        },
        this);
    connect(m_denyButton, &QAbstractButton::clicked, this, &CommandApprovalView::deny);
    connect(m_approveButton, &QAbstractButton::clicked, this, &CommandApprovalView::approve);
    buttons->addWidget(m_denyButton, 1);
    buttons->addWidget(m_approveButton, 1);
    return buttons;
}

CommandApprovalView::Risk CommandApprovalView::risk(const QString& riskLevel) {
    if (riskLevel == QLatin1String("dangerous"))
        return Risk::dangerous;
    if (riskLevel == QLatin1String("normal"))
        return Risk::normal;
    return Risk::other;
}

QString CommandApprovalView::riskSymbol() const {
    switch (risk(m_riskLevel)) {
    case Risk::dangerous:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Risk::normal:
        return QStringLiteral("exclamationmark.circle.fill");
    case Risk::other:
        break;
    }
    return QStringLiteral("checkmark.circle.fill");
}

QColor CommandApprovalView::riskColor() const {
    switch (risk(m_riskLevel)) {
    case Risk::dangerous:
        return red;
    case Risk::normal:
        return orange;
    case Risk::other:
        break;
    }
    return green;
}

QColor CommandApprovalView::approveTint() const {
    return risk(m_riskLevel) == Risk::dangerous ? orange : green;
}

void CommandApprovalView::setTimeRemaining(int seconds) {
    m_timeRemaining = seconds;
    m_countdownLabel->setText(QStringLiteral("%1s").arg(seconds));
    emit timeRemainingChanged(seconds);
}

void CommandApprovalView::startCountdown() {
    if (m_answered)
        return;
    // One timer only: a second start replaces the running countdown instead of adding another.
    m_timer.start(tickIntervalMs);
}

void CommandApprovalView::stopCountdown() {
    m_timer.stop();
}

void CommandApprovalView::tick() {
    if (m_answered)
        return;
    if (m_timeRemaining <= 0) {
        answer(onDeny);
        return;
    }
    setTimeRemaining(m_timeRemaining - 1);
}

void CommandApprovalView::approve() {
    answer(onApprove);
}

void CommandApprovalView::deny() {
    answer(onDeny);
}

void CommandApprovalView::answer(const std::function<void()>& callback) {
    if (m_answered)
        return;
    m_answered = true;
    stopCountdown();
    m_approveButton->setEnabled(false);
    m_denyButton->setEnabled(false);
    // The owner may close and release the view in its callback.
    const QPointer<CommandApprovalView> self(this);
    const std::function<void()> run = callback;
    if (run)
        run();
    if (self && self->dismiss)
        self->dismiss();
}

void CommandApprovalView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startCountdown();
}

void CommandApprovalView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A window manager that minimises the dialog hides it only for a while, and the request still
    // waits for its answer: the countdown goes on. Closing the dialog hides it for good.
    if (!event->spontaneous())
        stopCountdown();
}
