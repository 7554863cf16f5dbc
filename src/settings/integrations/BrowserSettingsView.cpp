#include "settings/integrations/BrowserSettingsView.h"

#include "models/SharedSettings.h"
#include "server/WebSocketManager.h"
#include "settings/integrations/DailyDriverSetup.h"
#include "theme/LineDivider.h"
#include "theme/PlainButton.h"
#include "theme/RoundedCard.h"
#include "theme/ScrollArea.h"
#include "theme/SymbolLabel.h"
#include "theme/TextField.h"
#include "theme/Theme.h"
#include "theme/ThemeManager.h"
#include "theme/ThemedLabel.h"
#include "theme/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString dailyDriverReadyText =
    QStringLiteral("Daily driver ready. Chrome will launch when the agent starts.");

ThemedLabel* caption(const QString& text, QWidget* parent) {
    return ThemedLabel::compact(
        text, Theme::font(11, QFont::Bold), [] { return Theme::foreground(0.6); }, parent);
}

ThemedLabel* titleText(const QString& text, QWidget* parent) {
    return ThemedLabel::compact(
        text, Theme::font(13, QFont::Medium), [] { return Theme::foreground(); }, parent);
}

ThemedLabel* note(const QString& text, QWidget* parent) {
    auto* label = ThemedLabel::compact(
        text, Theme::font(11), [] { return Theme::foreground(0.48); }, parent);
    label->setWrapping();
    return label;
}

QLineEdit* viewportEdit(TextField* box, const QString& placeholder) {
    QLineEdit* edit = box->lineEdit();
    edit->setPlaceholderText(placeholder);
    edit->setValidator(new QIntValidator(1, 99999, edit));
    return edit;
}

} // namespace

BrowserSettingsView::BrowserSettingsView(WebSocketManager* wsManager, QWidget* parent)
    : QWidget(parent), m_ws(wsManager),
      m_dailyDriverTarget(ChromiumBrowsers::dailyDriverDirectory()) {
    m_watched = Watched{browserCdpUrlSetting.value(), browserHeadlessSetting.value(),
                        browserViewportWidthSetting.value(), browserViewportHeightSetting.value()};

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(buildHeader());

    auto* scroll = new ScrollArea(this);
    // Takes whatever height the pane has left, however long its content is.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(24);
    sections->addWidget(buildConnectSection(content));
    sections->addWidget(new LineDivider(0.1, Qt::Horizontal, content));
    sections->addWidget(buildCdpSection(content));
    sections->addWidget(new LineDivider(0.1, Qt::Horizontal, content));
    sections->addWidget(buildOptionsSection(content));
    sections->addSpacing(40);
    sections->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(&SettingsStore::shared(), &SettingsStore::changed, this,
            &BrowserSettingsView::settingChanged);
    refresh();
}

QWidget* BrowserSettingsView::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(8);
    column->addWidget(ThemedLabel::compact(
        QStringLiteral("Browser Automation"), Theme::title(24), [] { return Theme::foreground(); },
        header));
    auto* description = ThemedLabel::compact(
        QStringLiteral("Configure browser settings for AI-driven web automation. Tovix uses "
                       "Chrome DevTools Protocol (CDP) to control Chromium-based browsers: "),
        Theme::font(13), [] { return Theme::foreground(0.6); }, header);
    description->setWrapping();
    column->addWidget(description);
    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(4);
    for (const char* text : {"Works with Chrome, Edge, Brave, and other Chromium browsers",
                             "Auto-detect launches a fresh browser with debug port enabled",
                             "Manual CDP URL lets you connect to your existing logged-in browser",
                             "Sessions persist across AI conversations until closed"}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(
            ThemedLabel::compact(
                QStringLiteral("-"), Theme::font(13), [] { return Theme::accent(); }, header),
            0, Qt::AlignTop);
        auto* label = ThemedLabel::compact(
            QString::fromUtf8(text), Theme::font(13), [] { return Theme::foreground(0.54); },
            header);
        label->setWrapping();
        row->addWidget(label, 1);
        bullets->addLayout(row);
    }
    column->addLayout(bullets);
    return header;
}

