#include "settings/SettingsView.h"

#include "account/AuthManager.h"
#include "settings/FeedbackButton.h"
#include "settings/SettingsPanes.h"
#include "settings/SettingsSaveNotice.h"
#include "settings/SidebarItem.h"
#include "settings/WindowCloseButton.h"
#include "theme/LineDivider.h"
#include "theme/PlainButton.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/WindowBackground.h"
#include "theme/WindowDrag.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The sidebar column: its leading padding, the rows, and the divider after it.
constexpr int sidebarLeadingPadding = 8;
constexpr int sidebarColumnWidth = sidebarLeadingPadding + SettingsView::sidebarWidth;

} // namespace

SettingsView::SettingsView(WebSocketManager* wsManager, std::function<void()> dismiss,
                           QWidget* parent)
    : QWidget(parent), m_wsManager(wsManager), m_dismiss(std::move(dismiss)),
      m_selectedTab(QStringLiteral("general")) {
    setFixedSize(windowWidth, windowHeight);
    // The window has no frame: its background (where no control takes the press) moves it.
    new WindowDrag(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTitleBar());
    auto* main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(buildSidebarColumn());
    main->addWidget(buildContentArea(), 1);
    root->addLayout(main, 1);
    prepareSidebarMotion();

    connect(&AuthManager::shared(), &AuthManager::sessionChanged, this,
            &SettingsView::refreshAccountButton);
    refreshAccountButton();
    refreshToggle();
    selectTab(m_selectedTab);
    WindowBackground::addEdge(this);
}

QWidget* SettingsView::buildTitleBar() {
    auto* bar = new QWidget;
    bar->setFixedHeight(titleBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(8);
    m_close = new WindowCloseButton;
    connect(m_close, &QAbstractButton::clicked, this, &SettingsView::dismissWindow);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    row->addWidget(buildSidebarToggle(), 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_feedback = new FeedbackButton;
    row->addWidget(m_feedback, 0, Qt::AlignVCenter);
    row->addSpacing(2 - row->spacing());
    row->addWidget(buildAccountButton(), 0, Qt::AlignVCenter);
    return bar;
}

PlainButton* SettingsView::buildSidebarToggle() {
    m_toggle = new PlainButton(QString());
    // The header's buttons take no focus: an opened window leaves it with the pane.
    m_toggle->setFocusPolicy(Qt::NoFocus);
    // 25 pixels high, as the header row.
    m_toggle->setPadding(5.5, 6);
    m_toggle->setLook([](const PlainButton& b) {
        PlainButton::Look look;
        look.fill = b.isHovered() ? Theme::accent(0.1) : QColor(Qt::transparent);
        look.content = b.isHovered() ? Theme::accent() : Theme::foreground(0.6);
        look.radius = 4;
        return look;
    });
    connect(m_toggle, &QAbstractButton::clicked, this, &SettingsView::toggleSidebar);
    return m_toggle;
}

QWidget* SettingsView::buildAccountButton() {
    m_accountBox = new QWidget;
    auto* box = new QHBoxLayout(m_accountBox);
    box->setSpacing(0);
    m_account = new PlainButton(QString());
    m_account->setFocusPolicy(Qt::NoFocus);
    m_account->setTextFont(Theme::font(11));
    m_account->setPadding(8, 4);
    m_account->setLook([](const PlainButton& b) {
        PlainButton::Look look;
        const bool signedIn = AuthManager::shared().session().has_value();
        look.fill = signedIn ? Theme::accent() : QColor(Qt::transparent);
        // Signed out the fill is clear: text in the background colour would not be seen. On the
        // accent the text is what reads there, a little fainter under the pointer.
        look.content =
            !signedIn ? Theme::foreground(0.6) : Theme::onAccent(b.isHovered() ? 0.8 : 1);
        look.outline = b.isHovered() ? Theme::accent() : Theme::foreground(0.6);
        look.outlineWidth = 0.5;
        look.radius = Theme::controlRadius();
        return look;
    });
    connect(m_account, &QAbstractButton::clicked, this,
            [this] { selectTab(QStringLiteral("account")); });
    box->addWidget(m_account, 0, Qt::AlignVCenter);
    return m_accountBox;
}

QWidget* SettingsView::buildSidebarColumn() {
    m_sidebarColumn = new QWidget;
    m_sidebarColumn->installEventFilter(this);
    m_sidebar = buildSidebar();
    m_sidebar->setParent(m_sidebarColumn);
    m_divider = new LineDivider(0.1, Qt::Vertical, m_sidebarColumn);
    m_sidebarFade = new QGraphicsOpacityEffect(m_sidebar);
    m_sidebarFade->setEnabled(false);
    m_sidebar->setGraphicsEffect(m_sidebarFade);
    return m_sidebarColumn;
}

QWidget* SettingsView::buildContentArea() {
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(24, 24, 24, 24);
    // Apart only while the notice shows: a hidden one takes no room.
    m_contentLayout->setSpacing(12);
    // Above every pane: what a pane shows as set may then not be what a restart reads.
    m_saveNotice = new SettingsSaveNotice(m_content);
    m_contentLayout->addWidget(m_saveNotice);
    return m_content;
}

void SettingsView::prepareSidebarMotion() {
    // A spring-like slide: quick, with a small overshoot that settles.
    m_sidebarMotion.setDuration(300);
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.6);
    m_sidebarMotion.setEasingCurve(spring);
    connect(&m_sidebarMotion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { placeSidebar(value.toReal()); });
    connect(&m_sidebarMotion, &QVariantAnimation::finished, this,
            [this] { placeSidebar(m_isSidebarVisible ? 1.0 : 0.0); });
    placeSidebar(1.0);
}

QWidget* SettingsView::buildSidebar() {
    auto* sidebar = new QWidget;
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(sidebarLeadingPadding, 20, 0, 20);
    column->setSpacing(4);
    for (const SettingsPane& pane : SettingsPane::all()) {
        auto* item = new SidebarItem(pane.id, pane.title);
        const QString id = pane.id;
        connect(item, &QAbstractButton::clicked, this, [this, id] { selectTab(id); });
        column->addWidget(item, 0, Qt::AlignLeft);
        m_items.append(item);
    }
    column->addStretch(1);
    return sidebar;
}

void SettingsView::selectTab(const QString& id) {
    // The pane shown stays as it is when its own row is chosen again.
    if (id == m_selectedTab && m_pane)
        return;
    m_selectedTab = id;
    for (SidebarItem* item : m_items)
        item->setSelected(item->id() == id);
    if (m_pane) {
        m_pane->hide();
        m_pane->deleteLater();
        m_pane = nullptr;
    }
    if (const SettingsPane* pane = SettingsPane::find(id)) {
        m_pane = pane->make(m_wsManager);
        m_contentLayout->addWidget(m_pane);
        m_pane->show();
    }
}

void SettingsView::toggleSidebar() {
    m_isSidebarVisible = !m_isSidebarVisible;
    refreshToggle();
    m_sidebarMotion.stop();
    m_sidebarMotion.setStartValue(m_sidebarProgress);
    m_sidebarMotion.setEndValue(m_isSidebarVisible ? 1.0 : 0.0);
    m_sidebarMotion.start();
}

void SettingsView::placeSidebar(qreal progress) {
    m_sidebarProgress = progress;
    const qreal shown = qBound<qreal>(0, progress, 1);
    const int full = sidebarColumnWidth + 1;
    m_sidebarColumn->setFixedWidth(qRound(full * shown));
    m_sidebarColumn->setVisible(shown > 0);
    // Slides out to (and in from) the leading edge while fading.
    const int offset = qRound(-(1 - progress) * full);
    const int height = m_sidebarColumn->height();
    m_sidebar->setGeometry(offset, 0, sidebarColumnWidth, height);
    m_divider->setGeometry(offset + sidebarColumnWidth, 0, 1, height);
    m_sidebarFade->setOpacity(shown);
    m_sidebarFade->setEnabled(shown < 1);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_sidebarColumn && event->type() == QEvent::Resize)
        placeSidebar(m_sidebarProgress);
    return QWidget::eventFilter(watched, event);
}

