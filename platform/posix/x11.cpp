#include "platform/posix/x11.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace malvora::platform::x11 {

namespace {

// Windows of other processes come and go while they are examined: a request about a window
// that has just gone is an error the program expects, not a reason to end the process
// (libX11's own handler exits).
int ignore_error(Display*, XErrorEvent*) { return 0; }

const Library* load() {
    void* handle = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static Library table;
#define MALVORA_X11_LOAD(name)                                                   \
    table.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));    \
    if (table.name == nullptr) return nullptr;
    MALVORA_X11_FUNCTIONS(MALVORA_X11_LOAD)
#undef MALVORA_X11_LOAD
    table.XSetErrorHandler(ignore_error);
    return &table;
}

}  // namespace

const Library* library() {
    static const Library* loaded = load();
    return loaded;
}

Connection::Connection() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return;
    x_ = library();
    if (x_ == nullptr) return;
    display_ = x_->XOpenDisplay(name);
}

Connection::~Connection() {
    if (display_ != nullptr) x_->XCloseDisplay(display_);
}

Window Connection::root() const { return x_->XRootWindow(display_, x_->XDefaultScreen(display_)); }

Atom Connection::atom(const char* name) const { return x_->XInternAtom(display_, name, False); }

std::optional<std::vector<unsigned long>> Connection::cardinals(Window window, Atom property, Atom type) const {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // At most 4096 items: the client list of a desktop, a window's state atoms.
    if (x_->XGetWindowProperty(display_, window, property, 0, 4096, False, type, &actual_type, &actual_format, &count,
                               &remaining, &data) != Success)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> out;
    if (data != nullptr && actual_type == type && actual_format == 32) {
        // Format-32 items arrive as longs, whatever the size of long.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.emplace(items, items + count);
    }
    if (data != nullptr) x_->XFree(data);
    return out;
}

void Connection::sync() const { x_->XSync(display_, False); }

bool is_same_or_descendant(std::uint32_t candidate, std::uint32_t pid) {
    std::uint32_t current = candidate;
    for (int step = 0; step < 64 && current > 1; ++step) {
        if (current == pid) return true;
        // /proc/<pid>/stat: "pid (command) state ppid ..."; the command may hold spaces and
        // parentheses, so the fields are read after the last ')'.
        std::ifstream in("/proc/" + std::to_string(current) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        unsigned long parent = 0;
        if (!(fields >> state >> parent)) return false;
        current = static_cast<std::uint32_t>(parent);
    }
    return current == pid;
}

}  // namespace malvora::platform::x11
