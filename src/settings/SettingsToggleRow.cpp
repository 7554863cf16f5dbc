#include "settings/SettingsToggleRow.h"

#include "theme/Theme.h"
#include "theme/ThemedLabel.h"
#include "theme/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& subtitle, bool isOn,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = ThemedLabel::foreground(title, Theme::font(13));
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = ThemedLabel::foreground(subtitle, Theme::font(11), 0.6);
        m_subtitle->setWrapping();
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);

    m_toggle = new ToggleSwitch(this);
    m_toggle->setCheckedImmediately(isOn);
    m_toggle->setAccessibleName(title);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    connect(m_toggle, &ToggleSwitch::toggled, this, &SettingsToggleRow::toggled);
}

bool SettingsToggleRow::isOn() const {
    return m_toggle->isChecked();
}

void SettingsToggleRow::setOn(bool on) {
    m_toggle->setCheckedImmediately(on);
}