QWidget* BrowserSettingsView::buildConnectSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addLayout(buildConnectCaption(section));
    column->addLayout(buildDailyDriver(section));
    column->addLayout(buildQuickDetect(section));
    column->addWidget(buildDetectionBanner(section));
    return section;
}

QHBoxLayout* BrowserSettingsView::buildConnectCaption(QWidget* section) {
    auto* captionRow = new QHBoxLayout;
    captionRow->addWidget(caption(QStringLiteral("CONNECT BROWSER"), section));
    captionRow->addStretch(1);
    m_connectedBadge = new QWidget(section);
    auto* badge = new QHBoxLayout(m_connectedBadge);
    badge->setContentsMargins(0, 0, 0, 0);
    badge->setSpacing(4);
    badge->addWidget(new SymbolLabel(
        QStringLiteral("checkmark.circle.fill"), 11,
        [] { return Theme::signalText(Theme::Signal::green); }, m_connectedBadge));
    badge->addWidget(ThemedLabel::compact(
        QStringLiteral("Connected"), Theme::font(11),
        [] { return Theme::signalText(Theme::Signal::green); }, m_connectedBadge));
    captionRow->addWidget(m_connectedBadge);
    return captionRow;
}

QVBoxLayout* BrowserSettingsView::buildDailyDriver(QWidget* section) {
    auto* daily = new QVBoxLayout;
    daily->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new SymbolLabel(
        QStringLiteral("person.fill"), 14, [] { return Theme::accent(); }, section));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(titleText(QStringLiteral("Connect tovix with your daily driver"), section));
    texts->addWidget(
        note(QStringLiteral("Clones your current Chrome profile once and reuses it for automation"),
             section));
    title->addLayout(texts, 1);
    daily->addLayout(title);
    m_dailyDriverButton = new PlainButton({}, section);
    m_dailyDriverButton->setTextFont(Theme::font(12, QFont::Medium));
    m_dailyDriverButton->setSymbol(QStringLiteral("arrow.triangle.2.circlepath"), 12);
    m_dailyDriverButton->setPadding(14, 8);
    m_dailyDriverButton->setSpacing(8);
    m_dailyDriverButton->setSpinnerSize(12);
    m_dailyDriverButton->setBusyHidesText(false);
    m_dailyDriverButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::accent(),
                                 .content = Theme::onAccent(),
                                 .radius = Theme::controlRadius()};
    });
    connect(m_dailyDriverButton, &QAbstractButton::clicked, this,
            &BrowserSettingsView::connectDailyDriverTapped);
    daily->addWidget(m_dailyDriverButton, 0, Qt::AlignLeft);
    m_statusLine = note(QString(), section);
    daily->addWidget(m_statusLine);
    m_errorLine = ThemedLabel::compact(
        QString(), Theme::font(11), [] { return Theme::signalText(Theme::Signal::orange); },
        section);
    m_errorLine->setWrapping();
    daily->addWidget(m_errorLine);
    return daily;
}

QVBoxLayout* BrowserSettingsView::buildQuickDetect(QWidget* section) {
    auto* detect = new QVBoxLayout;
    detect->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new SymbolLabel(
        QStringLiteral("plus.app"), 14, [] { return Theme::foreground(0.6); }, section));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleText(QStringLiteral("Quick Detect (Fresh Browser)"), section));
    texts->addWidget(note(
        QStringLiteral("Launch a temporary browser for testing (no login sessions)"), section));
    title->addLayout(texts, 1);
    detect->addLayout(title);
    m_detectButton = new PlainButton({}, section);
    m_detectButton->setTextFont(Theme::font(11, QFont::Medium));
    m_detectButton->setSymbol(QStringLiteral("bolt.fill"), 12);
    m_detectButton->setPadding(12, 6);
    m_detectButton->setSpacing(8);
    m_detectButton->setSpinnerSize(12);
    m_detectButton->setBusyHidesText(false);
    m_detectButton->setLook([](const PlainButton&) {
        return PlainButton::Look{.fill = Theme::fieldTint(),
                                 .content = Theme::foreground(0.8),
                                 .outline = Theme::hairline(),
                                 .outlineWidth = 0.5,
                                 .radius = ThemeManager::shared().borderRadius() * 0.5};
    });
    connect(m_detectButton, &QAbstractButton::clicked, this, &BrowserSettingsView::startDetection);
    detect->addWidget(m_detectButton, 0, Qt::AlignLeft);
    return detect;
}

