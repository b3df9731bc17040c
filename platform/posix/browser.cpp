#include "platform/browser.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace malvora::platform {

namespace {

// Most openers hand the URL over and end at once; one that is the browser itself runs on.
constexpr auto kOpenerVerdictTime = std::chrono::seconds(5);
constexpr unsigned kPollMs = 20;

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
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kOpenerVerdictTime) {
        auto code = process->try_exit_code();
        if (!code) return code.error();
        if (code->has_value()) {
            if (**code != 0) return open_failed("xdg-open failed with exit code " + std::to_string(**code));
            return {};
        }
        sleep_ms(kPollMs);
    }
    return {};
}

}  // namespace malvora::platform
