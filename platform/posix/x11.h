#pragma once

// libX11, loaded at run time: the launcher must still start where libX11 is not installed
// (a server without a desktop), and then simply has no windows to show or find. Types come
// from the development headers; every call goes through the table below.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace malvora::platform::x11 {

#define MALVORA_X11_FUNCTIONS(X)                                                                              \
    X(XOpenDisplay) X(XCloseDisplay) X(XDefaultScreen) X(XRootWindow) X(XDisplayWidth) X(XDisplayHeight)      \
    X(XDefaultVisual) X(XDefaultDepth) X(XInternAtom) X(XGetWindowProperty) X(XFree) X(XQueryTree)            \
    X(XGetWindowAttributes) X(XSendEvent) X(XMapWindow) X(XMapRaised) X(XRaiseWindow) X(XSetInputFocus)      \
    X(XGetInputFocus) X(XFlush) X(XSync) X(XCreateWindow) X(XDestroyWindow) X(XCreateImage) X(XCreatePixmap) \
    X(XFreePixmap) X(XCreateGC) X(XFreeGC) X(XPutImage) X(XPending) X(XNextEvent) X(XSetErrorHandler)         \
    X(XChangeProperty) X(XTranslateCoordinates) X(XGetClassHint) X(XSetClassHint) X(XFetchName)              \
    X(XIconifyWindow) X(XSelectInput)

/// The libX11 functions this program calls.
struct Library {
#define MALVORA_X11_MEMBER(name) decltype(&::name) name = nullptr;
    MALVORA_X11_FUNCTIONS(MALVORA_X11_MEMBER)
#undef MALVORA_X11_MEMBER
};

/// libX11 when it could be loaded (once per process, never unloaded); nothing otherwise.
const Library* library();

/// A connection to the display named by DISPLAY, closed when the object goes. Empty when
/// there is no libX11, no DISPLAY or no server answering.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : x_(other.x_), display_(other.display_) { other.display_ = nullptr; }

    explicit operator bool() const { return display_ != nullptr; }
    const Library& x() const { return *x_; }
    Display* display() const { return display_; }
    Window root() const;
    Atom atom(const char* name) const;

    /// A window property of 32-bit items (CARDINAL, WINDOW, ATOM), nothing when absent.
    std::optional<std::vector<unsigned long>> cardinals(Window window, Atom property, Atom type) const;

    /// Waits for the server to have handled every request so far.
    void sync() const;

private:
    const Library* x_ = nullptr;
    Display* display_ = nullptr;
};

/// The process ids from `pid` up through its ancestors' parents (at most 64 steps, stopping
/// at process 1): true when `candidate` is `pid` or a process that `pid` started, directly
/// or not.
bool is_same_or_descendant(std::uint32_t candidate, std::uint32_t pid);

}  // namespace malvora::platform::x11