QWidget* BrowserSettingsView::buildDetectionBanner(QWidget* section) {
    m_banner =
        new RoundedCard([] { return RoundedCard::noticeLook(Theme::Signal::orange); }, section);
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(8, 8, 8, 8);
    banner->setSpacing(6);
    banner->addWidget(new SymbolLabel(
                          QStringLiteral("exclamationmark.triangle.fill"), 12,
                          [] { return Theme::signalText(Theme::Signal::orange); }, m_banner),
                      0, Qt::AlignTop);
    m_bannerText = ThemedLabel::compact(
        QString(), Theme::font(11), [] { return Theme::signalText(Theme::Signal::orange); },
        m_banner);
    m_bannerText->setWrapping();
    banner->addWidget(m_bannerText, 1);
    return m_banner;
}

QWidget* BrowserSettingsView::buildCdpSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(caption(QStringLiteral("CDP URL"), section));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_cdp = new TextField(Theme::monospaced(13), QString(), section);
    m_cdp->setPlaceholder(QStringLiteral("ws://127.0.0.1:9222/devtools/browser/..."));
    m_cdp->lineEdit()->setText(m_watched.cdpUrl);
    connect(m_cdp->lineEdit(), &QLineEdit::textChanged, this,
            [](const QString& text) { browserCdpUrlSetting = text; });
    row->addWidget(m_cdp, 1);
    m_clear = PlainButton::round(
        QStringLiteral("xmark.circle.fill"), 20, 16,
        [](const PlainButton&) { return PlainButton::Look{.content = Theme::foreground(0.6)}; },
        tr("Clear"), section);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_cdp->lineEdit()->clear(); });
    row->addWidget(m_clear);
    column->addLayout(row);
    column->addWidget(note(QStringLiteral("Enter the WebSocket URL for Chrome DevTools Protocol. "
                                          "Leave empty to launch a fresh browser."),
                           section));
    return section;
}

QWidget* BrowserSettingsView::buildOptionsSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(caption(QStringLiteral("OPTIONS"), section));
    column->addLayout(buildHeadlessRow(section));
    column->addLayout(buildViewportSize(section));
    return section;
}

QHBoxLayout* BrowserSettingsView::buildHeadlessRow(QWidget* section) {
    auto* headlessRow = new QHBoxLayout;
    auto* headlessTexts = new QVBoxLayout;
    headlessTexts->setSpacing(4);
    headlessTexts->addWidget(titleText(QStringLiteral("Headless Mode"), section));
    headlessTexts->addWidget(note(
        QStringLiteral("Run browser without visible window (faster, but can't observe)"), section));
    headlessRow->addLayout(headlessTexts, 1);
    m_headless = new ToggleSwitch(section);
    m_headless->setCheckedImmediately(m_watched.headless);
    m_headless->setToolTip(QStringLiteral("Headless Mode"));
    connect(m_headless, &QAbstractButton::toggled, this,
            [](bool on) { browserHeadlessSetting = on; });
    headlessRow->addWidget(m_headless);
    return headlessRow;
}

QVBoxLayout* BrowserSettingsView::buildViewportSize(QWidget* section) {
    auto* viewport = new QVBoxLayout;
    viewport->setSpacing(8);
    viewport->addWidget(titleText(QStringLiteral("Viewport Size"), section));
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(12);
    const auto pair = [&](const QString& label, TextField*& box, const QString& placeholder,
                          qint64 value, bool width) {
        auto* holder = new QHBoxLayout;
        holder->setSpacing(6);
        holder->addWidget(ThemedLabel::compact(
            label, Theme::font(11), [] { return Theme::foreground(0.6); }, section));
        box = new TextField(Theme::font(12), QString(), section);
        box->setPadding(6, 6);
        box->setLook([] {
            FieldFrame::Look look = FieldFrame::controlLook();
            look.radius = Theme::radius() * 0.5;
            return look;
        });
        box->setFixedWidth(60);
        QLineEdit* edit = viewportEdit(box, placeholder);
        edit->setText(QLocale().toString(value));
        connect(edit, &QLineEdit::editingFinished, this,
                [this, edit, width] { commitViewport(edit, width); });
        holder->addWidget(box);
        sizes->addLayout(holder);
    };
    pair(QStringLiteral("W:"), m_width, QStringLiteral("1280"), m_watched.width, true);
    pair(QStringLiteral("H:"), m_height, QStringLiteral("720"), m_watched.height, false);
    sizes->addWidget(ThemedLabel::compact(
        QStringLiteral("px"), Theme::font(11), [] { return Theme::foreground(0.6); }, section));
    sizes->addStretch(1);
    viewport->addLayout(sizes);
    return viewport;
}

