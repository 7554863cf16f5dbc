#include "settings/PrivacySection.h"

#include "theme/Theme.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

PrivacySection::PrivacySection(const QString& number, const QString& title, const QString& content,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    const QFont mono = Theme::monospaced(10, QFont::Bold);
    m_number = new ThemedLabel(number, mono, [] { return Theme::accent(); });
    heading->addWidget(m_number);
    m_title = ThemedLabel::foreground(title.toUpper(), mono, 0.4);
    m_title->setTracking(1);
    heading->addWidget(m_title);
    heading->addStretch(1);
    column->addLayout(heading);
    m_content = ThemedLabel::foreground(content, Theme::font(14), 0.7);
    m_content->setWrapping(4);
    column->addWidget(m_content);
}
