#pragma once

#include "capture/DetectedContent.h"

#include <QPointF>

#include <optional>

// The file-manager selection that a lone Alt tap offers in the quick-actions menu, with the mouse
// position of the tap. It belongs to that one menu: an action chosen from it works on these files,
// and the offer is withdrawn as soon as that menu closes or the menu opens for anything else, so a
// stale offer can never stand in for a later text selection.
class PendingHotkeyContent {
public:
    void offer(DetectedContent content, QPointF location);
    void withdraw();

    bool isOffered() const { return m_content.has_value(); }
    const std::optional<DetectedContent>& content() const { return m_content; }
    QPointF location() const { return m_location; }

    // What a chosen action works on: the offer while it stands, else the current selection.
    struct Choice {
        std::optional<DetectedContent> content;
        QPointF point;
    };
    Choice choose(const std::optional<DetectedContent>& selection, QPointF selectionLocation) const;

private:
    std::optional<DetectedContent> m_content;
    QPointF m_location;
};
