#include "theme/ThemeDefinition.h"

#include "models/HexColor.h"

namespace {

QColor hex(const char* text) {
    return HexColor::fromHex(QLatin1String(text));
}

ThemeDefinition row(ThemePreset preset, QColor background, QColor foreground, QColor accent) {
    return ThemeDefinition{preset, toString(preset), background, foreground, accent};
}

} // namespace

const std::vector<ThemeDefinition>& ThemeDefinition::presets() {
    static const std::vector<ThemeDefinition> table{
        row(ThemePreset::midnight, hex("#0F1115"), hex("#E5E7EB"), hex("#6B7280")),
        row(ThemePreset::tovixdark, hex("#0e0e0e"), QColor(Qt::white), hex("#aca4ff")),
        row(ThemePreset::tovixwhite, hex("#fefefe"), QColor(Qt::black), hex("#aca4ff")),
        row(ThemePreset::forest, hex("#0F2419"), hex("#ECFDF5"), hex("#22C55E")),
        row(ThemePreset::ocean, hex("#020617"), hex("#E0F2FE"), hex("#38BDF8")),
        row(ThemePreset::cyberpunk, hex("#0A001F"), hex("#F8FAFC"), hex("#00F5FF")),
        row(ThemePreset::vaporwave, hex("#1B0036"), hex("#FDF4FF"), hex("#FF71CE")),
        row(ThemePreset::bubblegum, hex("#FFE4F1"), hex("#3B0764"), hex("#EC4899")),
        row(ThemePreset::sunburst, hex("#FFF7ED"), hex("#7C2D12"), hex("#F97316")),
        row(ThemePreset::limeSoda, hex("#ECFDF5"), hex("#064E3B"), hex("#22C55E")),
        row(ThemePreset::inferno, hex("#1C0202"), hex("#FFE4E6"), hex("#EF4444")),
    };
    return table;
}
