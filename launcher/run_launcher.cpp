#include "launcher/run_launcher.h"

#include <array>
#include <system_error>
#include <thread>

#include "home_server/listener.h"
#include "home_server/server_context.h"
#include "integrity/verify.h"
#include "launcher/engine.h"
#include "launcher/home_token.h"
#include "launcher/single_instance.h"
#include "launcher/splash.h"
#include "launcher/startup_failure.h"
#include "google/client_config.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/random.h"
#include "profile/leftovers.h"
#include "profile/private_profile.h"
#include "profile/profile.h"
#include "updates/update_service.h"

namespace malvora {

namespace {

// Connections the system holds for the home server before it accepts them: the page's burst
// of requests at start-up and a reload, with room to spare.
constexpr int kHomeServerBacklog = 128;

// Each step of the normal start; returns the error to show, or nothing when the run ended
// without one (the engine closed normally, or another launcher took over).
std::optional<Error> normal_start() {
    const Clock::time_point launch_instant = Clock::now();

    auto own_path = platform::own_executable_path();
    if (!own_path) return own_path.error();
    const std::string installation_directory = platform::parent_path(*own_path);

    const Profile profile =
        Profile::of_installation(installation_directory, platform::get_environment_variable("LOCALAPPDATA"));
    if (Status created = make_profile_directory(profile.directory()); !created) return created.error();

    auto claimed = claim_single_instance(profile);
    if (!claimed) return claimed.error();
    if (!*claimed) return std::nullopt;
    // Under the profile's lock no other write can be under way: what a killed run left is swept,
    // and what an earlier version made open to others is made the user's alone.
    remove_leftover_temporaries(profile.directory());
    make_profile_files_private(profile.directory());
    // A register's lock file this user cannot lock (root's, after a `sudo -E` run) would make
    // every register end without a word; it is named here, with what to do, instead.
    const std::string register_lock = profile.register_lock_file();
    if (platform::file_exists(register_lock) || platform::foreign_owner(register_lock)) {
        auto lock = platform::FileLock::try_lock(register_lock);
        if (!lock) return lock.error();
    }

    const StartupFlags flags = profile.startup_flags();
    start_update_service(installation_directory, profile);

    auto listener = platform::Listener::bind_loopback(0, kHomeServerBacklog);
    if (!listener) return listener.error();
    auto port = listener->local_port();
    if (!port) return port.error();
    const std::string address = "127.0.0.1:" + std::to_string(*port);

    std::array<std::uint8_t, kHomeTokenBytes> token_bytes;
    if (!platform::fill_random(token_bytes.data(), token_bytes.size()))
        return Error::random_source("unexpected situation");
    const std::string home_path = "/inicio/" + home_token(token_bytes);
    const std::string home_url = "http://" + address + home_path;

    ServerContext context(profile);
    context.google.client = load_google_client(installation_directory);
    context.google.started_at = Clock::now();
    context.launch_instant = launch_instant;
    context.expected_host = address;
    context.home_path = home_path;
    context.eco = flags.eco;
    context.shield = flags.shield;
    context.listener = std::move(*listener);
    try {
        std::thread(serve_home, std::move(context)).detach();
    } catch (const std::system_error& e) {
        // Without the server thread the engine would open a page nobody serves.
        return Error::os(e.code().value(), e.code().message());
    }

    auto engine = launch_engine(installation_directory, profile, home_url, flags.shield);
    if (!engine) return engine.error();
    record_engine_process(profile, *engine);
    show_splash(*engine);
    auto exit_code = wait_engine(*engine);
    if (!exit_code) return exit_code.error();
    if (*exit_code != 0) return engine_exit_error(*exit_code);
    return std::nullopt;
}

}  // namespace

int run_launcher(int argc, char** argv) {
    const std::vector<std::string> args = platform::process_arguments(argc, argv);
    // args[0] is the program, so "--verify" counts only as the first real argument.
    if (args.size() > 1 && args[1] == "--verify") return run_verification();
    if (auto failure = normal_start()) show_startup_failure(*failure);
    return 0;
}

}  // namespace malvora
