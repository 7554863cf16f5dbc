#pragma once

#include <QList>
#include <QVariantAnimation>
#include <QWidget>

class AboutLink;
class QHBoxLayout;
class QVBoxLayout;
class ThemedLabel;
class TovixLogoView;

// The About pane: logo, name, version and build, a short description and the links to the
// product's web pages and contact address.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsView(QWidget* parent = nullptr);

    // "VERSION 1.4.2 (37)"; "0.0.0" and "0" stand in for a missing version or build.
    static QString versionString(const QString& version, const QString& build);
    // The running build's.
    static QString versionString();

    TovixLogoView* aboutLogo() const { return m_logo; }
    QList<AboutLink*> aboutLinks() const { return m_links; }
    ThemedLabel* versionLabel() const { return m_version; }
    bool isHoveringLogo() const { return m_isHoveringLogo; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* buildIdentity();
    QVBoxLayout* buildDescription();
    QHBoxLayout* buildLinks();
    void prepareLogoSpring();
    void setHoveringLogo(bool hovering);

    TovixLogoView* m_logo;
    ThemedLabel* m_version;
    QList<AboutLink*> m_links;
    bool m_isHoveringLogo = false;
    QVariantAnimation m_logoSpring;
};
