#pragma once

// Hosts a settings pane as the settings window does: the theme's window background behind the
// content area, with the pane inset by 24 points. The content area beside the sidebar is
// 730 − 8 − 130 − 1 = 591 points wide and 570 high, which leaves the pane 543 × 522.

#include "theme/ThemeManager.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

class PaneHost : public QWidget {
public:
    static constexpr QSize contentArea{591, 570};
    static constexpr QSize paneSize{543, 522};

    explicit PaneHost(QWidget* pane) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(pane);
        // The settings window is of a fixed size: so is its content area.
        setFixedSize(contentArea);
        connect(&ThemeManager::shared(), &ThemeManager::changed, this,
                qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ThemeManager::shared().backgroundView());
    }
};
