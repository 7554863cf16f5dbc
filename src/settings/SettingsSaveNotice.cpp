#include "settings/SettingsSaveNotice.h"

#include "models/SettingsStore.h"
#include "theme/SymbolLabel.h"
#include "theme/ThemedLabel.h"

#include <QHBoxLayout>

SettingsSaveNotice::SettingsSaveNotice(QWidget* parent)
    : RoundedCard([] { return noticeLook(Theme::Signal::red); }, parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(6);
    const auto red = [] { return Theme::signalText(Theme::Signal::red); };
    row->addWidget(new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 12, red, this),
                   0, Qt::AlignTop);
    m_text = ThemedLabel::compact(QString(), Theme::font(12), red, this);
    m_text->setWrapping();
    row->addWidget(m_text, 1);
    connect(&SettingsStore::shared(), &SettingsStore::saveFailureChanged, this,
            &SettingsSaveNotice::refresh);
    refresh();
}

QString SettingsSaveNotice::describe(const QString& why) {
    if (why.isEmpty())
        return QString();
    return QStringLiteral("Not saved: %1. Your changes apply until tovix quits.").arg(why);
}

QString SettingsSaveNotice::text() const {
    return isHidden() ? QString() : m_text->plainText();
}

void SettingsSaveNotice::refresh() {
    const QString text = describe(SettingsStore::shared().saveFailure());
    m_text->setText(text);
    setVisible(!text.isEmpty());
}
