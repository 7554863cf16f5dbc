#pragma once

#include "theme/PlainButton.h"

// One link of the About pane: dimmed text that turns to the accent colour and is underlined under
// the pointer; a click opens its address. Without an address it is plain dimmed text.
class AboutLink : public PlainButton {
    Q_OBJECT
public:
    AboutLink(const QString& title, const QString& url, QWidget* parent = nullptr);

    QString url() const { return m_url; }
    bool hasAddress() const { return !m_url.isEmpty(); }
    // The click action.
    void openLink();

private:
    QString m_url;
};
