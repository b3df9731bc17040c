#include "platform/window_testing.h"

#include <unistd.h>

#include <algorithm>

#include "platform/posix/x11_windows.h"

// The instruments through X11: windows as the manager lists them (and those it does not
// handle), and a window of this process that names it in _NET_WM_PID as any client does.
namespace malvora::platform {

std::vector<std::string> titled_window_texts(const std::string&) { return {}; }

std::vector<WindowFacts> process_windows(std::uint32_t pid) {
    std::vector<WindowFacts> out;
    x11::Connection c;
    if (!c) return out;
    Window focus = 0;
    int revert = 0;
    c.x().XGetInputFocus(c.display(), &focus, &revert);
    auto active = c.cardinals(c.root(), c.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    std::vector<Window> windows = x11::client_windows(c);
    for (Window w : x11::tree_windows(c))
        if (std::find(windows.begin(), windows.end(), w) == windows.end()) windows.push_back(w);
    for (Window w : windows) {
        const auto owner = x11::window_pid(c, w);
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
        facts.minimised = x11::is_minimised(c, w);
        facts.owned = x11::is_owned(c, w);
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

// X11 draws no message boxes: the launcher writes their text to standard error.
std::optional<MessageBoxText> find_message_box(std::uint32_t pid) {
    (void)pid;
    return std::nullopt;
}

bool close_message_box(std::uint32_t pid) {
    (void)pid;
    return false;
}

}  // namespace malvora::platform
