#include "app/PendingHotkeyContent.h"

void PendingHotkeyContent::offer(DetectedContent content, QPointF location) {
    m_content = std::move(content);
    m_location = location;
}

void PendingHotkeyContent::withdraw() {
    m_content.reset();
    m_location = QPointF();
}

PendingHotkeyContent::Choice
PendingHotkeyContent::choose(const std::optional<DetectedContent>& selection,
                             QPointF selectionLocation) const {
    if (m_content)
        return {m_content, m_location};
    return {selection, selectionLocation};
}
