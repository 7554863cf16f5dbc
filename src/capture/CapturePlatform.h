#pragma once

#include "platform/FileManagerBridge.h"
#include "platform/FrontmostApplication.h"
#include "platform/GlobalInput.h"
#include "platform/HotkeyRegistrar.h"
#include "platform/SelectedTextSource.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Whether desktop capture can run in this session, and why not.
struct CaptureAvailability {
    bool ok = false;
    QString reason;
};

// The desktop services that capture's logic runs on. The application takes the X11 set; tests
// hand in their own pieces, events and clock.
struct CapturePlatform {
    std::shared_ptr<GlobalInput> input;
    std::shared_ptr<SelectedTextSource> text;
    std::shared_ptr<FrontmostApplicationSource> apps;
    std::shared_ptr<FileManagerBridge> files;
    std::shared_ptr<HotkeyRegistrar> hotkeys;
    // The sign-in gate: whether a user is signed in now.
    std::function<bool()> isSignedIn;
    // Stands in for the Accessibility trust check.
    std::function<CaptureAvailability()> availability;
    // Monotonic time in milliseconds.
    std::function<qint64()> nowMs;
    // The mouse position in AppKit-oriented points.
    std::function<QPointF()> mouseLocation;
    // The X key symbol for a stored (Carbon) key code; absent when the key has none.
    std::function<std::optional<quint32>(int keyCode)> keysymForKeyCode;

    // The real desktop: X11 through our own display connection, the account's session as gate.
    static CapturePlatform x11();
};
