#pragma once

#include "server/WebSocketManager.h"

#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class FeedbackButton;
class PlainButton;
class QGraphicsOpacityEffect;
class QVBoxLayout;
class SettingsSaveNotice;
class SidebarItem;
class WindowCloseButton;

// The root view of the settings window: a 730 × 600 panel with its own title bar (close button,
// sidebar toggle, Feedback, and the account button), a collapsible sidebar of the panes and the
// one pane selected. It keeps which pane is shown and whether the sidebar is, for as long as the
// window lives; the pane itself is made anew each time it is selected.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 730;
    static constexpr int windowHeight = 600;
    static constexpr int titleBarHeight = 30;
    static constexpr int sidebarWidth = 130;

    // `dismiss` closes the hosting window (the close button calls it).
    SettingsView(WebSocketManager* wsManager, std::function<void()> dismiss,
                 QWidget* parent = nullptr);

    QString selectedTab() const { return m_selectedTab; }
    void selectTab(const QString& id);
    bool isSidebarVisible() const { return m_isSidebarVisible; }
    void toggleSidebar();
    // The close button's action.
    void dismissWindow();

    // "SignUp / Login" while signed out, else the upper-cased initial of the user's address.
    static QString accountButtonText();

    QWidget* currentPane() const { return m_pane; }
    QWidget* contentArea() const { return m_content; }
    SettingsSaveNotice* saveNotice() const { return m_saveNotice; }
    QWidget* sidebar() const { return m_sidebar; }
    QList<SidebarItem*> sidebarItems() const { return m_items; }
    WindowCloseButton* closeButton() const { return m_close; }
    PlainButton* sidebarToggle() const { return m_toggle; }
    PlainButton* accountButton() const { return m_account; }
    FeedbackButton* feedbackButton() const { return m_feedback; }
    // True while the sidebar slides in or out.
    bool isSidebarAnimating() const {
        return m_sidebarMotion.state() == QAbstractAnimation::Running;
    }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTitleBar();
    PlainButton* buildSidebarToggle();
    QWidget* buildAccountButton();
    QWidget* buildSidebarColumn();
    QWidget* buildSidebar();
    QWidget* buildContentArea();
    void prepareSidebarMotion();
    void placeSidebar(qreal progress);
    void refreshAccountButton();
    void refreshToggle();

    QPointer<WebSocketManager> m_wsManager;
    std::function<void()> m_dismiss;
    QString m_selectedTab;
    bool m_isSidebarVisible = true;
    qreal m_sidebarProgress = 1;

    WindowCloseButton* m_close = nullptr;
    PlainButton* m_toggle = nullptr;
    FeedbackButton* m_feedback = nullptr;
    PlainButton* m_account = nullptr;
    QWidget* m_accountBox = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_divider = nullptr;
    QGraphicsOpacityEffect* m_sidebarFade = nullptr;
    QList<SidebarItem*> m_items;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    SettingsSaveNotice* m_saveNotice = nullptr;
    QPointer<QWidget> m_pane;
    QVariantAnimation m_sidebarMotion;
};
