#include "app/ActivityIslandState.h"

QString ActivityIslandState::title(const std::optional<QString>& toolName) {
    if (!toolName || toolName->isEmpty())
        return defaultTitle;
    QString text = *toolName;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    bool wordStart = true;
    for (QChar& c : text) {
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = c.isSpace();
    }
    return text;
}

void ActivityIslandState::activity(const QString& status, const std::optional<QString>& toolName,
                                   bool chatIsFrontmost) {
    m_lastActivityStatus = status;
    m_lastActivityToolName = toolName;
    m_isActivityActive = true;
    if (!chatIsFrontmost)
        show();
}

void ActivityIslandState::chatFrontmostChanged(bool chatIsFrontmost) {
    if (chatIsFrontmost)
        hide();
    else if (m_isActivityActive && m_lastActivityStatus)
        show();
}

void ActivityIslandState::activityEnded() {
    m_isActivityActive = false;
    hide();
}

void ActivityIslandState::show() {
    if (onShow)
        onShow(title(m_lastActivityToolName), m_lastActivityStatus.value_or(QString()));
}

void ActivityIslandState::hide() {
    if (onHide)
        onHide();
}
