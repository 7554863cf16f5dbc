#include "settings/AboutLink.h"

#include "settings/ProductLinks.h"
#include "theme/Theme.h"

AboutLink::AboutLink(const QString& title, const QString& url, QWidget* parent)
    : PlainButton(title, parent), m_url(url) {
    setTextFont(Theme::font(12));
    setPadding(0, 2);
    setDisabledOpacity(1.0);
    setEnabled(hasAddress());
    if (hasAddress())
        setToolTip(url);
    setLook([this](const PlainButton&) {
        Look look;
        const bool hot = hasAddress() && isHovered();
        look.content = hot ? Theme::accent() : Theme::foreground(0.4);
        look.underline = hot;
        return look;
    });
    connect(this, &QAbstractButton::clicked, this, &AboutLink::openLink);
}

void AboutLink::openLink() {
    ProductLinks::open(m_url);
}
