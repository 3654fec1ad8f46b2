/*
 * Looks up the two XEmbed atoms and sends _XEMBED client messages. send stamps each message with
 * the atoms from internAtoms, so those must be looked up first on a connection. The five 32-bit
 * data fields hold the time, the opcode, the detail and two data words, in that order.
 */
#include "platform/x11_xembed.h"

#include <cstdlib>
#include <cstring>

namespace qvl::platform::x11::xembed {

namespace {

// only_if_exists is 0, so the server creates the atom if no client has made it yet.
xcb_intern_atom_cookie_t ask(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
}

xcb_atom_t answer(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

Atoms internAtoms(xcb_connection_t* c) {
    // Both questions go out before either answer is awaited.
    const xcb_intern_atom_cookie_t xembed = ask(c, "_XEMBED");
    const xcb_intern_atom_cookie_t info = ask(c, "_XEMBED_INFO");
    return {.xembed = answer(c, xembed), .info = answer(c, info)};
}

void send(xcb_connection_t* c, const Atoms& atoms, xcb_window_t window, Message message, xcb_timestamp_t time,
          std::uint32_t detail, std::uint32_t data1, std::uint32_t data2) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atoms.xembed;
    event.data.data32[0] = time;
    event.data.data32[1] = message;
    event.data.data32[2] = detail;
    event.data.data32[3] = data1;
    event.data.data32[4] = data2;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Flushed here so the message leaves at once instead of waiting in xcb's output buffer.
    xcb_flush(c);
}

} // namespace qvl::platform::x11::xembed
