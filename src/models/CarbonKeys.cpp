#include "models/CarbonKeys.h"

#include "platform/Keysyms.h"

#include <QChar>

#include <array>

namespace {

struct KeyEntry {
    int code;
    const char* name;
    unsigned long keysym;
    int qtKey;
    bool keypad = false;
};

// Carbon kVK_* codes; keysyms from X11/keysymdef.h.
constexpr KeyEntry entries[] = {
    {0, "A", 0x61, Qt::Key_A},
    {1, "S", 0x73, Qt::Key_S},
    {2, "D", 0x64, Qt::Key_D},
    {3, "F", 0x66, Qt::Key_F},
    {4, "H", 0x68, Qt::Key_H},
    {5, "G", 0x67, Qt::Key_G},
    {6, "Z", 0x7a, Qt::Key_Z},
    {7, "X", 0x78, Qt::Key_X},
    {8, "C", 0x63, Qt::Key_C},
    {9, "V", 0x76, Qt::Key_V},
    {11, "B", 0x62, Qt::Key_B},
    {12, "Q", 0x71, Qt::Key_Q},
    {13, "W", 0x77, Qt::Key_W},
    {14, "E", 0x65, Qt::Key_E},
    {15, "R", 0x72, Qt::Key_R},
    {16, "Y", 0x79, Qt::Key_Y},
    {17, "T", 0x74, Qt::Key_T},
    {18, "1", 0x31, Qt::Key_1},
    {19, "2", 0x32, Qt::Key_2},
    {20, "3", 0x33, Qt::Key_3},
    {21, "4", 0x34, Qt::Key_4},
    {22, "6", 0x36, Qt::Key_6},
    {23, "5", 0x35, Qt::Key_5},
    {24, "=", 0x3d, Qt::Key_Equal},
    {25, "9", 0x39, Qt::Key_9},
    {26, "7", 0x37, Qt::Key_7},
    {27, "-", 0x2d, Qt::Key_Minus},
    {28, "8", 0x38, Qt::Key_8},
    {29, "0", 0x30, Qt::Key_0},
    {30, "]", 0x5d, Qt::Key_BracketRight},
    {31, "O", 0x6f, Qt::Key_O},
    {32, "U", 0x75, Qt::Key_U},
    {33, "[", 0x5b, Qt::Key_BracketLeft},
    {34, "I", 0x69, Qt::Key_I},
    {35, "P", 0x70, Qt::Key_P},
    {36, "Enter", 0xff0d, Qt::Key_Return},
    {37, "L", 0x6c, Qt::Key_L},
    {38, "J", 0x6a, Qt::Key_J},
    {39, "'", 0x27, Qt::Key_Apostrophe},
    {40, "K", 0x6b, Qt::Key_K},
    {41, ";", 0x3b, Qt::Key_Semicolon},
    {42, "\\", 0x5c, Qt::Key_Backslash},
    {43, ",", 0x2c, Qt::Key_Comma},
    {44, "/", 0x2f, Qt::Key_Slash},
    {45, "N", 0x6e, Qt::Key_N},
    {46, "M", 0x6d, Qt::Key_M},
    {47, ".", 0x2e, Qt::Key_Period},
    {48, "Tab", 0xff09, Qt::Key_Tab},
    {49, "Space", 0x20, Qt::Key_Space},
    {50, "`", 0x60, Qt::Key_QuoteLeft},
    {51, "Backspace", 0xff08, Qt::Key_Backspace},
    {53, "Escape", 0xff1b, Qt::Key_Escape},
    {65, "Keypad .", 0xffae, Qt::Key_Period, true},
    {67, "Keypad *", 0xffaa, Qt::Key_Asterisk, true},
    {69, "Keypad +", 0xffab, Qt::Key_Plus, true},
    {75, "Keypad /", 0xffaf, Qt::Key_Slash, true},
    {76, "Keypad Enter", 0xff8d, Qt::Key_Enter, true},
    {78, "Keypad -", 0xffad, Qt::Key_Minus, true},
    {81, "Keypad =", 0xffbd, Qt::Key_Equal, true},
    {82, "Keypad 0", 0xffb0, Qt::Key_0, true},
    {83, "Keypad 1", 0xffb1, Qt::Key_1, true},
    {84, "Keypad 2", 0xffb2, Qt::Key_2, true},
    {85, "Keypad 3", 0xffb3, Qt::Key_3, true},
    {86, "Keypad 4", 0xffb4, Qt::Key_4, true},
    {87, "Keypad 5", 0xffb5, Qt::Key_5, true},
    {88, "Keypad 6", 0xffb6, Qt::Key_6, true},
    {89, "Keypad 7", 0xffb7, Qt::Key_7, true},
    {91, "Keypad 8", 0xffb8, Qt::Key_8, true},
    {92, "Keypad 9", 0xffb9, Qt::Key_9, true},
    {96, "F5", 0xffc2, Qt::Key_F5},
    {97, "F6", 0xffc3, Qt::Key_F6},
    {98, "F7", 0xffc4, Qt::Key_F7},
    {99, "F3", 0xffc0, Qt::Key_F3},
    {100, "F8", 0xffc5, Qt::Key_F8},
    {101, "F9", 0xffc6, Qt::Key_F9},
    {103, "F11", 0xffc8, Qt::Key_F11},
    {105, "F13", 0xffca, Qt::Key_F13},
    {106, "F16", 0xffcd, Qt::Key_F16},
    {107, "F14", 0xffcb, Qt::Key_F14},
    {109, "F10", 0xffc7, Qt::Key_F10},
    {111, "F12", 0xffc9, Qt::Key_F12},
    {113, "F15", 0xffcc, Qt::Key_F15},
    // The Help key sits where PC keyboards have Insert.
    {114, "Insert", 0xff63, Qt::Key_Insert},
    {115, "Home", 0xff50, Qt::Key_Home},
    {116, "Page Up", 0xff55, Qt::Key_PageUp},
    {117, "Delete", 0xffff, Qt::Key_Delete},
    {118, "F4", 0xffc1, Qt::Key_F4},
    {119, "End", 0xff57, Qt::Key_End},
    {120, "F2", 0xffbf, Qt::Key_F2},
    {121, "Page Down", 0xff56, Qt::Key_PageDown},
    {122, "F1", 0xffbe, Qt::Key_F1},
    {123, "Left", 0xff51, Qt::Key_Left},
    {124, "Right", 0xff53, Qt::Key_Right},
    {125, "Down", 0xff54, Qt::Key_Down},
    {126, "Up", 0xff52, Qt::Key_Up},
};

const KeyEntry* find(int keyCode) {
    for (const KeyEntry& e : entries) {
        if (e.code == keyCode)
            return &e;
    }
    return nullptr;
}

// How a key known by `sym` is shown: its character, a letter in upper case as the keys of the
// table are (unless its capital is another letter's too: the Turkish dotless i stays "ı", not the
// "I" of the i key), otherwise the symbol's X name; nothing for a symbol of no known name.
QString symbolName(unsigned long sym) {
    const char32_t ucs = Keysyms::character(quint32(sym));
    if (ucs != 0 && QChar::isPrint(ucs) && !QChar::isSpace(ucs)) {
        const char32_t upper = QChar::toUpper(ucs);
        const char32_t shown = QChar::toLower(upper) == ucs ? upper : ucs;
        return QString::fromUcs4(&shown, 1);
    }
    QString name = Keysyms::name(quint32(sym));
    // The media and launcher keys keep their X names whole: "XF86AudioMute".
    if (!name.startsWith(QLatin1String("XF86")))
        name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name;
}

// The key symbol that an extended code names.
std::optional<unsigned long> symbolOfCode(int keyCode) {
    if (keyCode <= CarbonKeys::symbolKeyBase)
        return std::nullopt;
    const unsigned long sym = static_cast<unsigned long>(keyCode - CarbonKeys::symbolKeyBase);
    if (sym > Keysyms::maxKeysym)
        return std::nullopt;
    return sym;
}

} // namespace

