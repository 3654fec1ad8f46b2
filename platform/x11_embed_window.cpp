#include "platform/x11_embed_window.h"

#include <cairo-xcb.h>

#include <cstdlib>

#include "platform/x11_connection.h"

namespace qvl::platform {

std::unique_ptr<X11EmbedWindow> X11EmbedWindow::create(std::uint32_t parentWindow, int width, int height,
                                                       Listener& listener) {
    if (parentWindow == 0 || width <= 0 || height <= 0)
        return nullptr;
    auto connection = std::make_unique<x11::Connection>(nullptr);
    if (!connection->ok())
        return nullptr;
    xcb_connection_t* c = connection->connection;
    xcb_visualtype_t* visual = connection->rootVisual();
    if (!visual)
        return nullptr;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    const uint32_t values[] = {connection->screen->black_pixel,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_void_cookie_t made = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, window, parentWindow, 0, 0, static_cast<uint16_t>(width),
        static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, connection->screen->root_visual, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
        std::free(error);
        return nullptr;
    }
    xcb_map_window(c, window);
    cairo_surface_t* surface = cairo_xcb_surface_create(c, window, visual, width, height);
    xcb_flush(c);
    return std::unique_ptr<X11EmbedWindow>(new X11EmbedWindow(std::move(connection), window, surface, listener));
}

X11EmbedWindow::X11EmbedWindow(std::unique_ptr<x11::Connection> connection, std::uint32_t window,
                               cairo_surface_t* surface, Listener& listener)
    : connection_(std::move(connection)), window_(window), surface_(surface), listener_(listener) {}

X11EmbedWindow::~X11EmbedWindow() {
    // Cairo keeps a device per connection: finish it before the connection goes.
    cairo_device_t* device = cairo_surface_get_device(surface_);
    cairo_surface_finish(surface_);
    if (device)
        cairo_device_finish(device);
    cairo_surface_destroy(surface_);
    xcb_connection_t* c = connection_->connection;
    xcb_destroy_window(c, window_);
    xcb_flush(c);
}

int X11EmbedWindow::fileDescriptor() const { return xcb_get_file_descriptor(connection_->connection); }

bool X11EmbedWindow::dispatchEvents() {
    xcb_connection_t* c = connection_->connection;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        switch (event->response_type & 0x7f) {
            case XCB_EXPOSE: {
                auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
                listener_.onExpose(e->x, e->y, e->width, e->height);
                break;
            }
            case XCB_BUTTON_PRESS: {
                auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
                // Keys go to the window the user works in.
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
                listener_.onPointerDown(x11::pointerEvent(e->event_x, e->event_y, e->state, e->detail));
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
                listener_.onPointerUp(x11::pointerEvent(e->event_x, e->event_y, e->state, e->detail));
                break;
            }
            case XCB_MOTION_NOTIFY: {
                auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
                listener_.onPointerMoved(x11::pointerEvent(e->event_x, e->event_y, e->state, 0));
                break;
            }
            case XCB_LEAVE_NOTIFY: listener_.onPointerLeft(); break;
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
                listener_.onKey(x11::keyEvent(*connection_, *e, (event->response_type & 0x7f) == XCB_KEY_PRESS));
                break;
            }
            default: break;
        }
        std::free(event);
    }
    return !xcb_connection_has_error(c);
}

void X11EmbedWindow::resize(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(connection_->connection, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    cairo_xcb_surface_set_size(surface_, width, height);
    xcb_flush(connection_->connection);
}

void X11EmbedWindow::flush() {
    cairo_surface_flush(surface_);
    xcb_flush(connection_->connection);
}

} // namespace qvl::platform
