#include "platform/posix/x11_windows.h"

namespace malvora::platform::x11 {

namespace {

constexpr long kIconicState = 3;  // WM_STATE of a minimised window (ICCCM)

}  // namespace

std::vector<Window> client_windows(const Connection& c) {
    if (auto list = c.cardinals(c.root(), c.atom("_NET_CLIENT_LIST"), XA_WINDOW))
        return std::vector<Window>(list->begin(), list->end());
    return tree_windows(c);
}

std::vector<Window> tree_windows(const Connection& c) {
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

std::optional<std::uint32_t> window_pid(const Connection& c, Window w) {
    auto pid = c.cardinals(w, c.atom("_NET_WM_PID"), XA_CARDINAL);
    if (!pid || pid->empty()) return std::nullopt;
    return static_cast<std::uint32_t>((*pid)[0]);
}

bool is_minimised(const Connection& c, Window w) {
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

bool is_owned(const Connection& c, Window w) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool read = c.x().XGetWindowProperty(c.display(), w, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type,
                                               &format, &count, &remaining, &data) == Success;
    if (data != nullptr) c.x().XFree(data);
    return read && type == XA_WINDOW && count > 0;
}

}  // namespace malvora::platform::x11
