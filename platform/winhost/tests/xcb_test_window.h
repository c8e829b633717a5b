// What the tests of window hosting share with their hosts: a window made with plain XCB on a
// connection of its own (as a program not written with Qt makes it), window ids as xprop and
// xwininfo print them, and the numbers xwininfo reports.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace winhosttest {

class XcbWindow {
public:
    XcbWindow(int x, int y, int width, int height, bool map, uint32_t background = 0xFFFFFF,
              const char* title = nullptr)
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_id = xcb_generate_id(m_connection);
        const uint32_t values[] = {background};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_id, screen->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        if (title)
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                                8, static_cast<uint32_t>(std::strlen(title)), title);
        if (map)
            xcb_map_window(m_connection, m_id);
        xcb_flush(m_connection);
    }
    ~XcbWindow()
    {
        if (m_id)
            xcb_destroy_window(m_connection, m_id);
        xcb_disconnect(m_connection);
    }
    XcbWindow(const XcbWindow&) = delete;
    XcbWindow& operator=(const XcbWindow&) = delete;

    bool ok() const { return m_id != 0; }
    uint32_t id() const { return m_id; }
    uint32_t root() const { return m_root; }
    xcb_connection_t* connection() const { return m_connection; }

    xcb_atom_t Atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    // What a window manager sends another window when the user presses its close button.
    void SendDeleteWindow(uint32_t window) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_id = 0;
};

// "0x…", as xprop and xwininfo print window ids.
inline std::string Hex(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// The number xwininfo prints after "label:", or -1.
inline int XwininfoField(const std::string& output, const std::string& label)
{
    const size_t at = output.find(label + ":");
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + label.size() + 1);
}

} // namespace winhosttest
