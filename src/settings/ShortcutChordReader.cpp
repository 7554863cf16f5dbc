#include "settings/ShortcutChordReader.h"

#include "models/CarbonKeys.h"
#include "platform/KeyboardLayout.h"

#include <QHash>
#include <QKeyEvent>

namespace {

constexpr Qt::KeyboardModifiers shortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

ShortcutChordReader::Verdict refusal(const QString& reason) {
    return {ShortcutChordReader::Kind::refuse, reason, {}};
}

// The keys that a layout switch may make of, by their keymap names, in the words of their key
// caps. The left modifier keys go by their modifier's name, as in every shortcut.
QString keyWords(const QString& keymapName) {
    static const QHash<QString, QString> words{
        {QStringLiteral("LALT"), QStringLiteral("Alt")},
        {QStringLiteral("RALT"), QStringLiteral("Right\u00a0Alt")},
        {QStringLiteral("LCTL"), QStringLiteral("Ctrl")},
        {QStringLiteral("RCTL"), QStringLiteral("Right\u00a0Ctrl")},
        {QStringLiteral("LFSH"), QStringLiteral("Shift")},
        {QStringLiteral("RTSH"), QStringLiteral("Right\u00a0Shift")},
        {QStringLiteral("LWIN"), QStringLiteral("Super")},
        {QStringLiteral("RWIN"), QStringLiteral("Right\u00a0Super")},
        {QStringLiteral("CAPS"), QStringLiteral("Caps\u00a0Lock")},
        {QStringLiteral("COMP"), QStringLiteral("Menu")},
        {QStringLiteral("MENU"), QStringLiteral("Menu")},
        {QStringLiteral("SCLK"), QStringLiteral("Scroll\u00a0Lock")},
    };
    return words.value(keymapName, QStringLiteral("A key held"));
}

KeyboardLayout* layoutOf(const QKeyEvent& event) {
    return event.nativeScanCode() != 0 ? KeyboardLayout::forKeyEvents() : nullptr;
}

} // namespace

Qt::KeyboardModifiers ShortcutChordReader::heldModifiers() const {
    Qt::KeyboardModifiers held;
    for (const auto& [key, modifiers] : m_held)
        held |= modifiers;
    return held;
}

void ShortcutChordReader::release(const QKeyEvent& event) {
    if (event.isAutoRepeat())
        return;
    m_held.erase(event.nativeScanCode());
    m_heldSwitches.erase(event.nativeScanCode());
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
        KeyboardLayout* layout = layoutOf(event);
        if (layout && layout->switchesLayoutAlone(event.nativeScanCode(), event.nativeModifiers()))
            m_heldSwitches[event.nativeScanCode()] =
                keyWords(layout->keyName(event.nativeScanCode()));
        return {};
    }
    // A bare Escape is free to cancel: a global shortcut needs a modifier, and a chat key on it
    // would take the key that closes what the user types in.
    if (event.key() == Qt::Key_Escape && whole == Qt::NoModifier)
        return {Kind::cancel, {}, {}};
    // Such a key switches the layout as it goes down, whatever it holds besides: the chord
    // never fires from it (Right Alt+K where Right Alt switches would be stored as Alt+K).
    if (!m_heldSwitches.empty())
        return refusal(layoutSwitchText.arg(m_heldSwitches.begin()->second));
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
