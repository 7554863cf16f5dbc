#include "platform/x11/X11Keymap.h"

#include "platform/Keysyms.h"
#include "platform/x11/X11Connection.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// The keys whose modifier picks a further symbol of a key, as AltGr does.
bool isLevelModifier(KeySym sym) {
    return sym == XK_ISO_Level3_Shift || sym == XK_ISO_Level3_Latch || sym == XK_ISO_Level3_Lock ||
           sym == XK_ISO_Level5_Shift || sym == XK_ISO_Level5_Latch || sym == XK_ISO_Level5_Lock ||
           sym == XK_Mode_switch;
}

// The modifiers a shortcut holds.
constexpr unsigned int shortcutModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The left modifier keys, where hands find them, by their XKB names.
struct LeftKey {
    unsigned int modifier;
    const char* key;
};
constexpr LeftKey leftKeys[] = {
    {ShiftMask, "LFSH"}, {ControlMask, "LCTL"}, {Mod1Mask, "LALT"}, {Mod4Mask, "LWIN"}};

Qt::KeyboardModifiers qtModifiers(unsigned int mask) {
    Qt::KeyboardModifiers modifiers;
    if (mask & ShiftMask)
        modifiers |= Qt::ShiftModifier;
    if (mask & ControlMask)
        modifiers |= Qt::ControlModifier;
    if (mask & Mod1Mask)
        modifiers |= Qt::AltModifier;
    if (mask & Mod4Mask)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

unsigned int xModifiers(Qt::KeyboardModifiers modifiers) {
    unsigned int mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        mask |= ControlMask;
    if (modifiers & Qt::AltModifier)
        mask |= Mod1Mask;
    if (modifiers & Qt::MetaModifier)
        mask |= Mod4Mask;
    return mask;
}

bool isLatinLetter(quint32 sym) {
    return sym >= XK_a && sym <= XK_z;
}

// The keys of the US layout that type the Latin letters a to z, by their XKB names.
constexpr const char* usLetterKeys[26] = {
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08",
    "AC07", "AC08", "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04",
    "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01",
};
} // namespace

KeyboardLayout* X11Keymap::forQtKeyEvents() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    X11Connection& connection = X11Connection::shared();
    if (!connection.isOpen() || !connection.sharesQtDisplay())
        return nullptr;
    static X11Keymap* keymap = new X11Keymap();
    return keymap;
}

X11Keymap::X11Keymap(X11Connection* connection, QObject* parent)
    : QObject(parent), m_connection(connection ? connection : &X11Connection::shared()) {
    Display* display = m_connection->display();
    if (!display)
        return;
    int opcode = 0, eventBase = 0, errorBase = 0;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor))
        return;
    m_xkbEventBase = eventBase;
    const unsigned long events = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, events, events);
    // A layout switcher changes the group, not the map: the keys then carry the symbols of
    // another group.
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                          XkbGroupStateMask);
    XFlush(display);
    m_listener = m_connection->addListener([this](XEvent& event) { handle(event); });
}

X11Keymap::~X11Keymap() {
    if (m_listener)
        m_connection->removeListener(m_listener);
    if (m_desc)
        XkbFreeKeyboard(m_desc, 0, True);
}

bool X11Keymap::isChange(const XEvent& event) const {
    if (event.type == MappingNotify)
        return event.xmapping.request == MappingKeyboard;
    if (m_xkbEventBase < 0 || event.type != m_xkbEventBase)
        return false;
    const int type = reinterpret_cast<const XkbEvent&>(event).any.xkb_type;
    return type == XkbNewKeyboardNotify || type == XkbMapNotify;
}

bool X11Keymap::isGroupChange(const XEvent& event) const {
    if (m_xkbEventBase < 0 || event.type != m_xkbEventBase)
        return false;
    const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(event);
    return xkb.any.xkb_type == XkbStateNotify && (xkb.state.changed & XkbGroupStateMask);
}

void X11Keymap::handle(XEvent& event) {
    if (isGroupChange(event)) {
        emit changed();
        return;
    }
    if (!isChange(event))
        return;
    if (event.type == MappingNotify)
        XRefreshKeyboardMapping(&event.xmapping);
    m_stale = true;
    emit changed();
}

