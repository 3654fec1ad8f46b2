#include "platform/x11_host_window.h"

#include <cairo.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11_connection.h"

namespace qvl::platform {

bool Screenshot::writePNG(const std::string& path) const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        std::memcpy(data + static_cast<ptrdiff_t>(y) * stride, &pixels[static_cast<size_t>(y) * width],
                    static_cast<size_t>(width) * 4);
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::unique_ptr<X11HostWindow> X11HostWindow::create(const std::string& displayName, int width, int height,
                                                     const std::string& title) {
    auto connection = std::make_unique<x11::Connection>(displayName.c_str());
    if (!connection->ok() || width <= 0 || height <= 0)
        return nullptr;
    xcb_connection_t* c = connection->connection;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {connection->screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, connection->screen->root, 0, 0, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, connection->screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_map_window(c, window);
    auto host = std::unique_ptr<X11HostWindow>(new X11HostWindow(std::move(connection), window));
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

void X11HostWindow::drainEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->connection))
        std::free(event);
}

void X11HostWindow::resize(int width, int height) {
    const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_configure_window(connection_->connection, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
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
    result.assign(kids, kids + xcb_query_tree_children_length(tree));
    std::free(tree);
    return result;
}

Screenshot X11HostWindow::screenshot() const {
    Screenshot shot;
    const auto [w, h] = size();
    xcb_connection_t* c = connection_->connection;
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<uint16_t>(w),
                                          static_cast<uint16_t>(h), ~0u),
                            nullptr);
    if (!image)
        return shot;
    // 24-bit depth in 32-bit units, blue in the low byte (the server's little-endian order).
    const int length = xcb_get_image_data_length(image);
    if (image->depth == 24 && length >= w * h * 4) {
        shot.width = w;
        shot.height = h;
        shot.pixels.resize(static_cast<size_t>(w) * h);
        const uint8_t* data = xcb_get_image_data(image);
        for (size_t i = 0; i < shot.pixels.size(); ++i) {
            uint32_t pixel;
            std::memcpy(&pixel, data + i * 4, 4);
            shot.pixels[i] = 0xff000000u | (pixel & 0x00ffffffu);
        }
    }
    std::free(image);
    return shot;
}

void X11HostWindow::movePointer(int x, int y) {
    xcb_connection_t* c = connection_->connection;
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
    xcb_test_fake_input(connection_->connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void X11HostWindow::click(int x, int y, int button) {
    movePointer(x, y);
    pressButton(button, true);
    pressButton(button, false);
}

void X11HostWindow::key(std::uint32_t keysym, bool down) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(connection_->symbols, keysym);
    if (!codes)
        return;
    if (codes[0] != XCB_NO_SYMBOL)
        xcb_test_fake_input(connection_->connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    std::free(codes);
    sync();
}

void X11HostWindow::sync() const {
    std::free(
        xcb_get_input_focus_reply(connection_->connection, xcb_get_input_focus(connection_->connection), nullptr));
}

} // namespace qvl::platform
