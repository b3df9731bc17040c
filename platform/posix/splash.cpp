/*
 * Shows, drains and removes a splash window over an X11 connection of its own. show() turns the
 * built-in bitmap into an image in the pixel layout of the default visual, uploads it to a pixmap
 * on the server and gives that pixmap to the window as its background. Connection, window and
 * pixmap live together in one heap object, whose pointer the SplashWindow keeps until release()
 * frees it; in between, pump_messages() discards the events that have arrived. Without a display
 * or a usable picture, show() returns nothing.
 */
#include "platform/splash.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/splash_picture.h"
#include "platform/posix/x11.h"

// The splash through X11: an override-redirect window (the window manager neither frames,
// focuses nor lists it, as a tool window that does not activate), centred on the X screen,
// its background the picture, so the server repaints it without the program's help.
namespace malvora::platform {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 248;

// Deleting this closes the connection through its member's destructor, but the window and pixmap
// are plain ids that must be given back before that.
struct X11Splash {
    x11::Connection connection;
    Window window = 0;
    Pixmap pixmap = 0;
};

std::uint32_t read_u32(std::string_view b, std::size_t at) {
    // Little-endian, as bitmap headers store numbers: bytes E0 01 00 00 give 480. Going through
    // unsigned char keeps bytes above 127 from being sign-extended. There is no bounds check, so
    // the caller must know that at + 3 lies inside.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t read_u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// The channel value (0..255) placed under a visual's colour mask.
unsigned long place(unsigned value, unsigned long mask) {
    // A zero mask has no set bit, and the search loop below would never find one.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1) == 1) ++bits;
    // A channel narrower than eight bits keeps the value's top bits. Mask 0xF800 gives shift 11
    // and 5 bits, so 200 becomes 25 and lands as 0xC800.
    const unsigned long scaled = bits >= 8 ? value << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}

// The picture as an X image for a TrueColor visual: an uncompressed 24-bit Windows bitmap of
// the splash size, rows bottom-up and padded to four bytes. Nothing for any other form.
XImage* picture_image(const x11::Connection& c) {
    const std::string_view bmp = splash_picture_bmp();
    // The header fields read below end at byte 33, so this size check covers them all.
    if (bmp.size() < 54 || bmp.substr(0, 2) != "BM") return nullptr;
    const std::uint32_t offset = read_u32(bmp, 10);
    const auto width = static_cast<std::int32_t>(read_u32(bmp, 18));
    const auto height = static_cast<std::int32_t>(read_u32(bmp, 22));
    // A negative height marks a bitmap stored top row first, so both signs are accepted.
    if (width != kWidth || (height != kHeight && height != -kHeight) || read_u16(bmp, 28) != 24 ||
        read_u32(bmp, 30) != 0)
        return nullptr;
    const std::size_t row = (static_cast<std::size_t>(kWidth) * 3 + 3) / 4 * 4;
    // Comparing the offset first keeps the unsigned subtraction from wrapping. The pixels need
    // 1440 * 248 = 357120 bytes.
    if (offset > bmp.size() || bmp.size() - offset < row * kHeight) return nullptr;

    const int screen = c.x().XDefaultScreen(c.display());
    Visual* visual = c.x().XDefaultVisual(c.display(), screen);
    const int depth = c.x().XDefaultDepth(c.display(), screen);
    if (visual == nullptr || depth < 15) return nullptr;
    // From malloc, because XDestroyImage releases the buffer with free. The image owns it once
    // XCreateImage succeeds; until then it is freed by hand.
    auto* data = static_cast<char*>(std::malloc(static_cast<std::size_t>(kWidth) * kHeight * 4));
    if (data == nullptr) return nullptr;
    XImage* image = c.x().XCreateImage(c.display(), visual, static_cast<unsigned>(depth), ZPixmap, 0, data, kWidth,
                                       kHeight, 32, 0);
    if (image == nullptr) {
        std::free(data);
        return nullptr;
    }
    for (int y = 0; y < kHeight; ++y) {
        // Image row 0 is the top one: it comes from source row 247 in a bottom-up bitmap and from
        // row 0 in a top-down one.
        const int source_row = height > 0 ? kHeight - 1 - y : y;
        const char* p = bmp.data() + offset + static_cast<std::size_t>(source_row) * row;
        for (int x = 0; x < kWidth; ++x, p += 3) {
            const auto blue = static_cast<unsigned char>(p[0]);
            const auto green = static_cast<unsigned char>(p[1]);
            const auto red = static_cast<unsigned char>(p[2]);
            XPutPixel(image, x, y,
                      place(red, visual->red_mask) | place(green, visual->green_mask) | place(blue, visual->blue_mask));
        }
    }
    return image;
}

}  // namespace

std::optional<SplashWindow> SplashWindow::show() {
    auto* s = new X11Splash();
    x11::Connection& c = s->connection;
    if (!c) {
        delete s;
        return std::nullopt;
    }
    const auto& x = c.x();
    // Converted before anything is created on the server, so a failure here only has to delete the
    // connection.
    XImage* image = picture_image(c);
    if (image == nullptr) {
        delete s;
        return std::nullopt;
    }
    const int screen = x.XDefaultScreen(c.display());
    const int left = (x.XDisplayWidth(c.display(), screen) - kWidth) / 2;
    const int top = (x.XDisplayHeight(c.display(), screen) - kHeight) / 2;
    const auto depth = static_cast<unsigned>(x.XDefaultDepth(c.display(), screen));

    // The pixmap takes the default depth, which the image and the window below also use: X rejects
    // a copy or a background whose depth differs.
    s->pixmap = x.XCreatePixmap(c.display(), c.root(), kWidth, kHeight, depth);
    GC gc = x.XCreateGC(c.display(), s->pixmap, 0, nullptr);
    x.XPutImage(c.display(), s->pixmap, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    x.XFreeGC(c.display(), gc);
    XDestroyImage(image);  // frees the pixel buffer too

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixmap = s->pixmap;
    s->window = x.XCreateWindow(c.display(), c.root(), left, top, kWidth, kHeight, 0, static_cast<int>(depth),
                                InputOutput, x.XDefaultVisual(c.display(), screen),
                                CWOverrideRedirect | CWBackPixmap, &attributes);
    if (s->window == 0) {
        x.XFreePixmap(c.display(), s->pixmap);
        delete s;
        return std::nullopt;
    }
    // Named like any client window: its process, a splash type for compositors, a class.
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    // Xlib reads format-32 property data as an array of longs, so the pid is held in an unsigned
    // long and not in a 32-bit integer.
    x.XChangeProperty(c.display(), s->window, c.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
    const unsigned long type = c.atom("_NET_WM_WINDOW_TYPE_SPLASH");
    x.XChangeProperty(c.display(), s->window, c.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type), 1);
    char instance[] = "splash";
    char class_name[] = "Malvora";
    XClassHint hint{instance, class_name};
    x.XSetClassHint(c.display(), s->window, &hint);
    x.XMapRaised(c.display(), s->window);
    // Pushes the buffered requests out and waits for the server, so the splash does not depend on
    // a later call to appear.
    c.sync();

    SplashWindow splash;
    // From here the SplashWindow holds the only pointer to the state, and release() must run to
    // free it.
    splash.window_ = s;
    return splash;
}

void SplashWindow::release() {
    auto* s = static_cast<X11Splash*>(window_);
    if (s != nullptr) {
        const auto& x = s->connection.x();
        x.XDestroyWindow(s->connection.display(), s->window);
        x.XFreePixmap(s->connection.display(), s->pixmap);
        s->connection.sync();
        delete s;
    }
    // Cleared so that a second release, or a pump afterwards, finds null and does nothing.
    window_ = nullptr;
}

void SplashWindow::pump_messages() {
    auto* s = static_cast<X11Splash*>(window_);
    if (s == nullptr) return;
    const auto& x = s->connection.x();
    XEvent event;
    // Bounded: the splash asks for no events, so only a few ever arrive.
    for (int i = 0; i < 1000 && x.XPending(s->connection.display()) > 0; ++i) x.XNextEvent(s->connection.display(), &event);
}

}  // namespace malvora::platform