bool X11Keymap::load() {
    Display* display = m_connection->display();
    if (!display || m_xkbEventBase < 0)
        return false;
    // A change that the server sent before the key event being handled may still wait on our
    // connection: look at what has arrived without taking it from the queue (the connection
    // dispatches it as usual).
    XEvent ignored;
    XCheckIfEvent(
        display, &ignored,
        [](Display*, XEvent* event, XPointer self) -> Bool {
            auto* keymap = reinterpret_cast<X11Keymap*>(self);
            if (keymap->isChange(*event))
                keymap->m_stale = true;
            return False;
        },
        reinterpret_cast<XPointer>(this));
    // Reading may have found the server gone.
    if (!m_connection->display())
        return false;
    if (m_desc && !m_stale)
        return true;
    if (m_desc)
        XkbFreeKeyboard(m_desc, 0, True);
    m_desc =
        XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    m_stale = false;
    m_levelModifiers = 0;
    m_groups = 0;
    m_latinGroup = -1;
    m_groupHasLatin.clear();
    if (!m_desc)
        return false;
    // The key names place the letters of a keyboard without a Latin group.
    XkbGetNames(display, XkbKeyNamesMask, m_desc);
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
        const int count = XkbKeyNumSyms(m_desc, key);
        for (int i = 0; i < count; ++i) {
            if (isLevelModifier(XkbKeySymsPtr(m_desc, key)[i]))
                m_levelModifiers |= m_desc->map->modmap[key];
        }
    }
    // Never the modifiers a shortcut holds, whatever the keymap binds them to.
    m_levelModifiers &= ~(shortcutModifiers | LockMask);
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key)
        m_groups = std::max(m_groups, int(XkbKeyNumGroups(m_desc, key)));
    m_groupHasLatin.assign(std::size_t(m_groups), false);
    for (int group = 0; group < m_groups; ++group) {
        for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
            if (isLatinLetter(symbolAt(key, group, 0))) {
                m_groupHasLatin[std::size_t(group)] = true;
                break;
            }
        }
        if (m_latinGroup < 0 && m_groupHasLatin[std::size_t(group)])
            m_latinGroup = group;
    }
    return true;
}

bool X11Keymap::holdsAltGr(quint32 state) {
    return load() && (state & m_levelModifiers) != 0;
}

Qt::KeyboardModifiers X11Keymap::modifiersOfKey(quint32 keycode) {
    if (!load() || int(keycode) < m_desc->min_key_code || int(keycode) > m_desc->max_key_code)
        return {};
    // What the key holds, where it holds a modifier: the key labelled Ctrl holds Lock where Ctrl
    // and Caps Lock are swapped, whatever its keycap says.
    const unsigned int mapped = m_desc->map->modmap[keycode];
    if (mapped != 0)
        return qtModifiers(mapped & shortcutModifiers);
    // A layout switch that replaces a modifier key's symbols (the left Super key under
    // grp:lwin_toggle) leaves it without a modifier; the keycap still says what the user holds.
    if (!Keysyms::isGroupSwitch(symbolAt(int(keycode), groupInUse(), 0)))
        return {};
    for (const LeftKey& left : leftKeys) {
        if (keyNamed(left.key) == int(keycode))
            return qtModifiers(left.modifier);
    }
    return {};
}

Qt::KeyboardModifiers X11Keymap::layoutSwitchOf(Qt::KeyboardModifiers modifiers) {
    return qtModifiers(switchingModifiers(xModifiers(modifiers)));
}

bool X11Keymap::switchesLayout(quint32 keycode, quint32 state) {
    if (!load())
        return false;
    const int group = int((state >> 13) & 3);
    return !Keysyms::isModifierOrGroupSwitch(symbolAt(int(keycode), group, 0)) &&
           Keysyms::isGroupSwitch(translated(int(keycode), state & 0xff, group));
}

bool X11Keymap::switchesLayoutAlone(quint32 keycode, quint32 state) {
    if (!load())
        return false;
    const quint32 symbol = translated(int(keycode), 0, int((state >> 13) & 3));
    return Keysyms::isGroupSwitch(symbol) && !isLevelModifier(symbol);
}

QString X11Keymap::keyName(quint32 keycode) {
    if (!load() || !m_desc->names || !m_desc->names->keys || int(keycode) < m_desc->min_key_code ||
        int(keycode) > m_desc->max_key_code)
        return {};
    // Not terminated where it takes all its room.
    char name[XkbKeyNameLength + 1] = {};
    std::memcpy(name, m_desc->names->keys[keycode].name, XkbKeyNameLength);
    return QString::fromLatin1(name);
}

std::optional<quint32> X11Keymap::keySymbol(quint32 keycode, quint32 state) {
    if (!load())
        return std::nullopt;
    // Key events carry the layout group in bits 13 and 14 of their state.
    return recordedSymbol(keycode, int((state >> 13) & 3));
}

