#pragma once

#include <QWidget>

class ThemedLabel;

// One numbered statement of the Privacy pane: the number in the accent colour and the title in
// capitals above the text, which wraps onto as many lines as it needs.
class PrivacySection : public QWidget {
    Q_OBJECT
public:
    PrivacySection(const QString& number, const QString& title, const QString& content,
                   QWidget* parent = nullptr);

    ThemedLabel* numberLabel() const { return m_number; }
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* contentLabel() const { return m_content; }

private:
    ThemedLabel* m_number;
    ThemedLabel* m_title;
    ThemedLabel* m_content;
};
