/*
 * Runs an XEmbed client window on a connection of its own. create checks its arguments, connects
 * to DISPLAY, interns the XEmbed atoms, creates the child window with the input it needs, writes
 * _XEMBED_INFO, maps the window and wraps it in a cairo XCB surface. dispatchEvents drains the
 * connection one event at a time and holds the next event already queued, so Events::handle can
 * fold an auto-repeat's release and press into one repeated press. Events keeps the key, focus and
 * embedder state in the window's fields and turns XEmbed messages into onKeyboardFocus calls.
 */
#include "platform/x11_embed_window.h"

#include <cairo-xcb.h>

#include <cstdlib>
#include <utility>

#include "platform/x11_connection.h"
#include "platform/x11_xembed.h"
#include "platform/x11_xkb.h"

namespace qvl::platform {

namespace xembed = x11::xembed;

struct X11EmbedWindow::Events {
    // Answers one event; next is the event queued after it, which the handler may take
    // (then it is freed and set to null).
    static void handle(X11EmbedWindow& w, xcb_generic_event_t* event, xcb_generic_event_t*& next) {
        // Clearing the top bit lets events sent with SendEvent be handled like the server's own,
        // such as the keys an embedder hands on.
        switch (event->response_type & 0x7f) {
            case XCB_EXPOSE: {
                auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
                w.listener_.onExpose(e->x, e->y, e->width, e->height);
                break;
            }
            case XCB_BUTTON_PRESS: {
                auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
                // Keys go to the window the user works in; the wheel only scrolls.
                if (e->detail >= 1 && e->detail <= 3)
                    takeFocus(w, e->time);
                w.listener_.onPointerDown(x11::pointerEvent(e->event_x, e->event_y, e->state, e->detail));
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
                w.listener_.onPointerUp(x11::pointerEvent(e->event_x, e->event_y, e->state, e->detail));
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                w.listener_.onPointerMoved(x11::pointerEvent(e->event_x, e->event_y, e->state, 0));
                break;
            }
            case XCB_LEAVE_NOTIFY: w.listener_.onPointerLeft(); break;
            case XCB_KEY_PRESS: {
                auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
                // With detectable auto-repeat a held key sends presses only; otherwise a
                // release and a press with one timestamp (the release may have gone already).
                const bool repeat = w.keysDown_.test(e->detail) ||
                                    (e->detail == w.lastRelease_.keycode && e->time == w.lastRelease_.time);
                // Example: with detectable auto-repeat a held key gives press, press, press; the
                // first finds its bit clear and is reported as a first press, and the later ones
                // find it set and carry repeat.
                keyPress(w, *e, repeat);
                break;
            }
            case XCB_KEY_RELEASE: {
                auto* e = reinterpret_cast<xcb_key_release_event_t*>(event);
                // Cleared before the look-ahead, so a release that is not followed by its pair
                // leaves the key up for its next press.
                w.keysDown_.reset(e->detail);
                // The pair's press may still wait on the socket (an embedder that hands keys on).
                if (!next)
                    next = xcb_poll_for_event(w.connection_->connection);
                if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
                    auto* press = reinterpret_cast<xcb_key_press_event_t*>(next);
                    if (press->detail == e->detail && press->time == e->time) {
                        // Auto-repeat: the key never went up.
                        keyPress(w, *press, true);
                        // Freed and nulled so that dispatchEvents does not hand the same press
                        // over a second time; the release itself is never reported.
                        std::free(std::exchange(next, nullptr));
                        break;
                    }
                }
                // Kept for a press with the same keycode and time that arrives in a later
                // dispatch, which KEY_PRESS then counts as a repeat.
                w.lastRelease_ = {e->detail, e->time};
                w.listener_.onKey(x11::keyEvent(*w.connection_, *e, false));
                break;
            }
            case XCB_FOCUS_OUT:
                // The releases of keys held now go elsewhere.
                w.keysDown_.reset();
                break;
            case XCB_FOCUS_IN:
                // Keys held as the focus arrives repeat from here on.
                keysHeldNow(w);
                break;
            case XCB_CLIENT_MESSAGE: {
                auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
                // Only 32-bit XEmbed messages are read; the opcode and its arguments sit in
                // data32.
                if (e->type == w.xembedAtom_ && e->format == 32)
                    xembedMessage(w, e->data.data32);
                break;
            }
            default: break;
        }
    }

