#pragma once

#include "theme/HoverButton.h"

#include <QHash>
#include <QImage>

// The full-width "Continue with …" button that starts an OAuth sign-in with one identity provider
// through the account service, which opens the provider's page in the default browser. The
// provider's logo is loaded from the build's icon address; without one its initial is drawn.
class SocialLoginButton : public HoverButton {
    Q_OBJECT
public:
    SocialLoginButton(const QString& title, const QString& provider, QWidget* parent = nullptr);

    // Provider name ("github", "google", "discord", "twitter") to icon text: a remote image
    // address, or text to draw.
    static const QHash<QString, QString>& providerIcons();
    // The icon text for a provider; empty for one without an entry.
    static QString iconText(const QString& provider);
    // Whether icon text is loaded as a remote image (an address with "://") or drawn as text.
    static bool isRemoteIcon(const QString& iconText);

    QString title() const { return text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startSignIn();

    QString m_provider;
    QImage m_icon;
};