QLineEdit* BrowserSettingsView::cdpField() const {
    return m_cdp->lineEdit();
}

QLineEdit* BrowserSettingsView::widthField() const {
    return m_width->lineEdit();
}

QLineEdit* BrowserSettingsView::heightField() const {
    return m_height->lineEdit();
}

bool BrowserSettingsView::isConnectedBadgeShown() const {
    return m_connectedBadge->isVisibleTo(this);
}

QString BrowserSettingsView::errorBanner() const {
    return m_banner->isVisibleTo(this) ? m_bannerText->text() : QString();
}

void BrowserSettingsView::setQuitTimings(int waitMs, int pollMs) {
    m_quitWaitMs = waitMs;
    m_quitPollMs = pollMs;
}

void BrowserSettingsView::commitViewport(QLineEdit* field, bool width) {
    const IntSetting& setting = width ? browserViewportWidthSetting : browserViewportHeightSetting;
    bool ok = false;
    const qint64 value = QLocale().toLongLong(field->text(), &ok);
    if (ok && value > 0)
        setting = value;
    // A text that is no number goes back to the stored value.
    field->setText(QLocale().toString(setting.value()));
}

// One message for every change of the watched settings, whoever made it; a value written again
// unchanged sends nothing.
void BrowserSettingsView::settingChanged(const QString& key) {
    bool changed = false;
    if (key == browserCdpUrlSetting.key()) {
        const QString value = browserCdpUrlSetting.value();
        changed = value != m_watched.cdpUrl;
        m_watched.cdpUrl = value;
        if (m_cdp->lineEdit()->text() != value) {
            const QSignalBlocker blocker(m_cdp->lineEdit());
            m_cdp->lineEdit()->setText(value);
        }
    } else if (key == browserHeadlessSetting.key()) {
        const bool value = browserHeadlessSetting.value();
        changed = value != m_watched.headless;
        m_watched.headless = value;
        if (m_headless->isChecked() != value)
            m_headless->setCheckedImmediately(value);
    } else if (key == browserViewportWidthSetting.key()) {
        const qint64 value = browserViewportWidthSetting.value();
        changed = value != m_watched.width;
        m_watched.width = value;
        m_width->lineEdit()->setText(QLocale().toString(value));
    } else if (key == browserViewportHeightSetting.key()) {
        const qint64 value = browserViewportHeightSetting.value();
        changed = value != m_watched.height;
        m_watched.height = value;
        m_height->lineEdit()->setText(QLocale().toString(value));
    } else {
        return;
    }
    refresh();
    if (changed)
        saveSettings();
}

void BrowserSettingsView::saveSettings() {
    // The link builds the one message from the stored settings, as it does on connecting.
    if (m_ws && m_ws->isConnected())
        m_ws->syncBrowserSettings();
}

void BrowserSettingsView::connectDailyDriverTapped() {
    if (m_browsers.isAnyRunning()) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Chrome is running"),
                                  QStringLiteral("To clone your profile safely, Chrome needs to "
                                                 "be closed briefly."),
                                  QMessageBox::NoButton, this);
        QPushButton* quit = m_alert->addButton(QStringLiteral("Quit Chrome and Continue"),
                                               QMessageBox::DestructiveRole);
        QPushButton* cancel = m_alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        m_alert->setDefaultButton(cancel);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_alert, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton* button) {
            if (button == quit)
                quitBrowsersAndContinue();
        });
        m_alert->open();
        return;
    }
    setupDailyDriver();
}

