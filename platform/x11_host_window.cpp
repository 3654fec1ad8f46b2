/*
 * Acts as an X11 host window and XEmbed embedder for tests. create makes a titled window under the
 * root or a given parent, and embed announces itself to a client window and gives the X focus to a
 * hidden 1x1 child. While the client holds XEmbed focus, handleEvents sends the key events that
 * reach that child on to the client, and answers the client's focus requests with FOCUS_IN. Input
 * is faked with XTEST, and each action ends in sync, a round trip followed by handleEvents, so the
 * server has applied it and the events it caused are handled.
 */
#include "platform/x11_host_window.h"

#include <cairo.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/x11_connection.h"
#include "platform/x11_xembed.h"

namespace qvl::platform {

bool Screenshot::writePNG(const std::string& path) const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Cairo needs a flush before its data is written directly, and mark_dirty afterwards.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // RGB24 rows can be wider than width * 4 bytes, so each row is copied to its own stride
    // offset.
    for (int y = 0; y < height; ++y)
        std::memcpy(data + static_cast<ptrdiff_t>(y) * stride, &pixels[static_cast<size_t>(y) * width],
                    static_cast<size_t>(width) * 4);
    cairo_surface_mark_dirty(surface);
    // Returns false when cairo cannot write the file.
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::unique_ptr<X11HostWindow> X11HostWindow::create(const std::string& displayName, int width, int height,
                                                     const std::string& title, std::uint32_t parent) {
    auto connection = std::make_unique<x11::Connection>(displayName.c_str());
    // A failed connection or a non-positive size gives null.
    if (!connection->ok() || width <= 0 || height <= 0)
        return nullptr;
    xcb_connection_t* c = connection->connection;
    const xcb_window_t window = xcb_generate_id(c);
    // Only structure events are selected on the host window; keys are taken on the focus window
    // that embed creates.
    const uint32_t values[] = {connection->screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // A parent of 0 places the window under the screen's root.
    xcb_void_cookie_t made = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, window, parent != 0 ? parent : connection->screen->root, 0, 0,
        static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        connection->screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // The checked request waits for the server, so a window that could not be made gives null
    // here.
    if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
        std::free(error);
        return nullptr;
    }
    // The title is stored in WM_NAME as an 8-bit STRING.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_map_window(c, window);
    auto host = std::unique_ptr<X11HostWindow>(new X11HostWindow(std::move(connection), window));
    // The atoms are interned after the window exists; xembedInfo, handleEvents and sendXEmbed all
    // use them.
    const x11::xembed::Atoms atoms = x11::xembed::internAtoms(c);
    host->xembedAtom_ = atoms.xembed;
    host->infoAtom_ = atoms.info;
    // The round trip makes sure the window is created and mapped before create returns.
    host->sync();
    return host;
}

X11HostWindow::X11HostWindow(std::unique_ptr<x11::Connection> connection, std::uint32_t window)
    : connection_(std::move(connection)), window_(window) {}

X11HostWindow::~X11HostWindow() {
    xcb_destroy_window(connection_->connection, window_);
    xcb_flush(connection_->connection);
}

int X11HostWindow::fileDescriptor() const { return xcb_get_file_descriptor(connection_->connection); }

void X11HostWindow::handleEvents() {
    xcb_connection_t* c = connection_->connection;
    // Takes only events that xcb already holds or can read at once; it never waits.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
            // Focus requests count only once a client is embedded, and each one is answered with
            // FOCUS_IN of detail current.
            if (client_ != 0 && e->type == xembedAtom_ && e->format == 32 &&
                e->data.data32[1] == x11::xembed::kRequestFocus) {
                ++focusRequests_;
                focusClient(XEmbedFocus::current);
            }
        } else if ((type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && clientFocused_) {
            // The keys reach the focus window; the client gets them from the embedder.
            auto key = *reinterpret_cast<xcb_key_press_event_t*>(event);
            // The copy is aimed at the client window with no child, so the client sees the key as
            // its own.
            key.event = client_;
            key.child = XCB_NONE;
            // With no propagation and an empty event mask, SendEvent delivers the event to the
            // client that created client_.
            xcb_send_event(c, 0, client_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
        }
        std::free(event);
    }
    // Sends the forwarded keys and any FOCUS_IN queued above.
    xcb_flush(c);
}

void X11HostWindow::resize(int width, int height) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(connection_->connection, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // No size check here; the round trip lets the server apply the new size before size() or
    // screenshot() read it.
    sync();
}

std::pair<int, int> X11HostWindow::size() const {
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(connection_->connection, xcb_get_geometry(connection_->connection, window_), nullptr);
    if (!g)
        return {0, 0};
    const std::pair<int, int> result{g->width, g->height};
    std::free(g);
    return result;
}

std::vector<std::uint32_t> X11HostWindow::children() const {
    std::vector<std::uint32_t> result;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_->connection, xcb_query_tree(connection_->connection, window_), nullptr);
    if (!tree)
        return result;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    // The hidden focus window is left out, so callers see only the other children.
    std::copy_if(kids, kids + xcb_query_tree_children_length(tree), std::back_inserter(result),
                 [this](xcb_window_t kid) { return kid != focusWindow_; });
    std::free(tree);
    return result;
}

