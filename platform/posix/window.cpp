#include "platform/window.h"

#include <unistd.h>

#include <algorithm>

#include "platform/posix/x11.h"

// Windows through X11 and the desktop's window manager (EWMH): a window names its process in
// _NET_WM_PID, the manager lists its client windows in _NET_CLIENT_LIST and activates a
// window on a _NET_ACTIVE_WINDOW request. Without a display, nothing is found.
namespace malvora::platform {

namespace {

constexpr long kIconicState = 3;  // WM_STATE of a minimised window (ICCCM)

// The client windows to look through, in the manager's order (mapping order); without an
// EWMH manager, the root's children and their children (a frame's client).
std::vector<Window> tree_windows(const x11::Connection& c);

std::vector<Window> client_windows(const x11::Connection& c) {
    if (auto list = c.cardinals(c.root(), c.atom("_NET_CLIENT_LIST"), XA_WINDOW))
        return std::vector<Window>(list->begin(), list->end());
    return tree_windows(c);
}

// Every child of the root and their children: also windows that no manager handles (a splash
// that places itself).
std::vector<Window> tree_windows(const x11::Connection& c) {
    std::vector<Window> out;
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!c.x().XQueryTree(c.display(), c.root(), &root_return, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
        out.push_back(children[i]);
        Window* inner = nullptr;
        unsigned int inner_count = 0;
        if (c.x().XQueryTree(c.display(), children[i], &root_return, &parent, &inner, &inner_count)) {
            for (unsigned int j = 0; j < inner_count; ++j) out.push_back(inner[j]);
            if (inner != nullptr) c.x().XFree(inner);
        }
    }
    if (children != nullptr) c.x().XFree(children);
    return out;
}

std::optional<std::uint32_t> window_pid(const x11::Connection& c, Window w) {
    auto pid = c.cardinals(w, c.atom("_NET_WM_PID"), XA_CARDINAL);
    if (!pid || pid->empty()) return std::nullopt;
    return static_cast<std::uint32_t>((*pid)[0]);
}

bool is_minimised(const x11::Connection& c, Window w) {
    const Atom wm_state = c.atom("WM_STATE");
    if (auto state = c.cardinals(w, wm_state, wm_state); state && !state->empty() && (*state)[0] == kIconicState)
        return true;
    if (auto states = c.cardinals(w, c.atom("_NET_WM_STATE"), XA_ATOM)) {
        const Atom hidden = c.atom("_NET_WM_STATE_HIDDEN");
        for (auto s : *states)
            if (s == hidden) return true;
    }
    return false;
}

bool is_mapped(const x11::Connection& c, Window w) {
    XWindowAttributes attributes{};
    return c.x().XGetWindowAttributes(c.display(), w, &attributes) && attributes.map_state == IsViewable;
}

bool is_owned(const x11::Connection& c, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool read = c.x().XGetWindowProperty(c.display(), w, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type,
                                               &format, &count, &remaining, &data) == Success;
    if (data != nullptr) c.x().XFree(data);
    return read && type == XA_WINDOW && count > 0;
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
    for (Window w : client_windows(c)) {
        const auto owner = window_pid(c, w);
        // The engine may show its window from a process it started (a wrapper script's
        // program, a stand-in's browser): those count as the engine's.
        if (!owner || !x11::is_same_or_descendant(*owner, pid)) continue;
        if (!is_mapped(c, w) && !is_minimised(c, w)) continue;
        if (is_owned(c, w)) continue;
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
    if (is_minimised(c, w)) c.x().XMapWindow(c.display(), w);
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

std::vector<WindowFacts> process_windows(std::uint32_t pid) {
    std::vector<WindowFacts> out;
    x11::Connection c;
    if (!c) return out;
    Window focus = 0;
    int revert = 0;
    c.x().XGetInputFocus(c.display(), &focus, &revert);
    auto active = c.cardinals(c.root(), c.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    std::vector<Window> windows = client_windows(c);
    for (Window w : tree_windows(c))
        if (std::find(windows.begin(), windows.end(), w) == windows.end()) windows.push_back(w);
    for (Window w : windows) {
        const auto owner = window_pid(c, w);
        if (!owner || *owner != pid) continue;
        WindowFacts facts;
        facts.ref = WindowRef{static_cast<std::uint64_t>(w)};
        XClassHint hint{};
        if (c.x().XGetClassHint(c.display(), w, &hint)) {
            if (hint.res_class != nullptr) facts.class_name = hint.res_class;
            if (hint.res_name != nullptr) c.x().XFree(hint.res_name);
            if (hint.res_class != nullptr) c.x().XFree(hint.res_class);
        }
        char* name = nullptr;
        if (c.x().XFetchName(c.display(), w, &name) && name != nullptr) {
            facts.title = name;
            c.x().XFree(name);
        }
        XWindowAttributes attributes{};
        if (c.x().XGetWindowAttributes(c.display(), w, &attributes)) {
            Window child = 0;
            int x = 0, y = 0;
            c.x().XTranslateCoordinates(c.display(), w, c.root(), 0, 0, &x, &y, &child);
            facts.left = x;
            facts.top = y;
            facts.width = attributes.width;
            facts.height = attributes.height;
            facts.visible = attributes.map_state == IsViewable;
        }
        facts.minimised = is_minimised(c, w);
        facts.owned = is_owned(c, w);
        facts.foreground = (active && !active->empty()) ? (*active)[0] == w : focus == w;
        out.push_back(std::move(facts));
    }
    return out;
}

std::optional<ScreenSize> primary_screen_size() {
    x11::Connection c;
    if (!c) return std::nullopt;
    const int screen = c.x().XDefaultScreen(c.display());
    return ScreenSize{c.x().XDisplayWidth(c.display(), screen), c.x().XDisplayHeight(c.display(), screen)};
}

Result<PlainWindow> PlainWindow::open(const std::string& title, bool minimised) {
    auto* c = new x11::Connection();
    if (!*c) {
        delete c;
        return Error::invalid_data("no X display");
    }
    const auto& x = c->x();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0xFFFFFF;
    const Window w = x.XCreateWindow(c->display(), c->root(), 40, 40, 640, 480, 0, CopyFromParent, InputOutput,
                                     nullptr, CWBackPixel, &attributes);
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    x.XChangeProperty(c->display(), w, c->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
    x.XChangeProperty(c->display(), w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    if (minimised) {
        // Mapped in the iconic state (ICCCM WM_HINTS initial_state).
        // The property's nine 32-bit fields, each passed as a long: flags, input,
        // initial_state, then icon and group fields left empty.
        const long hints[9] = {StateHint, 0, IconicState, 0, 0, 0, 0, 0, 0};
        x.XChangeProperty(c->display(), w, XA_WM_HINTS, XA_WM_HINTS, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(hints), 9);
    }
    x.XMapWindow(c->display(), w);
    c->sync();
    PlainWindow result;
    result.window_ = static_cast<std::uint64_t>(w);
    result.connection_ = c;
    return result;
}

void PlainWindow::release() {
    auto* c = static_cast<x11::Connection*>(connection_);
    if (c != nullptr) {
        if (window_ != 0) c->x().XDestroyWindow(c->display(), static_cast<Window>(window_));
        delete c;  // closing the connection flushes
    }
    window_ = 0;
    connection_ = nullptr;
}

void PlainWindow::pump_messages() {
    auto* c = static_cast<x11::Connection*>(connection_);
    if (c == nullptr) return;
    XEvent event;
    for (int i = 0; i < 1000 && c->x().XPending(c->display()) > 0; ++i) c->x().XNextEvent(c->display(), &event);
}

}  // namespace malvora::platform
