#pragma once

#include "platform/FrontmostApplication.h"

#include <QString>

#include <functional>
#include <optional>

// Reads the text selected in the focused application. Readings ask other processes, so they answer
// later, from the event loop, within a deadline of their own; the caller keeps itself alive or
// guards its callback.
class SelectedTextSource {
public:
    virtual ~SelectedTextSource() = default;

    // Absent when there is no text (or the reading ran out of time); never empty.
    using Handler = std::function<void(std::optional<QString>)>;

    // The selected text of the focused element of `app` (the application in front, as the caller
    // found it), or the primary selection when an application took it since the last left
    // mouse-down.
    virtual void readSelectedText(const ApplicationIdentity& app, Handler done) = 0;

    // Sends the copy keystroke to the focused application and reads what it copied. The user's
    // clipboard is the same afterwards, in every format; when it cannot be saved first, nothing is
    // copied.
    virtual void copySelectedText(Handler done) = 0;
};
