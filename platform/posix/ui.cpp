#include "platform/ui.h"

#include <unistd.h>

#include "platform/posix/posix.h"

namespace malvora::platform {

// X11 has no per-process DPI setting to make.
void make_process_dpi_aware() {}

// Without a message box, the text goes to standard error, where a terminal user sees it.
void show_error_box(const std::string& caption, const std::string& text) {
    (void)caption;
    // Nothing is left to tell a failure to, so it is dropped.
    (void)posix::write_all(text + "\n", [](const char* data, std::size_t size) { return ::write(STDERR_FILENO, data, size); },
                           Error::other("standard error took nothing"));
}

void show_notice_box(const std::string& caption, const std::string& text) { show_error_box(caption, text); }

}  // namespace malvora::platform
