// Crash-safe saves and registers, checked on the real launcher. Each trial starts the launcher (with the
// fake engine, which stays alive and hands over the home URL), makes a few acknowledged
// preference saves, then sends one more and kills the launcher with SIGKILL after a random
// delay spread over the time a save takes (SIGKILL on POSIX, TerminateProcess on Windows). After every kill the profile's files must read as
// the last acknowledged value (old) or the one in flight (new), never anything else; a save
// whose "ok" arrived before the kill must read as new.
//
//   build/linux/bin/crash_saves [save trials] [register trials] [seed]
//   cmake/wine-run build/windows/bin/crash_saves.exe [save trials] [register trials] [seed]
//
// (1,000 save trials and 300 register trials unless told.) The register trials then kill the
// launcher during a register of a new name, which must leave either no account or a whole one:
// no password file, or the PHC string of the password beside the identity record that the
// register sent, sealed under the key that password and file give (and no vault, which a new
// account does not have yet). "ok" means a whole account; a name left without one can be
// registered, whatever the killed register left beside it, and that register is whole.
//
// Trials alternate between a guest and a signed-in user (registered in the first such trial,
// signed in again by a login in every later one). Guest saves go to inicio.json, the user's
// to the sealed vault user-<name>.vault, which is opened with the key derived from the
// password; both write machine.json, and the file of the other kind must stay as it was.
// Prints the outcome counts; exits 1 on the first file that reads as neither.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "accounts/identity.h"
#include "accounts/password_hash.h"
#include "accounts/sealed.h"
#include "accounts/vault.h"
#include "base/clock.h"
#include "base/json.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/whole_file.h"
#include "profile/leftovers.h"
#include "profile/profile_files.h"
#include "tests/e2e.h"
#include "tests/running_launcher.h"

using namespace malvora;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "crash_saves: %s\n", what.c_str());
    std::exit(1);
}

// The temporary files of the launcher's own that lie in the profile.
std::vector<std::string> leftovers_in(const std::string& profile) {
    std::vector<std::string> left;
    auto names = platform::list_directory(profile);
    for (const std::string& name : names ? *names : std::vector<std::string>())
        if (is_leftover_temporary(name)) left.push_back(name);
    return left;
}

// What the kills left, found before each start, and how many of those a start left behind.
int g_left_by_kills = 0;
int g_left_after_start = 0;

// Starts the launcher after a kill: what the killed run left is swept by the start, under the
// profile's lock, so none of it is there once the launcher runs.
Result<test_support::RunningLauncher> start_after_kill(const test_support::Installation& installation,
                                                       const std::string& local, const test_support::TempDir& root,
                                                       const std::string& tag) {
    const std::string profile = test_support::profile_under(local);
    const std::vector<std::string> before = leftovers_in(profile);
    g_left_by_kills += static_cast<int>(before.size());
    auto started = test_support::start_running_launcher(installation, local, root, tag);
    if (!started) return started;
    for (const std::string& name : before) {
        if (!platform::file_exists(platform::join_path(profile, name))) continue;
        ++g_left_after_start;
        fail("a start left " + name + ", which a killed run had left");
    }
    return started;
}

using test_support::HomeAddress;

// Everything the server sends until it closes (bounded by the time-out).
std::string receive_all(platform::Socket& socket) {
    std::string reply;
    char buffer[4096];
    for (int pieces = 0; pieces < 1024; ++pieces) {
        auto got = socket.receive(buffer, sizeof buffer);
        if (!got || *got == 0) break;
        reply.append(buffer, *got);
    }
    return reply;
}

bool acknowledged(const std::string& reply) { return reply.size() >= 2 && reply.substr(reply.size() - 2) == "ok"; }

std::string save_request_body(const std::string& profile, const Json& prefs) {
    return to_compact_json(Json{{"profile", profile}, {"prefs", prefs}});
}