bool X11Keymap::isModifierPress(quint32 keycode, quint32 state) {
    if (!load())
        return false;
    const int group = int((state >> 13) & 3);
    return Keysyms::isModifierOrGroupSwitch(translated(int(keycode), state & 0xff, group)) ||
           Keysyms::isModifierOrGroupSwitch(symbolAt(int(keycode), group, 0));
}

std::optional<quint32> X11Keymap::recordedSymbol(quint32 keycode, int group) const {
    const std::optional<quint32> symbol = symbolIn(keycode, group);
    // Punctuation on the letter keys of a Greek or Hebrew group is the key's Latin symbol too:
    // otherwise the key would record as the punctuation key of the Latin group.
    if (m_latinGroup >= 0 && group < m_groups && !m_groupHasLatin[std::size_t(group)]) {
        const std::optional<quint32> latin = symbolIn(keycode, m_latinGroup);
        if (latin && Keysyms::character(*latin) != 0)
            return latin;
        return symbol;
    }
    if (!symbol || !Keysyms::isOfAnotherScript(*symbol))
        return symbol;
    for (int other = 0; other < m_groups; ++other) {
        if (other == group)
            continue;
        const std::optional<quint32> latin = symbolIn(keycode, other);
        if (latin && Keysyms::character(*latin) != 0 && !Keysyms::isOfAnotherScript(*latin))
            return latin;
    }
    return symbol;
}

int X11Keymap::activeGroup() const {
    // A display lost in an earlier call is not called again.
    Display* display = m_connection->display();
    XkbStateRec state{};
    if (!display || XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return 0;
    return state.group;
}

int X11Keymap::groupInUse() const {
    return std::clamp(activeGroup(), 0, std::max(m_groups - 1, 0));
}

int X11Keymap::effectiveGroup(int keycode, int group) const {
    if (keycode < m_desc->min_key_code || keycode > m_desc->max_key_code)
        return -1;
    const int groups = XkbKeyNumGroups(m_desc, keycode);
    if (groups == 0)
        return -1;
    if (group < groups)
        return group;
    // A key with fewer groups than the layout (Return, Space) reads the others as XKB does.
    const unsigned char info = XkbKeyGroupInfo(m_desc, keycode);
    switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange:
        return groups - 1;
    case XkbRedirectIntoRange: {
        const int target = XkbOutOfRangeGroupNumber(info);
        return target < groups ? target : 0;
    }
    default:
        return group % groups;
    }
}

quint32 X11Keymap::symbolAt(int keycode, int group, int level) const {
    const int effective = effectiveGroup(keycode, group);
    if (effective < 0 || level >= XkbKeyGroupWidth(m_desc, keycode, effective))
        return 0;
    return quint32(XkbKeySymEntry(m_desc, keycode, level, effective));
}

int X11Keymap::shiftLevel(int keycode, int group) const {
    const int effective = effectiveGroup(keycode, group);
    if (effective < 0)
        return 0;
    const XkbKeyTypePtr type = XkbKeyKeyType(m_desc, keycode, effective);
    const unsigned int mods = ShiftMask & type->mods.mask;
    if (mods == 0)
        return 0;
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        if (entry.active && entry.mods.mask == mods)
            return entry.level;
    }
    return 0;
}

std::optional<quint32> X11Keymap::symbolIn(quint32 keycode, int group) const {
    const quint32 first = symbolAt(int(keycode), group, 0);
    const quint32 second = symbolAt(int(keycode), group, 1);
    const quint32 symbol = symbolOfLevels(first, second);
    if (symbol == 0)
        return std::nullopt;
    return symbol;
}

X11Keymap::Reach X11Keymap::reach(int keycode, int group, quint32 keysym, bool shift) const {
    const quint32 first = symbolAt(keycode, group, 0);
    if (first == 0)
        return Reach::none;
    const quint32 second = symbolAt(keycode, group, 1);
    if (first == keysym || symbolOfLevels(first, second) == keysym)
        return Reach::typed;
    if (shift && second == keysym && shiftLevel(keycode, group) == 1)
        return Reach::typed;
    // A key of another script in this group that is recorded as the symbol fires it too.
    return recordedSymbol(quint32(keycode), group) == keysym ? Reach::recorded : Reach::none;
}

quint32 X11Keymap::translated(int keycode, unsigned int mods, int group) const {
    if (keycode < m_desc->min_key_code || keycode > m_desc->max_key_code)
        return 0;
    unsigned int consumed = 0;
    KeySym sym = NoSymbol;
    if (!XkbTranslateKeyCode(m_desc, KeyCode(keycode), XkbBuildCoreState(mods, group), &consumed,
                             &sym))
        return 0;
    return quint32(sym);
}

