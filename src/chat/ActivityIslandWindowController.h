#pragma once

#include "chat/ActivityIslandViewModel.h"
#include "chat/WindowFade.h"

#include <QObject>
#include <QPointer>
#include <QRectF>

class ActivityIslandView;
class QWidget;

// The activity island's window: a borderless pill at the top centre of the main screen that
// clicks pass through and that never takes the focus. The owner writes the texts into viewModel()
// and calls show() and hide(); both fade. Main thread only.
class ActivityIslandWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
public:
    static constexpr int windowWidth = 320;
    static constexpr int windowHeight = 52;
    static constexpr int topMargin = 0;

    explicit ActivityIslandWindowController(QObject* parent = nullptr);
    ~ActivityIslandWindowController() override;

    ActivityIslandViewModel& viewModel() { return m_viewModel; }

    // Creates the window on first use, moves it to the top centre of the main screen and fades it
    // in unless it is shown already. Takes over a running fade-out.
    void show();
    // Fades the island out and then takes it off the screen; nothing when it is not shown.
    void hide();

    // True from the start of a fade-in until the end of a fade-out.
    bool isVisible() const { return m_isVisible; }

    QWidget* islandWindow() const;
    ActivityIslandView* islandView() const;
    // How long each fade takes.
    int fadeDurationMs = 180;

    // The island's frame on a screen of `screenFrame`, both in AppKit orientation: centred, its
    // top edge on the screen's top edge.
    static QRectF islandFrame(const QRectF& screenFrame);

signals:
    void isVisibleChanged(bool isVisible);

private:
    void createWindow();
    void setVisible(bool visible);

    ActivityIslandViewModel m_viewModel;
    QPointer<QWidget> m_islandWindow;
    QPointer<ActivityIslandView> m_islandView;
    WindowFade m_fade;
    bool m_fadingOut = false;
    bool m_isVisible = false;
};
