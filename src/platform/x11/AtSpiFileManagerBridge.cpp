#include "platform/x11/AtSpiFileManagerBridge.h"

std::optional<QStringList> AtSpiFileManagerBridge::selectedPaths() {
    // Nautilus, Nemo, Caja, Thunar, Dolphin and PCManFM expose the selected items' display names
    // through accessibility, but not their folder, so no absolute path can be formed reliably.
    // Reporting nothing beats guessing a path.
    return std::nullopt;
}