// The preferences of save number `n`: each differs in every stored member, and the flags
// that machine.json copies change with it.
Json prefs_number(std::uint64_t n) {
    Json links = Json::array();
    for (std::uint64_t i = 0; i < 1 + n % 7; ++i)
        links.push_back({{"name", "Enlace " + std::to_string(n) + "." + std::to_string(i)},
                         {"url", "https://ejemplo.es/" + std::to_string(n) + "/" + std::to_string(i)}});
    return Json{{"engine", n % 2 == 0 ? "duckduckgo" : "google"}, {"n", n},        {"links", links},
                {"eco", n % 3 == 0},                             {"shield", n % 2 == 1}};
}

Json machine_of(const Json& prefs) { return Json{{"eco", prefs["eco"]}, {"shield", prefs["shield"]}}; }

enum class Reads { old_value, new_value, neither };

// How a file's bytes open: plain JSON, or a vault under the user's key.
using Opener = std::function<std::optional<Json>(const std::string& bytes)>;

std::optional<Json> open_plain(const std::string& bytes) { return parse_json(bytes); }

Reads reads_as(const std::string& path, const Opener& open, const Json& old_value, const Json& new_value,
               std::string& seen) {
    auto bytes = platform::read_file(path);
    seen = bytes ? *bytes : std::string("(").append(bytes.error().text()).append(")");
    if (!bytes) return old_value.is_null() ? Reads::old_value : Reads::neither;  // absent before the first save
    const std::optional<Json> value = open(*bytes);
    if (value && *value == new_value) return Reads::new_value;
    if (value && *value == old_value) return Reads::old_value;
    return Reads::neither;
}

// One POST on a new connection; true when the server answered "ok".
bool post_ok(const test_support::HomeAddress& home, const Json& body) {
    auto reply = test_support::exchange_with(home.port, test_support::home_post_request(home, to_compact_json(body)), 30000);
    return reply && acknowledged(*reply);
}

// A first guess of how long the killer takes to strike: half of what killing a waiting fake
// engine takes from start to finish.
double first_kill_lead(const test_support::Installation& installation, const test_support::TempDir& scratch) {
    platform::ProcessSpec command;
    command.program = test_support::executable_in(platform::join_path(installation.directory, "chromium"), "MalvoraWeb");
    command.environment = test_support::environment_with({{"MALVORA_FAKE_STAY", scratch.file("never")}});
    auto engine = platform::start_process(command);
    if (!engine) fail("start the fake engine: " + engine.error().text());
    const auto start = Clock::now();
    if (Status killed = test_support::kill_process(engine->id()); !killed) fail("kill: " + killed.error().text());
    (void)engine->wait();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 2;
}

// Sends `request` on `socket` and kills the launcher at a random instant from just before the
// request is sent to just after its reply would have come (`reply_micros` after it), or within
// the part of that span that `from` and `to` give (fractions of `reply_micros`). Starting
// the killer takes a while (much longer under Wine), so a thread starts it ahead of the aimed
// instant by `kill_lead`, which follows the outcomes: a kill that came after the reply moves
// the next one earlier, one that came before it moves the next one later. True when the reply
// "ok" arrived before the kill.
bool send_and_kill(test_support::RunningLauncher& launcher, platform::Socket& socket, const std::string& request,
                   double reply_micros, std::mt19937& random, double& kill_lead, double from = -0.1, double to = 1.1) {
    std::uniform_real_distribution<double> spread(from * reply_micros, to * reply_micros);
    const auto aimed = std::chrono::microseconds(static_cast<long>(spread(random)));
    const auto lead = std::chrono::microseconds(static_cast<long>(kill_lead));
    const auto sent_at = Clock::now() + lead + std::chrono::microseconds(500);
    std::thread killer([&] {
        std::this_thread::sleep_until(sent_at + aimed - lead);
        if (Status killed = test_support::kill_process(launcher.process.id()); !killed)
            fail("kill: " + killed.error().text());
    });
    std::this_thread::sleep_until(sent_at);
    (void)socket.send_all(request.data(), request.size());  // the launcher may already be gone
    const bool was_acknowledged = acknowledged(receive_all(socket));
    const double step = 0.2 * reply_micros + 0.05 * kill_lead;
    kill_lead = std::max(0.0, kill_lead + (was_acknowledged ? step : -step));
    killer.join();
    (void)launcher.process.wait();
    launcher.release_engine();
    return was_acknowledged;
}

