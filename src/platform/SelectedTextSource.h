#pragma once

#include <QString>

#include <optional>

// Reads the text selected in the focused application.
class SelectedTextSource {
public:
    virtual ~SelectedTextSource() = default;

    // The focused element's selected text, or the primary selection when an application took it
    // since the last left mouse-down. Absent when there is none; never empty.
    virtual std::optional<QString> selectedText() = 0;

    // Sends the copy keystroke to the focused application and reads what it copied. The user's
    // clipboard is the same afterwards, in every format. Absent when nothing was copied.
    virtual std::optional<QString> copySelectedText() = 0;
};