namespace CarbonKeys {

QString name(int keyCode) {
    if (const KeyEntry* e = find(keyCode))
        return QString::fromLatin1(e->name);
    if (const std::optional<unsigned long> sym = symbolOfCode(keyCode)) {
        const QString text = symbolName(*sym);
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("Code ") + QString::number(keyCode);
}

std::optional<unsigned long> keysym(int keyCode) {
    if (const KeyEntry* e = find(keyCode))
        return e->keysym;
    return symbolOfCode(keyCode);
}

std::optional<Qt::Key> qtKey(int keyCode) {
    if (const KeyEntry* e = find(keyCode))
        return Qt::Key(e->qtKey);
    return std::nullopt;
}

bool isKeypad(int keyCode) {
    const KeyEntry* e = find(keyCode);
    return e && e->keypad;
}

std::optional<int> carbonCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Qt reports keypad Enter as Key_Enter, and some keyboards send Key_Enter for the main key.
    if (qtKey == Qt::Key_Enter && !keypad)
        return returnKey;
    for (const KeyEntry& e : entries) {
        if (e.qtKey == qtKey && e.keypad == keypad)
            return e.code;
    }
    return std::nullopt;
}

std::optional<int> carbonCodeForKeysym(unsigned long sym) {
    // Upper-case Latin letters (XK_A..XK_Z) name the same keys as the lower-case ones.
    if (sym >= 0x41 && sym <= 0x5a)
        sym += 0x20;
    for (const KeyEntry& e : entries) {
        if (e.keysym == sym)
            return e.code;
    }
    if (sym == 0 || sym > Keysyms::maxKeysym)
        return std::nullopt;
    return symbolKeyBase + static_cast<int>(sym);
}

int carbonModifiers(Qt::KeyboardModifiers modifiers) {
    int mask = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        mask |= shiftMask;
    if (modifiers.testFlag(Qt::MetaModifier))
        mask |= controlMask;
    if (modifiers.testFlag(Qt::AltModifier))
        mask |= optionMask;
    if (modifiers.testFlag(Qt::ControlModifier))
        mask |= commandMask;
    return mask;
}

Qt::KeyboardModifiers qtModifiers(int carbonMask) {
    Qt::KeyboardModifiers modifiers;
    if (carbonMask & shiftMask)
        modifiers |= Qt::ShiftModifier;
    if (carbonMask & controlMask)
        modifiers |= Qt::MetaModifier;
    if (carbonMask & optionMask)
        modifiers |= Qt::AltModifier;
    if (carbonMask & commandMask)
        modifiers |= Qt::ControlModifier;
    return modifiers;
}

} // namespace CarbonKeys
