#pragma once

#include <QElapsedTimer>
#include <QFlags>
#include <QPointF>
#include <QString>

#include <functional>

// Modifier keys under their Mac names, which the stored shortcuts use. On Linux: option is Alt,
// command is Ctrl, control is Super, shift is Shift.
enum class ModifierKey { shift = 0x1, control = 0x2, option = 0x4, command = 0x8 };
Q_DECLARE_FLAGS(ModifierKeys, ModifierKey)
Q_DECLARE_OPERATORS_FOR_FLAGS(ModifierKeys)

struct GlobalMouseEvent {
    enum class Kind { leftDown, leftUp, rightDown };
    Kind kind = Kind::leftDown;
    // Where the pointer was, in AppKit-oriented global points (platform/ScreenPoints.h).
    QPointF location;
    // The pointer was over one of this process's own windows.
    bool onOwnWindow = false;
    // Started when the event was read, before the pointer was looked for: a wait that follows
    // the event counts from here. Invalid when the source cannot tell.
    QElapsedTimer readAt;
};

// Mouse buttons and keys pressed anywhere on the desktop, whichever application has the focus.
// Callbacks run on the main thread.
class GlobalInput {
public:
    virtual ~GlobalInput() = default;

    // Starts watching; false (with lastError() saying why) when the desktop cannot be watched.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual QString lastError() const = 0;

    std::function<void(const GlobalMouseEvent&)> onMouse;
    // The set of held modifier keys changed.
    std::function<void(ModifierKeys)> onModifiersChanged;
    // A key that is not a modifier went down.
    std::function<void()> onOtherKeyPressed;
    // The display connection broke; watching has stopped.
    std::function<void(const QString& reason)> onLost;
};
