#include "platform/Keysyms.h"

#include "KeysymTable.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace {

// Unicode characters as key symbols.
constexpr quint32 unicodeKeysyms = 0x01000000;

// A dead key types the accent of the next key; it is shown as that accent.
char32_t deadKeyAccent(quint32 sym) {
    switch (sym) {
    case 0xfe50:
        return U'`';
    case 0xfe51:
        return U'\u00b4';
    case 0xfe52:
        return U'^';
    case 0xfe53:
        return U'~';
    case 0xfe54:
        return U'\u00af';
    case 0xfe55:
        return U'\u02d8';
    case 0xfe56:
        return U'\u02d9';
    case 0xfe57:
        return U'\u00a8';
    case 0xfe58:
        return U'\u02da';
    case 0xfe59:
        return U'\u02dd';
    case 0xfe5a:
        return U'\u02c7';
    case 0xfe5b:
        return U'\u00b8';
    case 0xfe5c:
        return U'\u02db';
    default:
        return 0;
    }
}

// The table's entries by symbol; of several names for one symbol, the first the headers give.
const KeysymTableEntry* find(quint32 sym) {
    static const std::vector<const KeysymTableEntry*> bySymbol = [] {
        std::vector<const KeysymTableEntry*> entries;
        for (const KeysymTableEntry& e : keysymTable)
            entries.push_back(&e);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto* a, const auto* b) { return a->keysym < b->keysym; });
        return entries;
    }();
    const auto it =
        std::lower_bound(bySymbol.begin(), bySymbol.end(), sym,
                         [](const auto* e, quint32 value) { return e->keysym < value; });
    return it != bySymbol.end() && (*it)->keysym == sym ? *it : nullptr;
}

} // namespace

namespace Keysyms {

char32_t character(quint32 sym) {
    // Latin-1 symbols are their own characters.
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
        return char32_t(sym);
    if (sym > unicodeKeysyms && sym <= unicodeKeysyms + 0x10ffff)
        return char32_t(sym - unicodeKeysyms);
    if (const char32_t accent = deadKeyAccent(sym))
        return accent;
    const KeysymTableEntry* e = find(sym);
    return e ? e->ucs : 0;
}

QString name(quint32 sym) {
    const KeysymTableEntry* e = find(sym);
    return e ? QString::fromLatin1(e->name) : QString();
}

bool isOfAnotherScript(quint32 sym) {
    // A dead key's accent belongs to the Latin script.
    if (deadKeyAccent(sym) != 0)
        return false;
    const char32_t ucs = character(sym);
    if (ucs == 0)
        return false;
    switch (QChar::script(ucs)) {
    case QChar::Script_Latin:
    case QChar::Script_Common:
    case QChar::Script_Inherited:
    case QChar::Script_Unknown:
        return false;
    default:
        return true;
    }
}

bool isGroupSwitch(quint32 sym) {
    // X11/keysymdef.h: ISO_Group_Latch to ISO_Last_Group_Lock, and Mode_switch (ISO_Group_Shift).
    return (sym >= 0xfe06 && sym <= 0xfe0f) || sym == 0xff7e;
}

bool isModifierOrGroupSwitch(quint32 sym) {
    // ISO_Lock to ISO_Level5_Lock (not ISO_Left_Tab at 0xfe20), Shift_L to Hyper_R with the locks
    // among them, Mode_switch and Num_Lock.
    return (sym >= 0xfe01 && sym <= 0xfe13) || (sym >= 0xffe1 && sym <= 0xffee) || sym == 0xff7e ||
           sym == 0xff7f;
}

} // namespace Keysyms
