#include "settings/ShortcutChordReader.h"

#include "models/CarbonKeys.h"

#include <QKeyEvent>

namespace {

constexpr Qt::KeyboardModifiers shortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

ShortcutChordReader::Verdict refusal(const QString& reason) {
    return {ShortcutChordReader::Kind::refuse, reason, {}};
}

} // namespace

Qt::KeyboardModifiers ShortcutChordReader::heldModifiers() const {
    Qt::KeyboardModifiers held;
    for (const auto& [key, modifiers] : m_held)
        held |= modifiers;
    return held;
}

void ShortcutChordReader::release(const QKeyEvent& event) {
    if (!event.isAutoRepeat())
        m_held.erase(event.nativeScanCode());
}

ShortcutChordReader::Verdict ShortcutChordReader::press(const QKeyEvent& event) {
    if (event.isAutoRepeat())
        return {};
    const Qt::KeyboardModifiers pressed = event.modifiers() & shortcutModifiers;
    const Qt::KeyboardModifiers whole = pressed | heldModifiers();
    // Checked before the modifier keys: such a key counts as a layout switch, but the user pressed
    // it as a shortcut's key and waits for an answer.
    if (KeyShortcut::switchesLayout(event)) {
        const std::optional<KeyShortcut> key = KeyShortcut::fromKeyEvent(event);
        const int modifiers = CarbonKeys::carbonModifiers(whole);
        return refusal(
            layoutSwitchText.arg(key ? KeyShortcut{key->keyCode, modifiers}.displayString()
                                     : KeyShortcut::modifierNames(modifiers)));
    }
    if (KeyShortcut::isModifierPress(event)) {
        m_held[event.nativeScanCode()] = KeyShortcut::modifiersOfKey(event);
        return {};
    }
    // A bare Escape is free to cancel: a global shortcut needs a modifier, and a chat key on it
    // would take the key that closes what the user types in.
    if (event.key() == Qt::Key_Escape && whole == Qt::NoModifier)
        return {Kind::cancel, {}, {}};
    // Taken without AltGr, the chord would be another shortcut than the one pressed.
    if (KeyShortcut::holdsAltGr(event))
        return refusal(altGrText);
    Qt::KeyboardModifiers modifiers = pressed;
    if (whole != pressed) {
        // A held modifier is missing from the press: the layout switch took it, and the chord
        // fires (and switches the layout) without it. Only a chord that fires whole from the keys
        // a hand finds first is stored, whole.
        if (const Qt::KeyboardModifiers switching = KeyShortcut::layoutSwitchOf(whole))
            return refusal(layoutSwitchText.arg(
                KeyShortcut::modifierNames(CarbonKeys::carbonModifiers(switching))));
        modifiers = whole;
    }
    // The chat input reads its keys while the user types.
    if (!m_global && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        KeyShortcut::typesText(event))
        return refusal(typesTextText);
    std::optional<KeyShortcut> shortcut = KeyShortcut::fromKeyEvent(event);
    int mask = CarbonKeys::carbonModifiers(modifiers);
    // Shift+Tab arrives as its own key.
    if (!shortcut && event.key() == Qt::Key_Backtab) {
        shortcut = KeyShortcut{48, 0};
        mask |= CarbonKeys::shiftMask;
    }
    if (!shortcut)
        return refusal(unusableKeyText);
    shortcut->modifiers = mask;
    if (m_global && mask == 0)
        return refusal(needsModifierText);
    // Grabbed, it would take the character from every application ("!" for Shift+1).
    if (m_global && mask == CarbonKeys::shiftMask && shortcut->typesCharacter())
        return refusal(shiftOnlyText);
    return {Kind::take, {}, *shortcut};
}
