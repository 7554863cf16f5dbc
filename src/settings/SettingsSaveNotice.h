#pragma once

#include "theme/RoundedCard.h"

class ThemedLabel;

// The notice a settings pane shows while changes are not in the settings file
// (SettingsStore::saveFailure), so that a setting a pane shows is never taken for saved when a
// restart would not read it. Hidden while everything set is saved.
class SettingsSaveNotice : public RoundedCard {
    Q_OBJECT
public:
    explicit SettingsSaveNotice(QWidget* parent = nullptr);

    // What a pane says of changes not saved for `why`; empty for an empty `why`.
    static QString describe(const QString& why);

    QString text() const;

private:
    void refresh();

    ThemedLabel* m_text;
};
