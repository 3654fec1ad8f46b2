/*
 * Asks for detectable auto-repeat in three steps, each of which must succeed before the next: the
 * extension is present, an XKB version is agreed on, and the per-client flag is set. Any failure
 * returns 0.
 */
#include "platform/x11_xkb.h"

#include <stdlib.h>
#include <xcb/xkb.h>

int qvl_x11_ask_detectable_auto_repeat(xcb_connection_t* connection) {
    // libxcb ends the whole connection on a request to an extension the server lacks.
    const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!xkb || !xkb->present)
        return 0;
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), NULL);
    const int supported = use && use->supported;
    free(use);
    if (!supported)
        return 0;
    // Passed as both the change mask and the value, so only this flag is touched and it is turned
    // on.
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t* flags = xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), NULL);
    // The reply reports the flags now in effect, so a refusal leaves the bit clear.
    const int granted = flags && (flags->value & flag) != 0;
    free(flags);
    return granted;
}