    // Rebuilds keysDown_ from the server's keymap, a 256-bit field with keycode k at bit k % 8 of
    // byte k / 8, so keycode 38 is bit 6 of byte 4. When the query fails, every key is left up.
    static void keysHeldNow(X11EmbedWindow& w) {
        xcb_connection_t* c = w.connection_->connection;
        w.keysDown_.reset();
        xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        if (!keymap)
            return;
        for (size_t key = 0; key < w.keysDown_.size(); ++key)
            w.keysDown_[key] = (keymap->keys[key / 8] >> (key % 8)) & 1;
        std::free(keymap);
    }

    // Marks the key down before reporting, so its next press without a release in between counts
    // as a repeat.
    static void keyPress(X11EmbedWindow& w, const xcb_key_press_event_t& e, bool repeat) {
        w.keysDown_.set(e.detail);
        KeyEvent key = x11::keyEvent(*w.connection_, e, true);
        key.repeat = repeat;
        w.listener_.onKey(key);
    }

    // data: time, opcode, detail, data1, data2.
    static void xembedMessage(X11EmbedWindow& w, const uint32_t* data) {
        switch (data[1]) {
            // data1 of EMBEDDED_NOTIFY is the embedder's window; from then on takeFocus asks it
            // for focus instead of setting the X focus.
            case xembed::kEmbeddedNotify: w.embedder_ = data[3]; break;
            case xembed::kWindowActivate:
                // Reports regained only on the change from inactive to active, and only while the
                // embedder has given this window the keyboard; a repeated activate is silent.
                if (!std::exchange(w.active_, true) && w.focused_)
                    w.listener_.onKeyboardFocus(KeyboardFocus::regained);
                break;
            case xembed::kWindowDeactivate:
                // In the same way, the keyboard is lost only when an active, focused window
                // becomes inactive.
                if (std::exchange(w.active_, false) && w.focused_)
                    loseKeyboard(w);
                break;
            case xembed::kFocusIn:
                w.focused_ = true;
                // The detail tells how focus came: first or last when tabbing in from outside, and
                // anything else counts as regained.
                w.listener_.onKeyboardFocus(data[2] == xembed::kFocusFirst  ? KeyboardFocus::first
                                            : data[2] == xembed::kFocusLast ? KeyboardFocus::last
                                                                            : KeyboardFocus::regained);
                break;
            case xembed::kFocusOut:
                // A focus out while not focused reports nothing, so the listener does not get lost
                // from two focus outs in a row.
                if (std::exchange(w.focused_, false))
                    loseKeyboard(w);
                break;
            default: break; // modality and accelerators: nothing of ours
        }
    }

    // Held keys are forgotten, since their releases will not come here.
    static void loseKeyboard(X11EmbedWindow& w) {
        w.keysDown_.reset();
        w.listener_.onKeyboardFocus(KeyboardFocus::lost);
    }

    static void takeFocus(X11EmbedWindow& w, xcb_timestamp_t time) {
        xcb_connection_t* c = w.connection_->connection;
        if (w.embedder_ != 0) {
            // An embedder keeps the X focus and hands the keys on: it is asked.
            if (!w.focused_)
                xembed::send(c, {.xembed = w.xembedAtom_}, w.embedder_, xembed::kRequestFocus, time);
            return;
        }
        // The click's time lets the server order the focus change with the click; focus reverts to
        // the parent when this window goes away.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w.window_, time);
    }
};

