// A stand-in for the browser engine, for tests. It speaks the engine's side of the contract
// as far as a test asks it to, through environment variables:
//   MALVORA_FAKE_RECORD     file to write {"args":[...],"cwd":"..."} to, first thing
//   MALVORA_FAKE_FETCH      GET the --malvora-home URL as a top-level navigation would and
//                           write the raw response to this file
//   MALVORA_FAKE_POST_BODY  then POST this file's content to the home path as the page does
//   MALVORA_FAKE_POST_REPLY ...and write the raw response to this file
//   MALVORA_FAKE_WINDOW     "normal" or "minimised": show a top-level window of that state
//   MALVORA_FAKE_WINDOW_AFTER  ...only once this file exists (while staying alive)
//   MALVORA_FAKE_STAY       stay alive until this file exists (at most ten minutes, and no
//                           longer than its folder, the test's own, or than the test's
//                           process), handling the window's messages
//   MALVORA_FAKE_HANG       ...but stop handling the window's messages once this file exists,
//                           as a hung engine does (the engine removes the file to say so)
//   MALVORA_FAKE_TEST_PROCESS  the process id of the test binary that started the run
//                           (`environment_with` sets it): once that process is gone the
//                           engine stays no longer, so a test killed by its time limit leaves
//                           no engine, and so no launcher, behind
//   MALVORA_FAKE_EXIT       exit code, decimal or 0x-hexadecimal (default 0)
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/whole_file.h"
#include "platform/window_testing.h"
#include "tests/running_launcher.h"

using namespace malvora;

namespace {

std::string env(const char* name) { return platform::get_environment_variable(name).value_or(""); }

// Sends one request to the launcher's home server and returns everything it answered.
std::string exchange(std::uint16_t port, const std::string& request) {
    auto reply = test_support::exchange_with(port, request);
    return reply ? std::move(*reply) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> all = platform::process_arguments(argc, argv);
    const std::vector<std::string> args(all.begin() + (all.empty() ? 0 : 1), all.end());

    if (const std::string record = env("MALVORA_FAKE_RECORD"); !record.empty()) {
        const std::u8string cwd = std::filesystem::current_path().u8string();
        const Json document = {{"args", args}, {"cwd", std::string(cwd.begin(), cwd.end())}};
        // Written in place: every reader polls until the text parses, and under Wine a rename
        // over a file that a reader has just opened can fail.
        (void)platform::write_file(record, to_compact_json(document));
    }

    std::string home_url;
    for (const auto& arg : args)
        if (arg.rfind("--malvora-home=", 0) == 0) home_url = arg.substr(15);
    // http://127.0.0.1:<port>/inicio/<token>
    const std::string prefix = "http://";
    const std::size_t slash = home_url.find('/', prefix.size());
    const std::string host = slash == std::string::npos ? "" : home_url.substr(prefix.size(), slash - prefix.size());
    const std::string path = slash == std::string::npos ? "" : home_url.substr(slash);
    const std::uint16_t port =
        static_cast<std::uint16_t>(std::atoi(host.substr(host.find(':') + 1).c_str()));

    if (const std::string fetch = env("MALVORA_FAKE_FETCH"); !fetch.empty()) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                                    "\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n"
                                    "Accept: text/html\r\nConnection: keep-alive\r\n\r\n";
        (void)platform::write_file(fetch, exchange(port, request));
    }
    if (const std::string body_file = env("MALVORA_FAKE_POST_BODY"); !body_file.empty()) {
        auto read = platform::read_file(body_file);
        const std::string body = read ? *read : std::string();
        const std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                    "\r\nX-Malvora: preferences\r\nContent-Type: text/plain;charset=UTF-8\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)platform::write_file(env("MALVORA_FAKE_POST_REPLY"), exchange(port, request));
    }

    const std::string window_state = env("MALVORA_FAKE_WINDOW");
    const std::string window_after = env("MALVORA_FAKE_WINDOW_AFTER");
    std::optional<platform::PlainWindow> window;
    auto show_window_when_due = [&] {
        if (window || window_state.empty()) return;
        if (!window_after.empty() && !platform::file_exists(window_after)) return;
        if (auto opened = platform::PlainWindow::open("Malvora (fake engine)", window_state == "minimised"))
            window = std::move(*opened);
    };
    show_window_when_due();
    if (const std::string stay = env("MALVORA_FAKE_STAY"); !stay.empty()) {
        // A test that ended without releasing the engine has taken its folder with it; one
        // that was killed has left the folder, but its process is gone.
        const std::string folder = platform::parent_path(stay);
        const std::string test_process = env("MALVORA_FAKE_TEST_PROCESS");
        const auto test_pid = static_cast<std::uint32_t>(std::strtoul(test_process.c_str(), nullptr, 10));
        const std::string hang = env("MALVORA_FAKE_HANG");
        bool hung = false;
        for (int i = 0; i < 12000 && !platform::file_exists(stay) &&
                        (folder.empty() || platform::file_exists(folder)) &&
                        (test_process.empty() || platform::process_is_running(test_pid));
             ++i) {
            show_window_when_due();
            if (!hung && !hang.empty() && platform::file_exists(hang)) hung = platform::remove_file(hang).ok();
            if (window && !hung) window->pump_messages();
            platform::sleep_ms(50);
        }
    }
    const std::string code = env("MALVORA_FAKE_EXIT");
    return static_cast<int>(std::strtoul(code.c_str(), nullptr, 0));
}
