#include "settings/SocialLoginButton.h"

#include "BuildConfig.h"
#include "account/AuthManager.h"
#include "rendering/RemoteImageLoader.h"
#include "theme/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QtMath>

namespace {

constexpr qreal iconSide = 16;
constexpr qreal iconSpacing = 12;
constexpr qreal verticalPadding = 10;
constexpr qreal titleSize = 13;

} // namespace

SocialLoginButton::SocialLoginButton(const QString& title, const QString& provider, QWidget* parent)
    : HoverButton(parent), m_provider(provider) {
    setText(title);
    setFont(Theme::font(titleSize));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SocialLoginButton::startSignIn);

    const QString icon = iconText(provider);
    if (isRemoteIcon(icon)) {
        const int pixels = qCeil(iconSide * 2);
        RemoteImageLoader::shared().load(
            QUrl(icon), this,
            [this](const QImage& image) {
                m_icon = image;
                update();
            },
            QSize(pixels, pixels), PictureDecoder::Lane::icons);
    }
}

const QHash<QString, QString>& SocialLoginButton::providerIcons() {
    static const QHash<QString, QString> icons = [] {
        // The logos live on the auth service's public host; its address is a build setting.
        const QString base = QString::fromUtf8(BuildConfig::signInIconBaseUrl);
        QHash<QString, QString> table;
        for (const char* name : {"github", "google", "discord", "twitter"}) {
            const QString provider = QString::fromLatin1(name);
            table.insert(provider, base.isEmpty() ? provider.left(1).toUpper()
                                                  : base + QLatin1Char('/') + provider +
                                                        QStringLiteral(".svg"));
        }
        return table;
    }();
    return icons;
}

QString SocialLoginButton::iconText(const QString& provider) {
    return providerIcons().value(provider);
}

bool SocialLoginButton::isRemoteIcon(const QString& iconText) {
    return iconText.contains(QStringLiteral("://")) && QUrl(iconText, QUrl::StrictMode).isValid();
}

void SocialLoginButton::startSignIn() {
    AuthManager::shared().signInWithOAuth(m_provider);
}

QSize SocialLoginButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal width = iconSide + iconSpacing + metrics.horizontalAdvance(text()) + 32;
    const qreal height = qMax(iconSide, metrics.height()) + 2 * verticalPadding;
    return QSize(qCeil(width), qCeil(height));
}

QSize SocialLoginButton::minimumSizeHint() const {
    return sizeHint();
}

void SocialLoginButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = qMin<qreal>(Theme::radius(), height() / 2.0);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(Theme::foreground(isHovered() ? 0.08 : 0.04));
    p.setPen(QPen(Theme::foreground(0.1), 1));
    p.drawRoundedRect(bounds, radius, radius);

    const QFontMetricsF metrics(font());
    const qreal titleWidth = metrics.horizontalAdvance(text());
    const qreal rowWidth = iconSide + iconSpacing + titleWidth;
    const qreal left = (width() - rowWidth) / 2;
    const QRectF icon(left, (height() - iconSide) / 2, iconSide, iconSide);

    // The icon keeps its 16 × 16 place whether or not it has loaded.
    const QString iconText = SocialLoginButton::iconText(m_provider);
    if (isRemoteIcon(iconText)) {
        if (!m_icon.isNull()) {
            QPainterPath circle;
            circle.addRoundedRect(icon, iconSide / 2, iconSide / 2);
            p.save();
            p.setClipPath(circle);
            p.drawImage(icon, m_icon);
            p.restore();
        }
    } else if (!iconText.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::foreground(0.05));
        p.drawRoundedRect(icon, iconSide / 2, iconSide / 2);
        p.setPen(Theme::foreground());
        p.setFont(Theme::font(11, QFont::DemiBold));
        p.drawText(icon, Qt::AlignCenter, iconText);
    }

    p.setFont(font());
    p.setPen(Theme::foreground());
    p.drawText(QRectF(icon.right() + iconSpacing, 0, titleWidth + 2, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}