void BrowserSettingsView::quitBrowsersAndContinue() {
    m_browsers.quitRunning(
        this, [this] { setupDailyDriver(); }, m_quitWaitMs, m_quitPollMs);
}

void BrowserSettingsView::setupDailyDriver() {
    m_isDetecting = true;
    m_isDailyDriverMode = true;
    m_dailyDriverReady = false;
    m_dailyDriverError.reset();
    m_dailyDriverStatus = QStringLiteral("Cloning Chrome profile...");
    refresh();
    auto* setup = new DailyDriverSetup(m_browsers, m_ws, m_dailyDriverTarget);
    connect(setup, &DailyDriverSetup::finished, this, &BrowserSettingsView::dailyDriverFinished);
    setup->start();
}

void BrowserSettingsView::dailyDriverFinished(const QString& path, const QString& error) {
    m_isDetecting = false;
    if (path.isEmpty()) {
        m_dailyDriverError = error;
        m_dailyDriverStatus.reset();
    } else {
        m_dailyDriverReady = true;
        m_dailyDriverStatus = dailyDriverReadyText;
    }
    refresh();
}

void BrowserSettingsView::startDetection() {
    m_isDetecting = true;
    m_detectStatus = DetectStatus{DetectStatus::Kind::launching, QString()};
    m_isDailyDriverMode = false;
    refresh();
    auto* detector = new CdpDetector(m_browsers, m_ws, m_detectorOptions);
    connect(detector, &CdpDetector::stageChanged, this, [this](CdpDetector::Stage stage) {
        if (stage == CdpDetector::Stage::querying) {
            m_detectStatus = DetectStatus{DetectStatus::Kind::querying, QString()};
            refresh();
        }
    });
    connect(detector, &CdpDetector::finished, this, &BrowserSettingsView::detectionFinished);
    detector->start();
}

void BrowserSettingsView::detectionFinished(const QString& address, const QString& error) {
    m_isDetecting = false;
    m_detectStatus = address.isEmpty() ? DetectStatus{DetectStatus::Kind::error, error}
                                       : DetectStatus{DetectStatus::Kind::success, address};
    refresh();
}

void BrowserSettingsView::refresh() {
    using Kind = DetectStatus::Kind;
    m_connectedBadge->setVisible(m_detectStatus.kind == Kind::success);
    m_banner->setVisible(m_detectStatus.kind == Kind::error);
    m_bannerText->setText(m_detectStatus.kind == Kind::error ? m_detectStatus.text : QString());

    m_dailyDriverButton->setEnabled(!m_isDetecting);
    m_dailyDriverButton->setBusy(m_isDetecting && m_isDailyDriverMode);
    m_dailyDriverButton->setText(m_isDailyDriverMode && m_dailyDriverReady
                                     ? QStringLiteral("Profile Ready")
                                     : QStringLiteral("Clone Profile"));
    m_statusLine->setVisible(m_dailyDriverStatus.has_value());
    m_statusLine->setText(m_dailyDriverStatus.value_or(QString()));
    m_errorLine->setVisible(m_dailyDriverError.has_value());
    m_errorLine->setText(m_dailyDriverError.value_or(QString()));

    m_detectButton->setEnabled(!m_isDetecting);
    m_detectButton->setBusy(m_isDetecting && !m_isDailyDriverMode);
    QString label = QStringLiteral("Quick Detect");
    if (!m_isDailyDriverMode) {
        switch (m_detectStatus.kind) {
        case Kind::idle:
            break;
        case Kind::launching:
            label = QStringLiteral("Launching Chrome...");
            break;
        case Kind::querying:
            label = QStringLiteral("Getting CDP URL...");
            break;
        case Kind::success:
            label = QStringLiteral("Re-connect");
            break;
        case Kind::error:
            label = QStringLiteral("Try Again");
            break;
        }
    }
    m_detectButton->setText(label);
    m_clear->setVisible(!m_cdp->lineEdit()->text().isEmpty());
    m_dailyDriverButton->updateGeometry();
    m_detectButton->updateGeometry();
}
