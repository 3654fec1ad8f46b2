/*
 * Wraps an xcb connection together with its chosen screen and key symbol table, and turns the raw
 * fields of X events into the platform's pointer and key events.
 */
#include "platform/x11_connection.h"

#include <cstdlib>

namespace qvl::platform::x11 {

namespace {

// X key symbols of the keys that have names of their own.
NamedKey namedKey(xcb_keysym_t symbol) {
    // Any symbol not listed here yields NamedKey::none.
    switch (symbol) {
        case 0xff08: return NamedKey::back;
        case 0xff09:
        case 0xfe20: return NamedKey::tab; // Tab, ISO_Left_Tab (Shift+Tab)
        case 0xff0d: return NamedKey::enter;
        case 0xff8d: return NamedKey::keypadEnter;
        case 0xff1b: return NamedKey::escape;
        case 0x0020: return NamedKey::space;
        case 0xff50: return NamedKey::home;
        case 0xff57: return NamedKey::end;
        case 0xff51: return NamedKey::left;
        case 0xff52: return NamedKey::up;
        case 0xff53: return NamedKey::right;
        case 0xff54: return NamedKey::down;
        case 0xff55: return NamedKey::pageUp;
        case 0xff56: return NamedKey::pageDown;
        case 0xff63: return NamedKey::insert;
        case 0xffff: return NamedKey::deleteKey;
        default: return NamedKey::none;
    }
}

// Latin-1 symbols are their own code points; 0x01000000 + c is Unicode c.
char32_t characterOf(xcb_keysym_t symbol) {
    // For example symbol 0x41 gives 0x41, while 0x80 falls in neither range and gives 0.
    if ((symbol >= 0x20 && symbol <= 0x7e) || (symbol >= 0xa0 && symbol <= 0xff))
        return static_cast<char32_t>(symbol);
    // For example 0x010020ac gives 0x20ac.
    if ((symbol & 0xff000000u) == 0x01000000u)
        return static_cast<char32_t>(symbol & 0x00ffffffu);
    // 0 means the key produces no character.
    return 0;
}

} // namespace

Connection::Connection(const char* displayName) {
    int screenNumber = 0;
    connection = xcb_connect(displayName, &screenNumber);
    // On error screen and symbols are left unset, so callers must check the connection before
    // using them; the destructor still disconnects.
    if (xcb_connection_has_error(connection))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks to the screen that xcb_connect chose from the display name; a number past the last
    // screen leaves screen null.
    for (int i = 0; it.rem && i < screenNumber; ++i)
        xcb_screen_next(&it);
    screen = it.rem ? it.data : nullptr;
    symbols = xcb_key_symbols_alloc(connection);
}

Connection::~Connection() {
    if (symbols)
        xcb_key_symbols_free(symbols);
    if (connection)
        xcb_disconnect(connection);
}

xcb_visualtype_t* Connection::rootVisual() const {
    // Needs a non-null screen. It returns null when no allowed depth lists the root visual.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data;
    return nullptr;
}

InputModifiers modifiersOf(uint16_t state) {
    // Alt is taken from Mod1 and super from Mod4.
    return {.shift = (state & XCB_MOD_MASK_SHIFT) != 0,
            .control = (state & XCB_MOD_MASK_CONTROL) != 0,
            .alt = (state & XCB_MOD_MASK_1) != 0,
            .super = (state & XCB_MOD_MASK_4) != 0};
}

PointerEvent pointerEvent(int16_t x, int16_t y, uint16_t state, xcb_button_t button) {
    // Indexed by the X button number, so 0, and any number from 8 up, give none; for example
    // button 4 gives wheelUp.
    static constexpr PointerButton buttons[] = {
        PointerButton::none,    PointerButton::left,      PointerButton::middle,    PointerButton::right,
        PointerButton::wheelUp, PointerButton::wheelDown, PointerButton::wheelLeft, PointerButton::wheelRight};
    return {.x = static_cast<double>(x),
            .y = static_cast<double>(y),
            .button = button < 8 ? buttons[button] : PointerButton::none,
            .leftHeld = (state & XCB_BUTTON_MASK_1) != 0,
            .middleHeld = (state & XCB_BUTTON_MASK_2) != 0,
            .rightHeld = (state & XCB_BUTTON_MASK_3) != 0,
            .modifiers = modifiersOf(state)};
}

KeyEvent keyEvent(const Connection& c, const xcb_key_press_event_t& event, bool down) {
    const bool shifted = (event.state & XCB_MOD_MASK_SHIFT) != 0;
    // Shift selects column 1 of the key's symbols. A key with no symbol there falls back to column
    // 0, so a shifted key without a shifted symbol still reports its plain symbol.
    xcb_keysym_t symbol = xcb_key_symbols_get_keysym(c.symbols, event.detail, shifted ? 1 : 0);
    if (symbol == 0)
        symbol = xcb_key_symbols_get_keysym(c.symbols, event.detail, 0);
    return {
        .down = down, .key = namedKey(symbol), .character = characterOf(symbol), .modifiers = modifiersOf(event.state)};
}

} // namespace qvl::platform::x11