std::unique_ptr<X11EmbedWindow> X11EmbedWindow::create(std::uint32_t parentWindow, int width, int height,
                                                       Listener& listener) {
    // A zero parent or a non-positive size is refused before any connection is made.
    if (parentWindow == 0 || width <= 0 || height <= 0)
        return nullptr;
    auto connection = std::make_unique<x11::Connection>(nullptr);
    if (!connection->ok())
        return nullptr;
    xcb_connection_t* c = connection->connection;
    xcb_visualtype_t* visual = connection->rootVisual();
    // The cairo surface draws with the root visual, so no surface can be made without it.
    if (!visual)
        return nullptr;
    const xembed::Atoms atoms = xembed::internAtoms(c);
    // Both atoms are needed: _XEMBED_INFO to announce the client, and _XEMBED to recognise the
    // embedder's messages.
    if (atoms.xembed == XCB_ATOM_NONE || atoms.info == XCB_ATOM_NONE)
        return nullptr;
    // Without it (no XKB) repeats come as release and press pairs, recognised as well.
    qvl_x11_ask_detectable_auto_repeat(c);
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    const uint32_t values[] = {connection->screen->black_pixel,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE};
    // The checked request and xcb_request_check wait for the server's answer, so a parent that
    // does not exist fails here and not later.
    xcb_void_cookie_t made = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, window, parentWindow, 0, 0, static_cast<uint16_t>(width),
        static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, connection->screen->root_visual, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
        std::free(error);
        return nullptr;
    }
    // An embedder reads this as soon as the host has the window; it must be there first.
    const uint32_t info[] = {xembed::kVersion, xembed::kMapped};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms.info, atoms.info, 32, 2, info);
    xcb_map_window(c, window);
    cairo_surface_t* surface = cairo_xcb_surface_create(c, window, visual, width, height);
    // Sends the window creation, the property and the map to the server before the window is
    // handed out.
    xcb_flush(c);
    return std::unique_ptr<X11EmbedWindow>(
        new X11EmbedWindow(std::move(connection), window, surface, atoms.xembed, listener));
}

X11EmbedWindow::X11EmbedWindow(std::unique_ptr<x11::Connection> connection, std::uint32_t window,
                               cairo_surface_t* surface, std::uint32_t xembedAtom, Listener& listener)
    : connection_(std::move(connection)),
      window_(window),
      surface_(surface),
      xembedAtom_(xembedAtom),
      listener_(listener) {}

X11EmbedWindow::~X11EmbedWindow() {
    // Cairo keeps a device per connection: finish it before the connection goes.
    cairo_device_t* device = cairo_surface_get_device(surface_);
    cairo_surface_finish(surface_);
    if (device)
        cairo_device_finish(device);
    cairo_surface_destroy(surface_);
    xcb_connection_t* c = connection_->connection;
    // The connection itself closes afterwards, when connection_ is destroyed with the other
    // members.
    xcb_destroy_window(c, window_);
    xcb_flush(c);
}

int X11EmbedWindow::fileDescriptor() const { return xcb_get_file_descriptor(connection_->connection); }

bool X11EmbedWindow::dispatchEvents() {
    xcb_connection_t* c = connection_->connection;
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    while (event) {
        // Only what has already arrived: an auto-repeat's press comes with its release.
        xcb_generic_event_t* next = xcb_poll_for_queued_event(c);
        Events::handle(*this, event, next);
        std::free(event);
        // A next left by the handler becomes the current event; otherwise the socket is read
        // again, and the loop ends when nothing waits.
        event = next ? next : xcb_poll_for_event(c);
    }
    // The polls alone cannot tell an empty queue from a broken connection, so the error state
    // decides the result.
    return !xcb_connection_has_error(c);
}

void X11EmbedWindow::resize(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(connection_->connection, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // The surface is given the new size as well, since a cairo XCB surface does not follow its
    // window.
    cairo_xcb_surface_set_size(surface_, width, height);
    xcb_flush(connection_->connection);
}

void X11EmbedWindow::flush() {
    // Cairo's pending drawing goes to XCB first and then XCB's buffer goes to the server; in the
    // other order the last drawing would wait.
    cairo_surface_flush(surface_);
    xcb_flush(connection_->connection);
}

} // namespace qvl::platform
