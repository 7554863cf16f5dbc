#pragma once

#include "platform/GlobalInput.h"

#include <QString>

#include <functional>

// System-wide key combinations: a grabbed combination reaches this process whichever application
// has the focus.
class HotkeyRegistrar {
public:
    virtual ~HotkeyRegistrar() = default;

    // Grabs `keysym` with exactly `modifiers` under `id`. Returns 0 on success, otherwise a
    // non-zero status (the X error code, for example 10 when another client holds the key).
    virtual int grab(quint32 id, quint32 keysym, ModifierKeys modifiers) = 0;
    virtual void ungrab(quint32 id) = 0;

    // A grabbed combination was pressed; runs on the main thread.
    std::function<void(quint32 id)> onPressed;
};
