#include "platform/KeyboardLayout.h"

namespace {
// X11/keysymdef.h
constexpr quint32 xk0 = 0x30, xk9 = 0x39;
constexpr quint32 xkA = 0x41, xkZ = 0x5a;
constexpr quint32 xkKeypad0 = 0xffb0, xkKeypad9 = 0xffb9, xkKeypadDecimal = 0xffae;

KeyboardLayout* installedLayout = nullptr;

bool isDigit(quint32 sym) {
    return sym >= xk0 && sym <= xk9;
}

bool isKeypadDigit(quint32 sym) {
    return (sym >= xkKeypad0 && sym <= xkKeypad9) || sym == xkKeypadDecimal;
}
} // namespace

quint32 KeyboardLayout::symbolOfLevels(quint32 first, quint32 second) {
    if (isDigit(first))
        return first;
    if (isDigit(second))
        return second;
    // The keypad's first level moves the cursor (KP_End); its digit is on the Num Lock level.
    if (isKeypadDigit(second))
        return second;
    if (first >= xkA && first <= xkZ)
        return first + 0x20;
    return first;
}

bool KeyboardLayout::switchesLayoutAlone(quint32, quint32) {
    return false;
}

QString KeyboardLayout::keyName(quint32) {
    return {};
}

KeyboardLayout* KeyboardLayout::forKeyEvents() {
    return installedLayout;
}

void KeyboardLayout::setForKeyEvents(KeyboardLayout* layout) {
    installedLayout = layout;
}