Screenshot X11HostWindow::screenshot() const {
    Screenshot shot;
    const auto [w, h] = size();
    xcb_connection_t* c = connection_->connection;
    // Reads the whole window as a Z-pixmap with every plane.
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<uint16_t>(w),
                                          static_cast<uint16_t>(h), ~0u),
                            nullptr);
    if (!image)
        return shot;
    // 24-bit depth in 32-bit units, blue in the low byte (the server's little-endian order).
    const int length = xcb_get_image_data_length(image);
    // Other depths or short data leave the shot empty, with zero size.
    if (image->depth == 24 && length >= w * h * 4) {
        shot.width = w;
        shot.height = h;
        shot.pixels.resize(static_cast<size_t>(w) * h);
        const uint8_t* data = xcb_get_image_data(image);
        for (size_t i = 0; i < shot.pixels.size(); ++i) {
            uint32_t pixel;
            std::memcpy(&pixel, data + i * 4, 4);
            // The top byte is unused at depth 24, so it is set to opaque alpha.
            shot.pixels[i] = 0xff000000u | (pixel & 0x00ffffffu);
        }
    }
    std::free(image);
    return shot;
}

void X11HostWindow::movePointer(int x, int y) {
    xcb_connection_t* c = connection_->connection;
    // XTEST motion with the root given takes root coordinates, so the window point is translated:
    // with the window at (100, 50) on the root, (10, 5) becomes (110, 55).
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(c,
                                        xcb_translate_coordinates(c, window_, connection_->screen->root,
                                                                  static_cast<int16_t>(x), static_cast<int16_t>(y)),
                                        nullptr);
    if (!at)
        return;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection_->screen->root, at->dst_x, at->dst_y, 0);
    std::free(at);
    sync();
}

