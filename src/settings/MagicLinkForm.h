#pragma once

#include <QFont>
#include <QWidget>

class PlainButton;
class TextField;
class ThemedLabel;

// The e-mail sign-in form of the onboarding window and the Account pane: the "Magic Link"
// caption, the address field and the Send Link button, and the notice that a link was sent.
// The address goes to the account service exactly as typed. The notice shows only after a
// request that succeeded; a failure shows as the account service's last error instead.
class MagicLinkForm : public QWidget {
    Q_OBJECT
public:
    static inline const QString sentNotice = QStringLiteral("Check your email for the login link!");

    struct Style {
        QFont captionFont;
        QFont fieldFont;
        qreal fieldPadding;
        QFont buttonFont;
        qreal buttonVerticalPadding;
    };

    explicit MagicLinkForm(const Style& style, QWidget* parent = nullptr);

    QString email() const;
    bool magicLinkSent() const { return m_magicLinkSent; }

    TextField* field() const { return m_field; }
    PlainButton* sendButton() const { return m_send; }
    ThemedLabel* notice() const { return m_notice; }

    // The Send Link action (the button, or Enter in the field): asks the account service for a
    // sign-in link; nothing while the field is empty or a request runs.
    void sendMagicLink();

private:
    TextField* buildField(const Style& style);
    PlainButton* buildSendButton(const Style& style);
    void refresh();

    TextField* m_field = nullptr;
    PlainButton* m_send = nullptr;
    ThemedLabel* m_notice = nullptr;
    bool m_magicLinkSent = false;
};
