#pragma once

#include <QList>
#include <QWidget>

class PlainButton;
class PrivacySection;

// The Privacy pane: the product's three privacy statements and a link to the full policy on its
// web site.
class PrivacySettingsView : public QWidget {
    Q_OBJECT
public:
    explicit PrivacySettingsView(QWidget* parent = nullptr);

    QList<PrivacySection*> sections() const { return m_sections; }
    PlainButton* policyButton() const { return m_policy; }

    // Opens the privacy policy in the default browser; nothing when its address is unusable.
    void openPrivacyPolicy();

private:
    QList<PrivacySection*> m_sections;
    PlainButton* m_policy;
};
