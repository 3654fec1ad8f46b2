#pragma once

// The one XKB request the platform's windows make. In C, because the XKB header of
// xcb cannot be read as C++ (it names a member "explicit").

#include <xcb/xcb.h>

#ifdef __cplusplus
extern "C" {
#endif

// Asks the server to send a held key's repeats as presses alone. Nonzero when the
// server has XKB and granted it.
int qvl_x11_ask_detectable_auto_repeat(xcb_connection_t* connection);

#ifdef __cplusplus
}
#endif
