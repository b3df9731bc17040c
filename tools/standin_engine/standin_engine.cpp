// The development stand-in for the browser engine on Linux (the real engine is a CEF
// application that is not part of this repository). It takes the engine's three switches
// and opens the home page in Debian's Chromium: an app window with its own user-data
// directory inside the engine profile directory, ending when Chromium ends. Without a
// display it has headless Chromium take one screenshot of the page (captura.png in the
// engine profile directory) and ends. With --malvora-filter=1 the host names listed in the
// installation's hosts.txt resolve to nothing, which is what the content filter does.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

using namespace malvora;

namespace {

std::string switch_value(const std::vector<std::string>& args, const std::string& name) {
    for (const auto& arg : args)
        if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
    return "";
}

// "MAP host ~NOTFOUND" rules for the blocked names of a hosts file ("0.0.0.0 name" lines).
std::string resolver_rules(const std::string& hosts_path) {
    std::ifstream in(hosts_path);
    std::string line, rules;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, name;
        if (!(fields >> address >> name) || address[0] == '#') continue;
        if (!rules.empty()) rules += ", ";
        rules += "MAP " + name + " ~NOTFOUND";
    }
    return rules;
}

std::string find_chromium() {
    const std::string path = platform::get_environment_variable("PATH").value_or("/usr/bin");
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
            if (::access(platform::join_path(dir, name).c_str(), X_OK) == 0) return platform::join_path(dir, name);
    return "/usr/bin/chromium";
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::process_arguments(argc, argv);
    const std::string home = switch_value(args, "--malvora-home");
    const std::string profile = switch_value(args, "--malvora-profile");
    const bool filter = switch_value(args, "--malvora-filter") != "0";
    if (home.empty() || profile.empty()) return 1;
    (void)platform::create_directories(profile);

    // A new Chromium profile starts with translation off: the home page is Spanish on purpose.
    const std::string user_data = platform::join_path(profile, "standin-chromium");
    const std::string preferences = platform::join_path(platform::join_path(user_data, "Default"), "Preferences");
    if (!platform::file_exists(preferences) && platform::create_directories(platform::parent_path(preferences)))
        (void)platform::write_file(preferences, R"({"translate":{"enabled":false}})");

    auto own_path = platform::own_executable_path();
    const std::string install = own_path ? platform::parent_path(platform::parent_path(*own_path)) : std::string();
    platform::ProcessSpec chromium;
    chromium.program = find_chromium();
    chromium.args = {"--user-data-dir=" + user_data,
                     "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     // keeps Chromium from showing a warning bar about the resolver rules below
                     "--test-type"};
    if (::geteuid() == 0) chromium.args.push_back("--no-sandbox");
    if (filter) {
        const std::string rules = resolver_rules(platform::join_path(install, "hosts.txt"));
        if (!rules.empty()) chromium.args.push_back("--host-resolver-rules=" + rules);
    }
    const bool display = platform::get_environment_variable("DISPLAY") ||
                         platform::get_environment_variable("WAYLAND_DISPLAY");
    // Chromium's own diagnostics are not the user's business.
    chromium.stderr_path = "/dev/null";
    if (display) {
        chromium.args.insert(chromium.args.end(), {"--start-maximized", "--app=" + home});
    } else {
        chromium.args.insert(chromium.args.end(),
                             {"--headless", "--disable-gpu", "--hide-scrollbars", "--window-size=1366,768",
                              "--virtual-time-budget=3000",
                              "--screenshot=" + platform::join_path(profile, "captura.png"), home});
    }
    auto process = platform::start_process(chromium);
    if (!process) return 1;
    auto code = process->wait();
    if (!code) return 1;
    // A headless screenshot run counts as a normal close.
    return display ? static_cast<int>(*code) : 0;
}
