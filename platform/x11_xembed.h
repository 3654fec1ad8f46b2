#pragma once

// The XEmbed protocol's names and messages, shared by the plug-in's window (the client)
// and the test host's window (the embedder).

#include <xcb/xcb.h>

#include <cstdint>

namespace qvl::platform::x11::xembed {

inline constexpr std::uint32_t kVersion = 0;
// _XEMBED_INFO flags: the embedder shows the client.
inline constexpr std::uint32_t kMapped = 1u << 0;

// Opcodes of the _XEMBED client message.
enum Message : std::uint32_t {
    kEmbeddedNotify = 0,
    kWindowActivate = 1,
    kWindowDeactivate = 2,
    kRequestFocus = 3,
    kFocusIn = 4,
    kFocusOut = 5,
};

// The detail of kFocusIn: where the focus lands inside the client.
enum Focus : std::uint32_t { kFocusCurrent = 0, kFocusFirst = 1, kFocusLast = 2 };

struct Atoms {
    xcb_atom_t xembed{XCB_ATOM_NONE};
    xcb_atom_t info{XCB_ATOM_NONE};
};

// XCB_ATOM_NONE for either when the server does not answer.
Atoms internAtoms(xcb_connection_t* c);

// Sends one _XEMBED message to window, for whoever created it.
void send(xcb_connection_t* c, const Atoms& atoms, xcb_window_t window, Message message, xcb_timestamp_t time,
          std::uint32_t detail = 0, std::uint32_t data1 = 0, std::uint32_t data2 = 0);

} // namespace qvl::platform::x11::xembed
