#include "platform/browser.h"

#include <thread>

#include "platform/posix/posix.h"
#include "platform/process.h"

namespace malvora::platform {

Status open_in_default_browser(const std::string& url) {
    auto opener = posix::find_program_on_path("xdg-open");
    if (!opener) return Error::other("no xdg-open on PATH");
    ProcessSpec command;
    command.program = *opener;
    command.args = {url};
    command.stdout_path = "/dev/null";
    command.stderr_path = "/dev/null";
    auto process = start_process(command);
    if (!process) return process.error();
    // It has started, and that is all the caller waits for: most openers hand the URL over
    // and end, one that is the browser itself runs on. A thread of its own collects its end,
    // so that no finished opener is left behind as a zombie.
    try {
        std::thread([opener = std::move(*process)]() mutable { (void)opener.wait(); }).detach();
    } catch (...) {
        // No thread to be had: the opener runs on all the same, only its end goes uncollected.
    }
    return {};
}

}  // namespace malvora::platform