void X11HostWindow::pressButton(int button, bool down) {
    // A button event acts at the pointer's current position, which movePointer sets beforehand.
    xcb_test_fake_input(connection_->connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11HostWindow::click(int x, int y, int button) {
    // Move, press and release, each applied by its own round trip.
    movePointer(x, y);
    pressButton(button, true);
    pressButton(button, false);
}

void X11HostWindow::key(std::uint32_t keysym, bool down) {
    // The first keycode listed for the keysym is used; NoSymbol there means no key maps to it, and
    // nothing is sent.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(connection_->symbols, keysym);
    if (!codes)
        return;
    if (codes[0] != XCB_NO_SYMBOL)
        xcb_test_fake_input(connection_->connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    std::free(codes);
    sync();
}

void X11HostWindow::sync() {
    // Any reply means the server has processed every request sent before it.
    std::free(
        xcb_get_input_focus_reply(connection_->connection, xcb_get_input_focus(connection_->connection), nullptr));
    // Reading the reply may have queued events that the descriptor no longer announces.
    handleEvents();
}

void X11HostWindow::killClientOf(std::uint32_t window) {
    // The server disconnects the client that created window, which ends that client's connection
    // and destroys its windows.
    xcb_kill_client(connection_->connection, window);
    sync();
}

std::optional<XEmbedInfo> X11HostWindow::xembedInfo(std::uint32_t window) const {
    xcb_connection_t* c = connection_->connection;
    // Reads at most two 32-bit values, the version and the flags.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, infoAtom_, XCB_GET_PROPERTY_TYPE_ANY, 0, 2), nullptr);
    std::optional<XEmbedInfo> info;
    // The value length is in bytes, so eight are needed for both values; a missing property or
    // another format gives nullopt.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 8) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        info = XEmbedInfo{values[0], values[1]};
    }
    std::free(reply);
    return info;
}

bool X11HostWindow::embed(std::uint32_t client) {
    const std::optional<XEmbedInfo> info = xembedInfo(client);
    if (!info)
        return false;
    xcb_connection_t* c = connection_->connection;
    // The focus window is made once and used again for later embeds.
    if (focusWindow_ == 0) {
        // Out of sight, so that keys reach it wherever the pointer is.
        focusWindow_ = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        // It selects only key events, which handleEvents forwards to the client.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, focusWindow_, window_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c, focusWindow_);
    }
    // The X focus goes to the hidden window, so keys come to this connection rather than to the
    // client.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, focusWindow_, XCB_CURRENT_TIME);
    client_ = client;
    // A new client starts without XEmbed focus until focusClient or its own request gives it
    // focus.
    clientFocused_ = false;
    // data1 of EMBEDDED_NOTIFY tells the client which window is its embedder.
    sendXEmbed(x11::xembed::kEmbeddedNotify, 0, window_);
    // The client is mapped only when the flags in its _XEMBED_INFO ask for it.
    if (info->flags & x11::xembed::kMapped)
        xcb_map_window(c, client);
    // An embedded window reports the keyboard regained only while it is both active and focused,
    // so activation is sent here and focus is sent later.
    sendXEmbed(x11::xembed::kWindowActivate);
    sync();
    return true;
}

void X11HostWindow::focusClient(XEmbedFocus where) {
    if (client_ == 0)
        return;
    // Set before the message is sent, so keys handled afterwards are already forwarded.
    clientFocused_ = true;
    sendXEmbed(x11::xembed::kFocusIn, where == XEmbedFocus::first  ? x11::xembed::kFocusFirst
                                      : where == XEmbedFocus::last ? x11::xembed::kFocusLast
                                                                   : x11::xembed::kFocusCurrent);
}

void X11HostWindow::unfocusClient() {
    if (client_ == 0)
        return;
    clientFocused_ = false;
    sendXEmbed(x11::xembed::kFocusOut);
}

std::uint32_t X11HostWindow::inputFocus() {
    xcb_connection_t* c = connection_->connection;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    // Returns 0 when the reply cannot be read.
    const std::uint32_t focus = reply ? reply->focus : 0;
    std::free(reply);
    // Events are handled here for the same reason as in sync.
    handleEvents();
    return focus;
}

void X11HostWindow::sendXEmbed(std::uint32_t message, std::uint32_t detail, std::uint32_t data1) {
    // Always addressed to the current client_, with the protocol version in data2.
    x11::xembed::send(connection_->connection, {.xembed = xembedAtom_, .info = infoAtom_}, client_,
                      static_cast<x11::xembed::Message>(message), XCB_CURRENT_TIME, detail, data1,
                      x11::xembed::kVersion);
}

} // namespace qvl::platform
