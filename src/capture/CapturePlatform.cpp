#include "capture/CapturePlatform.h"

#include "account/AuthManager.h"
#include "models/CarbonKeys.h"
#include "platform/ScreenPoints.h"
#include "platform/x11/AtSpiFileManagerBridge.h"
#include "platform/x11/AtSpiTextReader.h"
#include "platform/x11/X11ActiveWindow.h"
#include "platform/x11/X11Capabilities.h"
#include "platform/x11/X11GlobalInput.h"
#include "platform/x11/X11Hotkeys.h"
#include "platform/x11/X11SelectedText.h"

#include <QElapsedTimer>

CapturePlatform CapturePlatform::x11() {
    CapturePlatform platform;
    platform.input = std::make_shared<X11GlobalInput>();
    auto text = std::make_shared<X11SelectedText>();
    auto apps = std::make_shared<X11ActiveWindow>();
    // The focused element's selection comes from accessibility first, where the application is on
    // the accessibility bus; made on first use, one for the process.
    text->accessibilityReader = [](qint64 pid, SelectedTextSource::Handler done) {
        static AtSpiTextReader* reader = new AtSpiTextReader();
        reader->readSelectedText(pid, std::move(done));
    };
    std::weak_ptr<X11ActiveWindow> weakApps = apps;
    platform.text = text;
    platform.apps = apps;
    platform.files = std::make_shared<AtSpiFileManagerBridge>([weakApps]() -> qint64 {
        const auto apps = weakApps.lock();
        const std::optional<ApplicationIdentity> app =
            apps ? apps->frontmostApplication() : std::nullopt;
        return app && !app->isOwnProcess ? app->pid : 0;
    });
    platform.hotkeys = std::make_shared<X11Hotkeys>();
    platform.isSignedIn = [] { return AuthManager::shared().session().has_value(); };
    platform.availability = [] {
        const X11Capabilities::Result result = X11Capabilities::probe();
        return CaptureAvailability{result.ok, result.reason};
    };
    platform.nowMs = [] {
        static QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return clock.elapsed();
    };
    platform.mouseLocation = [] { return ScreenPoints::mouseLocation(); };
    platform.keysymForKeyCode = [](int keyCode) -> std::optional<quint32> {
        if (const auto sym = CarbonKeys::keysym(keyCode))
            return static_cast<quint32>(*sym);
        return std::nullopt;
    };
    return platform;
}