int X11Keymap::keyNamed(const char* name) const {
    if (!m_desc->names || !m_desc->names->keys)
        return 0;
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
        if (std::strncmp(m_desc->names->keys[key].name, name, XkbKeyNameLength) == 0)
            return key;
    }
    return 0;
}

std::optional<quint32> X11Keymap::usLetterKey(quint32 keysym) const {
    if (!isLatinLetter(keysym))
        return std::nullopt;
    const int key = keyNamed(usLetterKeys[keysym - XK_a]);
    return key ? std::optional<quint32>(quint32(key)) : std::nullopt;
}

bool X11Keymap::typesInGroupInUse(quint32 keycode, quint32 keysym, unsigned int mask) {
    return load() && m_groups > 0 &&
           reach(int(keycode), groupInUse(), keysym, (mask & ShiftMask) != 0) == Reach::typed;
}

std::vector<quint32> X11Keymap::typingKeycodes(quint32 keysym, unsigned int mask) {
    std::vector<quint32> found;
    if (!load() || m_groups == 0)
        return found;
    const int group = groupInUse();
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
        if (reach(key, group, keysym, (mask & ShiftMask) != 0) == Reach::typed)
            found.push_back(quint32(key));
    }
    return found;
}

std::vector<quint32> X11Keymap::keycodes(quint32 keysym, unsigned int mask,
                                         const std::vector<quint32>& taken) {
    std::vector<quint32> found;
    if (!load() || m_groups == 0)
        return found;
    const bool shift = (mask & ShiftMask) != 0;
    const int group = groupInUse();
    const auto isTaken = [&taken](int key) {
        return std::find(taken.begin(), taken.end(), quint32(key)) != taken.end();
    };
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
        const Reach how = reach(key, group, keysym, shift);
        // A key types one symbol in the group in use: where it types another shortcut's, it is
        // that one's, even if it records as this one's.
        if (how == Reach::typed || (how == Reach::recorded && !isTaken(key)))
            found.push_back(quint32(key));
    }
    if (found.empty() && m_latinGroup < 0) {
        if (const std::optional<quint32> key = usLetterKey(keysym); key && !isTaken(int(*key)))
            found.push_back(*key);
    }
    return found;
}

bool X11Keymap::switchesWith(quint32 keycode, unsigned int mask) {
    return load() && m_groups > 0 &&
           Keysyms::isModifierOrGroupSwitch(translated(int(keycode), mask, groupInUse()));
}

bool X11Keymap::switchesWhilePressed(const std::vector<int>& keys, int group) const {
    unsigned int held = 0;
    for (const int key : keys) {
        if (Keysyms::isGroupSwitch(translated(key, held, group)))
            return true;
        held |= m_desc->map->modmap[key];
    }
    return false;
}

unsigned int X11Keymap::switchingModifiers(unsigned int mask) {
    if (!load() || m_groups == 0)
        return 0;
    std::vector<LeftKey> held;
    std::vector<int> keys;
    for (const LeftKey& left : leftKeys) {
        const int key = keyNamed(left.key);
        if ((mask & left.modifier) && key != 0) {
            held.push_back(left);
            keys.push_back(key);
        }
    }
    const int group = groupInUse();
    const unsigned int sets = 1u << held.size();
    // The fewest keys first, so that the words name what switches and no more.
    for (int size = 1; size <= int(held.size()); ++size) {
        for (unsigned int set = 1; set < sets; ++set) {
            if (std::popcount(set) != size)
                continue;
            std::vector<int> order;
            unsigned int modifiers = 0;
            for (std::size_t i = 0; i < held.size(); ++i) {
                if (set & (1u << i)) {
                    order.push_back(keys[i]);
                    modifiers |= held[i].modifier;
                }
            }
            std::sort(order.begin(), order.end());
            do {
                if (switchesWhilePressed(order, group))
                    return modifiers;
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
    return 0;
}

bool X11Keymap::typesWithAltGrOnly(quint32 keysym) {
    if (!load() || m_groups == 0)
        return false;
    const int inUse = groupInUse();
    for (int key = m_desc->min_key_code; key <= m_desc->max_key_code; ++key) {
        const int group = effectiveGroup(key, inUse);
        if (group < 0)
            continue;
        const XkbKeyTypePtr type = XkbKeyKeyType(m_desc, key, group);
        for (int i = 0; i < type->map_count; ++i) {
            const XkbKTMapEntryRec& entry = type->map[i];
            if (entry.active && (entry.mods.mask & m_levelModifiers) &&
                entry.level < XkbKeyGroupWidth(m_desc, key, group) &&
                quint32(XkbKeySymEntry(m_desc, key, entry.level, group)) == keysym)
                return true;
        }
    }
    return false;
}
