#include "platform/browser.h"

#include <unistd.h>

#include <optional>
#include <string_view>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace malvora::platform {

namespace {

// The first executable `name` in a directory of PATH, as the shell would find it.
std::optional<std::string> find_on_path(std::string_view name) {
    const std::string path = get_environment_variable("PATH").value_or("");
    std::string_view rest = path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        // An empty entry names the working directory, which is not searched here.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = join_path(dir, name);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

Error open_failed(std::string message) { return Error{ErrorKind::Other, 0, std::move(message)}; }

}  // namespace

Status open_in_default_browser(const std::string& url) {
    auto opener = find_on_path("xdg-open");
    if (!opener) return open_failed("no xdg-open on PATH");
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
