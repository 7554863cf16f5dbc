#pragma once

#include <QWidget>

class ThemedLabel;
class ToggleSwitch;

// A row of the General pane: a title, an optional subtitle below it, and a switch at the
// trailing end. It draws no background of its own.
class SettingsToggleRow : public QWidget {
    Q_OBJECT
public:
    SettingsToggleRow(const QString& title, const QString& subtitle, bool isOn,
                      QWidget* parent = nullptr);

    bool isOn() const;
    // Shows a value without announcing it.
    void setOn(bool on);
    ToggleSwitch* toggle() const { return m_toggle; }
    ThemedLabel* titleLabel() const { return m_title; }

signals:
    // The user flipped the switch.
    void toggled(bool on);

private:
    ThemedLabel* m_title;
    ThemedLabel* m_subtitle = nullptr;
    ToggleSwitch* m_toggle;
};