// A register request as the page sends it.
Json register_action(const std::string& name, const std::string& password) {
    return Json{{"action", "register"}, {"name", name}, {"password", password},
                {"email", "cana@ejemplo.es"}, {"accept", true}, {"provider", "email"}};
}

// Fails unless `name` has a whole account as a register of `password` leaves it: the password
// file holds the PHC string of the password, the identity record opens under the key derived
// from them and holds what the register sent, and there is no vault yet.
void require_whole_account(const std::string& profile, const std::string& name, const std::string& password,
                           const std::string& at) {
    const auto file = [&](const std::string& file_name) { return platform::join_path(profile, file_name); };
    auto stored = platform::read_file(file("account-" + name + ".phc"));
    if (!stored) fail(at + "no password file: " + stored.error().text());
    const std::optional<PhcString> phc = parse_phc_string(*stored);
    if (!phc || !verify_password(*phc, password))
        fail(at + "the password file is not whole: " + std::to_string(stored->size()) + " bytes");
    auto key = derive_vault_key(password, *stored);
    if (!key) fail(at + "cannot derive the vault key");
    auto sealed = platform::read_file(file("account-" + name + ".identity"));
    if (!sealed) fail(at + "a password file without its identity record: " + sealed.error().text());
    auto record = open_sealed(std::optional<VaultKey>(*key), identity_associated_data(name), *sealed, kIdentityMaxBytes);
    if (!record) fail(at + "the identity record does not open under the password's key: " + record.error().text());
    if (*record != declared_email_record(register_action(name, password)["email"]))
        fail(at + "the identity record holds something else: " + to_compact_json(*record));
    if (platform::file_exists(file("user-" + name + ".vault"))) fail(at + "a new account with a vault");
}

