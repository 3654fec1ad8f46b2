#pragma once

// Shared between the platform's X11 sources: the connection with its key symbol
// table, and the decoding of input events.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "platform/x11_input.h"

namespace qvl::platform::x11 {

// Owns a connection and its key symbols.
struct Connection {
    xcb_connection_t* connection{nullptr};
    xcb_screen_t* screen{nullptr};
    xcb_key_symbols_t* symbols{nullptr};

    // Connects to displayName (DISPLAY when null); check ok() afterwards.
    explicit Connection(const char* displayName);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return connection && !xcb_connection_has_error(connection) && screen; }
    xcb_visualtype_t* rootVisual() const;
};

InputModifiers modifiersOf(uint16_t state);
PointerEvent pointerEvent(int16_t x, int16_t y, uint16_t state, xcb_button_t button);
KeyEvent keyEvent(const Connection& c, const xcb_key_press_event_t& event, bool down);

} // namespace qvl::platform::x11
