#pragma once

#include <QString>

#include <functional>
#include <optional>

// When the activity island shows, and with which texts: from an "activity" message until the
// answer completes or fails, and only while the chat window is not in front (it shows the same
// activity itself).
class ActivityIslandState {
public:
    static inline const QString defaultTitle = QStringLiteral("Tovix Agent");
    // The tool name as a title: "_" becomes a space and every word is capitalised
    // (web_search gives "Web Search", readFile "Readfile"); no name gives the default title.
    static QString title(const std::optional<QString>& toolName);

    std::function<void(const QString& title, const QString& detail)> onShow;
    std::function<void()> onHide;

    void activity(const QString& status, const std::optional<QString>& toolName,
                  bool chatIsFrontmost);
    void chatFrontmostChanged(bool chatIsFrontmost);
    // A completion, an error or exhausted credits.
    void activityEnded();

    const std::optional<QString>& lastActivityStatus() const { return m_lastActivityStatus; }
    const std::optional<QString>& lastActivityToolName() const { return m_lastActivityToolName; }
    bool isActivityActive() const { return m_isActivityActive; }

private:
    void show();
    void hide();

    std::optional<QString> m_lastActivityStatus;
    std::optional<QString> m_lastActivityToolName;
    bool m_isActivityActive = false;
};