// Registers killed at random instants, each on a launcher of its own with a name of its own.
// Afterwards the name has no account or a whole one, a whole one when "ok" had come; where it
// has none, the name can still be registered, and that register leaves a whole account.
void register_trials(int trials, std::mt19937& random, const test_support::Installation& installation,
                     const std::string& local, const std::string& profile, const test_support::TempDir& root,
                     double kill_lead, std::map<std::string, int>& outcomes) {
    const std::string password = "contrasena de prueba";
    const auto password_file = [&](const std::string& name) {
        return platform::join_path(profile, "account-" + name + ".phc");
    };
    const auto connect = [](const test_support::RunningLauncher& launcher) {
        auto socket = platform::connect_loopback(launcher.home.port);
        if (!socket) fail("connect: " + socket.error().text());
        (void)socket->set_timeouts(30000, 30000);
        return std::move(*socket);
    };
    const auto start = [&](const std::string& tag) {
        auto started = start_after_kill(installation, local, root, tag);
        if (!started) fail("start the launcher: " + started.error().text());
        return std::move(*started);
    };

    // One register that is not killed says how long a register takes.
    double register_micros = 0;
    {
        test_support::RunningLauncher launcher = start("register-timing");
        platform::Socket socket = connect(launcher);
        const std::string request = test_support::home_post_request(launcher.home, to_compact_json(register_action("medida", password)));
        const auto sent = Clock::now();
        if (!socket.send_all(request.data(), request.size()) || !acknowledged(receive_all(socket)))
            fail("a register without a kill failed");
        register_micros = std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
        launcher.release_engine();
        (void)launcher.process.wait();
    }

    for (int trial = 0; trial < trials; ++trial) {
        const std::string name = "nuevo_" + std::to_string(trial);
        const std::string at = "register trial " + std::to_string(trial) + ": ";
        test_support::RunningLauncher launcher = start("register-" + std::to_string(trial));
        platform::Socket socket = connect(launcher);
        const std::string request = test_support::home_post_request(launcher.home, to_compact_json(register_action(name, password)));
        // A register hashes for nearly all of its time and writes its files at the end, so every
        // other trial aims at its last tenth.
        const double from = trial % 2 == 0 ? -0.1 : 0.9;
        const bool was_acknowledged =
            send_and_kill(launcher, socket, request, register_micros, random, kill_lead, from, 1.1);

        const char* outcome = nullptr;
        if (platform::file_exists(password_file(name))) {
            require_whole_account(profile, name, password, at);
            outcome = was_acknowledged ? "register killed after the reply" : "register killed, account whole";
        } else {
            if (was_acknowledged) fail(at + "an acknowledged register left no password file");
            const bool left_record = platform::file_exists(platform::join_path(profile, "account-" + name + ".identity"));
            outcome = left_record ? "register killed, no account (a record left)" : "register killed, no account";
            // The name is still free: a register on the next start takes it, and is whole.
            test_support::RunningLauncher again = start("register-again-" + std::to_string(trial));
            const Json action = register_action(name, password);
            auto reply = test_support::exchange_with(
                again.home.port, test_support::home_post_request(again.home, to_compact_json(action)), 30000);
            again.release_engine();
            (void)again.process.wait();
            if (!reply || !acknowledged(*reply)) fail(at + "the name could not be registered after the kill");
            require_whole_account(profile, name, password, at + "after registering again: ");
        }
        ++outcomes[outcome];
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int registers = argc > 2 ? std::atoi(argv[2]) : 300;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::random_device{}();
    if (trials < 1 || registers < 0) fail("usage: crash_saves [save trials] [register trials] [seed]");
    std::mt19937 random(seed);

    const test_support::LauncherSession session;  // no test's launcher meets these
    test_support::TempDir root;
    const test_support::Installation installation(root.path());
    const std::string local = root.file("local");
    const std::string profile = test_support::profile_under(local);
    const std::string guest_file = platform::join_path(profile, kSettingsFile);
    const std::string machine_file = platform::join_path(profile, kMachineSettingsFile);

    const std::string user = "cana_9";
    const std::string password = "contrasena de prueba";
    const std::string vault_file = platform::join_path(profile, "user-" + user + ".vault");
    const std::string password_file = platform::join_path(profile, "account-" + user + ".phc");
    std::optional<VaultKey> key;  // derived once the account exists
    const Opener open_vault = [&key](const std::string& bytes) -> std::optional<Json> {
        auto value = open_sealed(key, {}, bytes, kVaultMaxBytes);
        if (!value) return std::nullopt;
        return *value;
    };

    std::uint64_t counter = 0;
    Json guest_prefs, user_prefs;  // the last value each file holds; null: nothing saved yet
    double save_micros = 3000;  // the running mean of an acknowledged save, spreads the kills
    double kill_lead = first_kill_lead(installation, root);  // how long before the aimed instant the killer starts
    std::map<std::string, int> outcomes;

    for (int trial = 0; trial < trials; ++trial) {
        auto started = start_after_kill(installation, local, root, std::to_string(trial));
        if (!started) fail("start the launcher: " + started.error().text());
        test_support::RunningLauncher& launcher = *started;
        const bool signed_in = trial % 2 == 1;
        if (signed_in) {
            const bool registered = key.has_value();
            const Json action = registered ? Json{{"action", "login"}, {"name", user}, {"password", password},
                                                  {"email", ""}, {"accept", false}, {"provider", ""}}
                                           : Json{{"action", "register"}, {"name", user}, {"password", password},
                                                  {"email", "cana@ejemplo.es"}, {"accept", true}, {"provider", "email"}};
            if (!post_ok(launcher.home, action)) fail(registered ? "login failed" : "register failed");
            if (!registered) {
                auto phc = platform::read_file(password_file);
                if (!phc) fail("no password file after register");
                auto derived = derive_vault_key(password, *phc);
                if (!derived) fail("cannot derive the vault key");
                key = *derived;
            }
        }
        const std::string profile_name = signed_in ? user : "";
        Json& old_prefs = signed_in ? user_prefs : guest_prefs;
        const Json& other_prefs = signed_in ? guest_prefs : user_prefs;
        const std::string& target_file = signed_in ? vault_file : guest_file;
        const std::string& other_file = signed_in ? guest_file : vault_file;
        const Opener& open_target = signed_in ? open_vault : Opener(open_plain);
        const Opener& open_other = signed_in ? Opener(open_plain) : open_vault;
        const char* target_name = signed_in ? "the vault" : "inicio.json";
        const int before = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < before; ++i) {
            const Json prefs = prefs_number(++counter);
            auto socket = platform::connect_loopback(launcher.home.port);
            if (!socket) fail("connect: " + socket.error().text());
            (void)socket->set_timeouts(10000, 10000);
            const auto start = Clock::now();
            const std::string request = test_support::home_post_request(launcher.home, save_request_body(profile_name, prefs));
            if (!socket->send_all(request.data(), request.size())) fail("send");
            if (!acknowledged(receive_all(*socket))) fail("a save before the kill was not acknowledged");
            const double took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            save_micros = 0.9 * save_micros + 0.1 * took;
            old_prefs = prefs;
        }

        // The save in flight, and the kill at a random instant of it.
        const Json new_prefs = prefs_number(++counter);
        auto socket = platform::connect_loopback(launcher.home.port);
        if (!socket) fail("connect: " + socket.error().text());
        (void)socket->set_timeouts(10000, 10000);
        const std::string request = test_support::home_post_request(launcher.home, save_request_body(profile_name, new_prefs));
        const bool was_acknowledged = send_and_kill(launcher, *socket, request, save_micros, random, kill_lead);

        const Json old_machine = old_prefs.is_null() ? Json() : machine_of(old_prefs);
        const Json new_machine = machine_of(new_prefs);
        std::string seen;
        const std::string at = "trial " + std::to_string(trial) + ": ";
        const Reads guest = reads_as(target_file, open_target, old_prefs, new_prefs, seen);
        if (guest == Reads::neither) fail(at + target_name + " holds neither: " + seen);
        if (was_acknowledged && guest != Reads::new_value) fail(at + "an acknowledged save is missing from " + target_name);
        if (reads_as(other_file, open_other, other_prefs, other_prefs, seen) == Reads::neither)
            fail(at + "the file of the other kind changed: " + seen);
        const Reads machine = reads_as(machine_file, open_plain, old_machine, new_machine, seen);
        if (machine == Reads::neither && old_machine != new_machine)
            fail("trial " + std::to_string(trial) + ": machine.json holds neither: " + seen);
        if (machine == Reads::neither && old_machine == new_machine)
            fail("trial " + std::to_string(trial) + ": machine.json does not hold its unchanged value: " + seen);

        const char* when = was_acknowledged ? "killed after the reply" : "killed during the save";
        ++outcomes[std::string(when) + ", " + target_name + " " + (guest == Reads::new_value ? "new" : "old")];
        // The next trial's old value is whatever the files now hold.
        if (guest == Reads::new_value) old_prefs = new_prefs;
        if (machine == Reads::new_value && guest != Reads::new_value)
            ++outcomes[std::string("machine.json new while ") + target_name + " old"];
    }

    register_trials(registers, random, installation, local, profile, root, kill_lead, outcomes);

    // And after the last kill.
    {
        auto started = start_after_kill(installation, local, root, "sweep");
        if (!started) fail("start the launcher: " + started.error().text());
        started->release_engine();
        if (!test_support::exit_code_within(started->process, 30000)) fail("the sweeping launcher did not end");
    }

    std::printf("crash_saves: %d save trials and %d register trials (seed %u), mean acknowledged save %.0f us, "
                "killer started %.0f us ahead\n",
                trials, registers, seed, save_micros, kill_lead);
    for (const auto& [what, count] : outcomes) std::printf("  %-52s %d\n", what.c_str(), count);
    std::printf("  every file read as the old or the new value; every account was absent or whole\n");
    std::printf("  temporary files the kills left %d, still there after the next start %d\n", g_left_by_kills,
                g_left_after_start);
    return 0;
}
