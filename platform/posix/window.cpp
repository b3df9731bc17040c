#include "platform/window.h"

#include "platform/posix/x11_windows.h"

// Windows through X11 and the desktop's window manager (EWMH): a window names its process in
// _NET_WM_PID, the manager lists its client windows in _NET_CLIENT_LIST and activates a
// window on a _NET_ACTIVE_WINDOW request. Without a display, nothing is found.
namespace malvora::platform {

namespace {

bool is_mapped(const x11::Connection& c, Window w) {
    XWindowAttributes attributes{};
    return c.x().XGetWindowAttributes(c.display(), w, &attributes) && attributes.map_state == IsViewable;
}

bool manager_supports(const x11::Connection& c, const char* name) {
    auto supported = c.cardinals(c.root(), c.atom("_NET_SUPPORTED"), XA_ATOM);
    if (!supported) return false;
    const Atom wanted = c.atom(name);
    for (auto a : *supported)
        if (a == wanted) return true;
    return false;
}

void send_to_root(const x11::Connection& c, Window w, Atom message, long d0, long d1 = 0, long d2 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    event.xclient.data.l[2] = d2;
    c.x().XSendEvent(c.display(), c.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

std::optional<WindowRef> find_process_window(std::uint32_t pid) {
    x11::Connection c;
    if (!c) return std::nullopt;
    for (Window w : x11::client_windows(c)) {
        const auto owner = x11::window_pid(c, w);
        // The engine may show its window from a process it started (a wrapper script's
        // program, a stand-in's browser): those count as the engine's.
        if (!owner || !x11::is_same_or_descendant(*owner, pid)) continue;
        if (!is_mapped(c, w) && !x11::is_minimised(c, w)) continue;
        if (x11::is_owned(c, w)) continue;
        return WindowRef{static_cast<std::uint64_t>(w)};
    }
    return std::nullopt;
}

bool allow_foreground_window(std::uint32_t) { return true; }

void bring_window_forward(WindowRef window) {
    x11::Connection c;
    if (!c) return;
    const Window w = static_cast<Window>(window.id);
    // Mapping an iconic window asks the manager to restore it (ICCCM).
    if (x11::is_minimised(c, w)) c.x().XMapWindow(c.display(), w);
    if (manager_supports(c, "_NET_ACTIVE_WINDOW")) {
        // Source 2: a request on the user's behalf, which managers honour even from another
        // program; no timestamp of a user action is at hand.
        send_to_root(c, w, c.atom("_NET_ACTIVE_WINDOW"), 2, CurrentTime, 0);
    } else {
        c.x().XRaiseWindow(c.display(), w);
        c.x().XSetInputFocus(c.display(), w, RevertToParent, CurrentTime);
    }
    c.sync();
}

}  // namespace malvora::platform