void SettingsView::dismissWindow() {
    if (m_dismiss)
        m_dismiss();
}

QString SettingsView::accountButtonText() {
    const auto& session = AuthManager::shared().session();
    if (!session)
        return QStringLiteral("SignUp / Login");
    return session->user.email ? session->user.email->left(1).toUpper() : QString();
}

void SettingsView::refreshAccountButton() {
    m_account->setText(accountButtonText());
    m_account->updateGeometry();
    m_account->update();
    const int around = qRound(Theme::radius() / 2.5);
    m_accountBox->layout()->setContentsMargins(around, 0, 12 + around, 0);
}

void SettingsView::refreshToggle() {
    m_toggle->setSymbol(
        m_isSidebarVisible ? QStringLiteral("sidebar.left") : QStringLiteral("sidebar.right"), 13);
    m_toggle->setToolTip(m_isSidebarVisible ? QStringLiteral("Hide Sidebar")
                                            : QStringLiteral("Show Sidebar"));
}

void SettingsView::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::shared();
    const qreal radius = theme.borderRadius();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    WindowBackground::paint(p, this, bounds, radius, theme);

    // The title bar on the background colour, inside the window's corners.
    const QPainterPath window = WindowBackground::shape(this, bounds, radius);
    QPainterPath bar;
    bar.addRect(QRectF(0, 0, width(), titleBarHeight));
    p.fillPath(window.intersected(bar), Theme::background());
    p.setPen(QPen(Theme::foreground(0.25), 0.25));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.125, 0.125, width() - 0.25, titleBarHeight - 0.25));
}

void SettingsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange)
        refreshAccountButton();
    QWidget::changeEvent(event);
}
