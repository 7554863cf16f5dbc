#include "models/AppearanceMode.h"

QString toString(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::solid:
        return QStringLiteral("Solid");
    case AppearanceMode::glassy:
        return QStringLiteral("Glassy");
    }
    return QStringLiteral("Solid");
}

std::optional<AppearanceMode> appearanceModeFromString(const QString& text) {
    for (AppearanceMode mode : allAppearanceModes) {
        if (toString(mode) == text)
            return mode;
    }
    return std::nullopt;
}
