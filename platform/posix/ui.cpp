#include "platform/ui.h"

#include <unistd.h>

namespace malvora::platform {

// X11 has no per-process DPI setting to make.
void make_process_dpi_aware() {}

// Without a message box, the text goes to standard error, where a terminal user sees it.
void show_error_box(const std::string& caption, const std::string& text) {
    (void)caption;
    std::string line = text + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void show_notice_box(const std::string& caption, const std::string& text) { show_error_box(caption, text); }

}  // namespace malvora::platform
