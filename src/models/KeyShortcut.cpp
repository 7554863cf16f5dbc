#include "models/KeyShortcut.h"

#include "models/CarbonKeys.h"
#include "models/SettingsStore.h"
#include "platform/KeyboardLayout.h"

#include <QKeyEvent>

namespace {

int loadHalf(const IntKey& key) {
    const QString name = QString::fromLatin1(key.name);
    SettingsStore& store = SettingsStore::shared();
    if (!store.contains(name))
        return int(key.defaultValue);
    return int(store.intValue(name, 0));
}

} // namespace

KeyShortcut KeyShortcut::load(const Saved& saved) {
    return KeyShortcut{loadHalf(saved.code), loadHalf(saved.mods)};
}

void KeyShortcut::save(const Saved& saved) const {
    SettingsStore& store = SettingsStore::shared();
    store.setValue(saved.code, keyCode);
    store.setValue(saved.mods, modifiers);
}

void KeyShortcut::resetToDefaults() {
    for (const Saved& saved :
         {quickActionsSaved, floatingChatSaved, historySaved, chatSendSaved, newChatSaved}) {
        KeyShortcut{int(saved.code.defaultValue), int(saved.mods.defaultValue)}.save(saved);
    }
}

namespace {

KeyboardLayout* layoutOf(const QKeyEvent& event) {
    return event.nativeScanCode() != 0 ? KeyboardLayout::forKeyEvents() : nullptr;
}

bool isDeadKey(int qtKey) {
    return (qtKey >= Qt::Key_Dead_Grave && qtKey <= Qt::Key_Dead_Longsolidusoverlay) ||
           qtKey == Qt::Key_Multi_key;
}

} // namespace

bool KeyShortcut::holdsAltGr(const QKeyEvent& event) {
    if (event.modifiers().testFlag(Qt::GroupSwitchModifier))
        return true;
    KeyboardLayout* layout = layoutOf(event);
    return layout && layout->holdsAltGr(event.nativeModifiers());
}

bool KeyShortcut::typesText(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (isDeadKey(event.key()))
        return true;
    const QString text = event.text();
    for (const QChar c : text) {
        if (c.isPrint())
            return true;
    }
    return false;
}

std::optional<KeyShortcut> KeyShortcut::fromKeyEvent(const QKeyEvent& event) {
    if (holdsAltGr(event))
        return std::nullopt;
    KeyboardLayout* layout = layoutOf(event);
    const std::optional<quint32> symbol =
        layout ? layout->keySymbol(event.nativeScanCode(), event.nativeModifiers()) : std::nullopt;
    if (!symbol)
        return fromKeyEvent(event.key(), event.modifiers());
    const std::optional<int> code = CarbonKeys::carbonCodeForKeysym(*symbol);
    if (!code)
        return std::nullopt;
    return KeyShortcut{*code, CarbonKeys::carbonModifiers(event.modifiers())};
}

std::optional<KeyShortcut> KeyShortcut::fromKeyEvent(int qtKey, Qt::KeyboardModifiers modifiers) {
    const std::optional<int> code = CarbonKeys::carbonCodeForQtKey(qtKey, modifiers);
    if (!code)
        return std::nullopt;
    return KeyShortcut{*code, CarbonKeys::carbonModifiers(modifiers)};
}

QString KeyShortcut::displayString() const {
    QString text;
    if (modifiers & CarbonKeys::controlMask)
        text += QStringLiteral("Super+");
    if (modifiers & CarbonKeys::commandMask)
        text += QStringLiteral("Ctrl+");
    if (modifiers & CarbonKeys::optionMask)
        text += QStringLiteral("Alt+");
    if (modifiers & CarbonKeys::shiftMask)
        text += QStringLiteral("Shift+");
    return text + keyName(keyCode);
}

QString KeyShortcut::keyName(int keyCode) {
    return CarbonKeys::name(keyCode);
}
