#include "settings/AboutSettingsView.h"

#include "BuildConfig.h"
#include "settings/AboutLink.h"
#include "settings/ProductLinks.h"
#include "settings/TovixLogoView.h"
#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr qreal restingGrayscale = 0.2;

} // namespace

AboutSettingsView::AboutSettingsView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 40, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addLayout(buildIdentity());
    column->addLayout(buildDescription());
    column->addStretch(1);
    column->addLayout(buildLinks());
    prepareLogoSpring();
}

QVBoxLayout* AboutSettingsView::buildIdentity() {
    auto* identity = new QVBoxLayout;
    identity->setSpacing(32);
    m_logo = new TovixLogoView(140, 20);
    m_logo->setGrayscale(restingGrayscale);
    m_logo->installEventFilter(this);
    identity->addWidget(m_logo, 0, Qt::AlignHCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(8);
    names->addWidget(ThemedLabel::foreground(QStringLiteral("Tovix"), Theme::title(52)), 0,
                     Qt::AlignHCenter);
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPixelSize(10);
    system.setWeight(QFont::DemiBold);
    m_version = ThemedLabel::foreground(versionString(), system, 0.5);
    m_version->setTracking(1);
    names->addWidget(m_version, 0, Qt::AlignHCenter);
    identity->addLayout(names);
    return identity;
}

QVBoxLayout* AboutSettingsView::buildDescription() {
    auto* description = new QVBoxLayout;
    description->setSpacing(24);
    description->setContentsMargins(0, 16, 0, 0);
    auto* tagline =
        ThemedLabel::foreground(QStringLiteral("Your desktop AI assistant."), Theme::font(18), 0.8);
    tagline->setTracking(-1);
    description->addWidget(tagline, 0, Qt::AlignHCenter);
    auto* summary = ThemedLabel::foreground(
        QStringLiteral("Tovix lives in your system tray and helps you with everything."),
        Theme::font(13), 0.5);
    summary->setWrapping(4);
    summary->setAlignment(Qt::AlignHCenter);
    summary->setContentsMargins(40, 0, 40, 0);
    description->addWidget(summary);
    return description;
}

QHBoxLayout* AboutSettingsView::buildLinks() {
    auto* links = new QHBoxLayout;
    links->setSpacing(24);
    links->setContentsMargins(0, 40, 0, 0);
    links->addStretch(1);
    const std::pair<QString, QString> table[] = {
        {QStringLiteral("Website"), ProductLinks::website()},
        {QStringLiteral("Twitter"), ProductLinks::twitter()},
        {QStringLiteral("Privacy"), ProductLinks::privacyPolicy()},
        {QStringLiteral("Terms"), ProductLinks::terms()},
        {QStringLiteral("Contact"), ProductLinks::contact()},
    };
    for (const auto& [title, url] : table) {
        auto* link = new AboutLink(title, url);
        links->addWidget(link);
        m_links.append(link);
    }
    links->addStretch(1);
    return links;
}

void AboutSettingsView::prepareLogoSpring() {
    m_logoSpring.setDuration(300);
    m_logoSpring.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(&m_logoSpring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal emphasis = value.toReal();
        m_logo->setGrayscale(restingGrayscale * (1 - emphasis));
        m_logo->setScale(1 + 0.02 * emphasis);
    });
}

QString AboutSettingsView::versionString(const QString& version, const QString& build) {
    return QStringLiteral("VERSION %1 (%2)")
        .arg(version.isEmpty() ? QStringLiteral("0.0.0") : version,
             build.isEmpty() ? QStringLiteral("0") : build);
}

QString AboutSettingsView::versionString() {
    return versionString(QString::fromUtf8(BuildConfig::appVersion),
                         QString::fromUtf8(BuildConfig::buildNumber));
}

bool AboutSettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_logo) {
        if (event->type() == QEvent::Enter)
            setHoveringLogo(true);
        else if (event->type() == QEvent::Leave)
            setHoveringLogo(false);
    }
    return QWidget::eventFilter(watched, event);
}

void AboutSettingsView::setHoveringLogo(bool hovering) {
    if (m_isHoveringLogo == hovering)
        return;
    m_isHoveringLogo = hovering;
    const qreal from = m_logoSpring.state() == QAbstractAnimation::Running
                           ? m_logoSpring.currentValue().toReal()
                           : (hovering ? 0.0 : 1.0);
    m_logoSpring.stop();
    m_logoSpring.setStartValue(from);
    m_logoSpring.setEndValue(hovering ? 1.0 : 0.0);
    m_logoSpring.start();
}
