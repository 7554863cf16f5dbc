#include "models/KeyShortcut.h"

#include "models/CarbonKeys.h"
#include "models/SettingsStore.h"
#include "platform/KeyboardLayout.h"
#include "platform/Keysyms.h"

#include <QKeyEvent>
#include <QStringList>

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
    if (KeyboardLayout* layout = layoutOf(event))
        return layout->holdsAltGr(event.nativeModifiers());
    return event.modifiers().testFlag(Qt::GroupSwitchModifier);
}

bool KeyShortcut::isModifierPress(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        break;
    }
    // A layout switch on a modifier or another key has no Qt key of its own.
    KeyboardLayout* layout = layoutOf(event);
    return layout && layout->isModifierPress(event.nativeScanCode(), event.nativeModifiers());
}

Qt::KeyboardModifiers KeyShortcut::modifiersOfKey(const QKeyEvent& event) {
    KeyboardLayout* layout = layoutOf(event);
    return layout ? layout->modifiersOfKey(event.nativeScanCode()) : Qt::KeyboardModifiers{};
}

bool KeyShortcut::switchesLayout(const QKeyEvent& event) {
    KeyboardLayout* layout = layoutOf(event);
    return layout && layout->switchesLayout(event.nativeScanCode(), event.nativeModifiers());
}

Qt::KeyboardModifiers KeyShortcut::layoutSwitchOf(Qt::KeyboardModifiers modifiers) {
    KeyboardLayout* layout = KeyboardLayout::forKeyEvents();
    return layout ? layout->layoutSwitchOf(modifiers) : Qt::KeyboardModifiers{};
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

bool KeyShortcut::typesCharacter() const {
    const std::optional<unsigned long> symbol = CarbonKeys::keysym(keyCode);
    return symbol && Keysyms::character(quint32(*symbol)) != 0;
}

QString KeyShortcut::modifierNames(int modifiers) {
    QStringList names;
    if (modifiers & CarbonKeys::controlMask)
        names.append(QStringLiteral("Super"));
    if (modifiers & CarbonKeys::commandMask)
        names.append(QStringLiteral("Ctrl"));
    if (modifiers & CarbonKeys::optionMask)
        names.append(QStringLiteral("Alt"));
    if (modifiers & CarbonKeys::shiftMask)
        names.append(QStringLiteral("Shift"));
    return names.join(QLatin1Char('+'));
}

QString KeyShortcut::displayString() const {
    const QString names = modifierNames(modifiers);
    return names.isEmpty() ? keyName(keyCode) : names + QLatin1Char('+') + keyName(keyCode);
}

QString KeyShortcut::keyName(int keyCode) {
    return CarbonKeys::name(keyCode);
}
